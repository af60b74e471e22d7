#!/usr/bin/python3
"""A fake BlueZ for the desktop shell's tests, on a private bus.

    fakeBluez.py <bus address> <frames.json> [--powered-off]

It owns org.bluez on that bus and offers one powered adapter. Discovery finds an MFT-X1 and
a speaker (which the picker's name filters must leave out); another MFT-X1 is remembered but
out of range (no signal strength), so the picker must not offer it. Connecting the MFT-X1 resolves
its two tester services, each with one characteristic that notifies or indicates and one
plain one, and a battery service the page did not ask for. Once a characteristic is
subscribed it sends the frames given for its UUID in frames.json ({uuid: [[byte, ...], ...]}),
as BlueZ does: the Value property changes, one frame every 400 ms in the order the
characteristics were subscribed. After the last frame the tester drops the connection. With --powered-off the adapter is switched off. Prints
"ready" once it owns the name.
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

OM = 'org.freedesktop.DBus.ObjectManager'
PROPS = 'org.freedesktop.DBus.Properties'
ADAPTER = '/org/bluez/hci0'
X1 = ADAPTER + '/dev_00_1A_7D_DA_71_13'
SPEAKER = ADAPTER + '/dev_11_22_33_44_55_66'
SERVICES = [
    ('service0010', '88002301-0015-11e2-9e9a-111111111111', [('char0011', '88002302-0015-11e2-9e9a-111111111111', ['notify']),
                                                             ('char0014', '88002303-0015-11e2-9e9a-111111111111', ['read'])]),
    ('service0020', '65333333-a115-11e2-9e9a-0800200ca100', [('char0021', '65333334-a115-11e2-9e9a-0800200ca100', ['indicate']),
                                                             ('char0024', '65333335-a115-11e2-9e9a-0800200ca100', ['write'])]),
    ('service0030', '0000180f-0000-1000-8000-00805f9b34fb', [('char0031', '00002a19-0000-1000-8000-00805f9b34fb', ['read', 'notify'])]),
]

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
with open(sys.argv[2]) as f:
    FRAMES = json.load(f)
objects = {}


class Root(dbus.service.Object):
    @dbus.service.method(OM, out_signature='a{oa{sa{sv}}}')
    def GetManagedObjects(self):
        return {path: {o.iface: o.props} for path, o in objects.items()}

    @dbus.service.signal(OM, signature='oa{sa{sv}}')
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OM, signature='oas')
    def InterfacesRemoved(self, path, interfaces):
        pass


root = Root(bus, '/')


class Thing(dbus.service.Object):
    iface = ''

    def __init__(self, path, props):
        self.path = path
        self.props = dbus.Dictionary(props, signature='sv')
        super().__init__(bus, path)
        objects[path] = self
        root.InterfacesAdded(path, {self.iface: self.props})

    def remove(self):
        objects.pop(self.path, None)
        root.InterfacesRemoved(self.path, [self.iface])
        self.remove_from_connection()

    def change(self, **changes):
        self.props.update(changes)
        self.PropertiesChanged(self.iface, dbus.Dictionary(changes, signature='sv'), dbus.Array([], signature='s'))

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, iface, name):
        return self.props[name]

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, iface):
        return self.props

    @dbus.service.signal(PROPS, signature='sa{sv}as')
    def PropertiesChanged(self, iface, changed, invalidated):
        pass


class Adapter(Thing):
    iface = 'org.bluez.Adapter1'

    @dbus.service.method('org.bluez.Adapter1', in_signature='a{sv}')
    def SetDiscoveryFilter(self, options):
        pass

    @dbus.service.method('org.bluez.Adapter1')
    def StartDiscovery(self):
        self.change(Discovering=True)
        GLib.timeout_add(300, discover)

    @dbus.service.method('org.bluez.Adapter1')
    def StopDiscovery(self):
        self.change(Discovering=False)


class Device(Thing):
    iface = 'org.bluez.Device1'

    def __init__(self, path, props):
        self.gatt = []
        super().__init__(path, props)

    @dbus.service.method('org.bluez.Device1')
    def Connect(self):
        if self.props['Connected']:
            return
        self.change(Connected=True)
        GLib.timeout_add(200, self.resolve)

    def resolve(self):
        for name, uuid, characteristics in SERVICES:
            service = Service(f'{self.path}/{name}', {'UUID': uuid, 'Primary': True, 'Device': dbus.ObjectPath(self.path)})
            self.gatt.append(service)
            for char_name, char_uuid, flags in characteristics:
                self.gatt.append(Characteristic(f'{service.path}/{char_name}', {
                    'UUID': char_uuid, 'Service': dbus.ObjectPath(service.path), 'Flags': dbus.Array(flags, signature='s'),
                    'Notifying': False, 'Value': dbus.Array([], signature='y')}))
        self.change(ServicesResolved=True)
        return False

    @dbus.service.method('org.bluez.Device1')
    def Disconnect(self):
        self.drop()

    def drop(self):
        if not self.props['Connected']:
            return False
        self.change(ServicesResolved=False, Connected=False)
        for thing in reversed(self.gatt):
            thing.remove()
        self.gatt = []
        return False


class Service(Thing):
    iface = 'org.bluez.GattService1'


class Characteristic(Thing):
    iface = 'org.bluez.GattCharacteristic1'

    @dbus.service.method('org.bluez.GattCharacteristic1')
    def StartNotify(self):
        self.change(Notifying=True)
        # One timeline for all characteristics, in the order they were subscribed.
        for frame in FRAMES.get(str(self.props['UUID']), []):
            timeline['next'] = max(timeline['next'], GLib.get_monotonic_time() // 1000 + 1500)
            timeline['pending'] += 1
            GLib.timeout_add(timeline['next'] - GLib.get_monotonic_time() // 1000, self.send, frame)
            timeline['next'] += 400

    @dbus.service.method('org.bluez.GattCharacteristic1')
    def StopNotify(self):
        self.change(Notifying=False)

    def send(self, frame):
        if self.path in objects and self.props['Notifying']:
            self.change(Value=dbus.Array(frame, signature='y'))
        timeline['pending'] -= 1
        if timeline['pending'] == 0:
            GLib.timeout_add(1500, devices[X1].drop)
        return False


timeline = {'next': 0, 'pending': 0}
devices = {}


def discover():
    for path, name, address in ((SPEAKER, 'Kitchen Speaker', '11:22:33:44:55:66'), (X1, 'MFT-X1 202612', '00:1A:7D:DA:71:13')):
        if path not in devices:
            devices[path] = Device(path, {'Address': address, 'Name': name, 'Alias': name, 'Adapter': dbus.ObjectPath(ADAPTER),
                                          'Connected': False, 'ServicesResolved': False, 'Paired': False, 'RSSI': dbus.Int16(-58),
                                          'UUIDs': dbus.Array([], signature='s')})
    return False


Adapter(ADAPTER, {'Address': '00:00:00:00:5A:AD', 'Name': 'test', 'Powered': '--powered-off' not in sys.argv, 'Discovering': False})
# A tester paired long ago and now out of range: BlueZ remembers it, discovery never hears it.
Device(ADAPTER + '/dev_00_1A_7D_00_00_01', {'Address': '00:1A:7D:00:00:01', 'Name': 'MFT-X1 100001', 'Alias': 'MFT-X1 100001',
                                            'Adapter': dbus.ObjectPath(ADAPTER), 'Connected': False, 'ServicesResolved': False,
                                            'Paired': True, 'UUIDs': dbus.Array([], signature='s')})
bus.request_name('org.bluez')
print('ready', flush=True)
GLib.MainLoop().run()
