// The global page scripts: the core bridge first, then each plugin's page API.
// Every plugin script does nothing unless the core bridge is present, and the
// core bridge only exists on the application's own origin.
#include "config/page_scripts.h"

namespace kelvanor::config {

namespace {

// Sends each command as a JSON string and turns the reply into a value or a thrown Error. encode
// walks the arguments first: the bytes 1 and 2 travel as "AQI=" under __kelvanorBytes, and a
// function is stored under the next number and replaced by it. Stored functions stay in the map
// until __release, and __emit ignores an id it does not know. toBase64 works in slices of 0x8000
// bytes because one call with too many arguments can fail. The test for an existing bridge is
// needed because the property cannot be redefined, so a second run would throw.
constexpr std::string_view kCore = R"JS((() => {
  if (location.protocol !== 'kelvanor:' || location.host !== 'localhost') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvanor;
  if (!channel || window.__KELVANOR_BRIDGE__) return;
  const callbacks = new Map();
  let nextCallback = 1;
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // Binary data and callbacks cannot cross as JSON: bytes travel as base64,
  // functions as ids that the shell calls back through __emit.
  const encode = (value) => {
    if (value instanceof ArrayBuffer) return {__kelvanorBytes: toBase64(new Uint8Array(value))};
    if (ArrayBuffer.isView(value)) return {__kelvanorBytes: toBase64(new Uint8Array(value.buffer, value.byteOffset, value.byteLength))};
    if (typeof value === 'function') {
      const id = nextCallback++;
      callbacks.set(id, value);
      return {__kelvanorCallback: id};
    }
    if (Array.isArray(value)) return value.map(encode);
    if (value && typeof value === 'object' && !(value instanceof Date) && !(value instanceof URL)) {
      const out = {};
      for (const [key, item] of Object.entries(value)) out[key] = encode(item);
      return out;
    }
    return value;
  };
  const invoke = async (command, args = {}) => {
    if (typeof command !== 'string') throw new Error('command must be a string');
    const reply = await channel.postMessage(JSON.stringify({command, args: encode(args ?? {})}));
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw new Error(answer.error);
  };
  const bridge = {
    invoke,
    plugins: {},
    __emit(id, payload) {
      const callback = callbacks.get(id);
      if (callback) callback(payload);
    },
    __release(id) { callbacks.delete(id); },
  };
  Object.defineProperty(window, '__KELVANOR_BRIDGE__', {value: bridge, enumerable: false, configurable: false, writable: false});
  Object.defineProperty(window, '__KELVANOR_SHELL__', {value: true, enumerable: false, configurable: false, writable: false});
})();
)JS";

// Adds the dialog entry to bridge.plugins, which stays open to additions although the bridge
// property on window is fixed. The caller's object is nested under the key "options", so save()
// with no argument still sends an empty object there instead of leaving the key out. The default
// covers undefined only; a null passed by the page is sent as null. The promise settles as invoke
// does: it resolves to the value in the shell's answer, or rejects with an Error carrying the
// answer's error text, so a caller has to handle both.
constexpr std::string_view kDialog = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.dialog = {save: (options = {}) => bridge.invoke('plugin:dialog|save', {options})};
})();
)JS";

// Two ways to write: writeFile and writeTextFile send the whole content in one command, while
// open, write and close work on a rid. Text is turned into UTF-8 bytes first, so both forms share
// one command, and "é" crosses as the base64 "w6k=". The default options of open are replaced as a
// whole, not merged: a caller who passes only "create" sends neither "write" nor "truncate". close
// goes to the resources plugin, not to fs, so it depends on that plugin's row in the grant table,
// and removing that row would refuse it while open and write still passed.
constexpr std::string_view kFs = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.fs = {
    writeFile: (path, data, options = {}) => bridge.invoke('plugin:fs|write_file', {path, data, options}),
    writeTextFile: (path, text, options = {}) => bridge.invoke('plugin:fs|write_file', {path, data: new TextEncoder().encode(text), options}),
    open: (path, options = {write: true, create: true, truncate: true}) => bridge.invoke('plugin:fs|open', {path, options}),
    write: (rid, data) => bridge.invoke('plugin:fs|write', {rid, data}),
    close: (rid) => bridge.invoke('plugin:resources|close', {rid}),
  };
})();
)JS";

// log is called once per level while the object is built and returns the function the page uses,
// with the number already bound: warn("low") sends level 4 and the message "low". The numbers rise
// from trace at 1 to error at 5 and are part of what the shell receives, so their order must not
// change on one side alone. Messages should be text, because encode copies an object by its
// enumerable entries and an ordinary Error would arrive empty. Each call returns the promise of
// invoke, so a caller that ignores it leaves a failure unhandled.
constexpr std::string_view kLog = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  const log = (level) => (message) => bridge.invoke('plugin:log|log', {level, message});
  bridge.plugins.log = {trace: log(1), debug: log(2), info: log(3), warn: log(4), error: log(5)};
})();
)JS";

// Links that would leave the application open in the system's default
// application; everything else stays with the page.
constexpr std::string_view kOpener = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.opener = {
    openUrl: (url) => bridge.invoke('plugin:opener|open_url', {url: String(url)}),
    revealItemInDir: (path) => bridge.invoke('plugin:opener|reveal_item_in_dir', {path}),
  };
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Element && node.tagName === 'A');
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(anchor.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', {url: url.toString()}).catch((error) => console.error('[Opener]', error.message));
  });
})();
)JS";

// The page's names and the command names differ in one place: relaunch sends "restart", which is
// the name the grant table lists, so renaming either side alone gets the call refused. exit sends
// the code 0 when called without an argument, while relaunch passes no arguments at all and invoke
// fills in an empty object. Both return the promise of invoke, which settles only when a reply
// arrives. Code placed after an awaited exit or relaunch should therefore not be relied on to run,
// and work that has to be finished belongs before the call.
constexpr std::string_view kProcess = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.process = {
    exit: (code = 0) => bridge.invoke('plugin:process|exit', {code}),
    relaunch: () => bridge.invoke('plugin:process|restart'),
  };
})();
)JS";

// check takes nothing, and the other three name their target by the rid the caller supplies.
// onEvent is an ordinary function on the page's side; encode stores it and sends only its number,
// through which __emit can later hand it a payload. Each call stores it anew, so the same function
// passed to download twice has two numbers, and each stays until it is released. Without onEvent
// the value is undefined, JSON drops the key, and the command goes out with the rid alone. install
// has no such parameter and so reports through its promise only.
constexpr std::string_view kUpdater = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.updater = {
    check: () => bridge.invoke('plugin:updater|check'),
    download: (rid, onEvent) => bridge.invoke('plugin:updater|download', {rid, onEvent}),
    install: (rid) => bridge.invoke('plugin:updater|install', {rid}),
    downloadAndInstall: (rid, onEvent) => bridge.invoke('plugin:updater|download_and_install', {rid, onEvent}),
  };
})();
)JS";

// Each half is defined only where navigator lacks it. For Bluetooth, gatt.connected guards the
// service and notification calls. _lost clears it along with both maps, so no values are delivered
// until notifications are started again, and disconnect runs _lost before telling the shell, so
// the page's event does not wait for a reply. The number 0x180d becomes "0000180d" plus the base
// suffix. A serial port goes from closed through opening to open; a failed open returns it to
// closed and drops its stream, and close refuses while a reader holds the lock. A repeated port id
// yields the same SerialPort.
constexpr std::string_view kDevices =
    R"JS(// The shell's own Web Bluetooth and Web Serial, for what the instrument links use:
// navigator.bluetooth and navigator.serial on the application's origin, answered by the
// shell over the device channel. Failures come as "<name>: <message>" and are thrown
// as the DOMException the web platform throws.
(() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  const failure = (error) => {
    const text = error && typeof error.message === 'string' ? error.message : String(error);
    const match = /^([A-Z][A-Za-z]*Error): ([\s\S]*)$/.exec(text);
    if (!match) return error;
    return match[1] === 'TypeError' ? new TypeError(match[2]) : new DOMException(match[2], match[1]);
  };
  const call = (command, args = {}) => bridge.invoke(command, args).catch((error) => { throw failure(error); });
  const bytesOf = (payload) => {
    const text = atob((payload && payload.__kelvanorBytes) || '');
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes;
  };
  const define = (name, value) => Object.defineProperty(navigator, name, {value, enumerable: true, configurable: false, writable: false});

  if (!('bluetooth' in navigator)) {
    const BASE_UUID = '-0000-1000-8000-00805f9b34fb';
    const uuidOf = (value) => {
      if (typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 0xffffffff) {
        return value.toString(16).padStart(8, '0') + BASE_UUID;
      }
      const text = String(value).toLowerCase();
      if (/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(text)) return text;
      throw new TypeError(`Invalid Service name: '${value}'. It must be a valid UUID alias (e.g. 0x1234) or UUID.`);
    };
    const disconnected = () => new DOMException('GATT Server is disconnected. Cannot perform GATT operations. (Re)connect first with `device.gatt.connect`.', 'NetworkError');

    class BluetoothRemoteGATTCharacteristic extends EventTarget {
      constructor(service, info) {
        super();
        this.service = service;
        this.uuid = info.uuid;
        this.properties = Object.freeze({...info.properties});
        this.value = null;
        this._id = info.id;
      }
      async startNotifications() {
        if (!this.properties.notify && !this.properties.indicate) {
          throw new DOMException('GATT operation not permitted.', 'NotSupportedError');
        }
        const device = this.service.device;
        if (!device.gatt.connected) throw disconnected();
        await call('device:bluetooth|start_notifications', {id: device.id, characteristic: this._id});
        device._notifying.set(this._id, this);
        return this;
      }
      async stopNotifications() {
        const device = this.service.device;
        device._notifying.delete(this._id);
        if (device.gatt.connected) await call('device:bluetooth|stop_notifications', {id: device.id, characteristic: this._id});
        return this;
      }
    }

    class BluetoothRemoteGATTService extends EventTarget {
      constructor(device, info) {
        super();
        this.device = device;
        this.uuid = info.uuid;
        this.isPrimary = true;
        this._characteristics = info.characteristics.map((c) => device._characteristic(this, c));
      }
      async getCharacteristics(uuid) {
        if (!this.device.gatt.connected) throw disconnected();
        const wanted = uuid === undefined ? null : uuidOf(uuid);
        const found = this._characteristics.filter((c) => wanted === null || c.uuid === wanted);
        if (found.length === 0) {
          throw new DOMException(wanted ? `No Characteristics matching UUID ${wanted} found in Service.` : 'No Characteristics found in service.', 'NotFoundError');
        }
        return found;
      }
      async getCharacteristic(uuid) {
        return (await this.getCharacteristics(uuidOf(uuid)))[0];
      }
    }

    class BluetoothRemoteGATTServer {
      constructor(device) {
        this.device = device;
        this.connected = false;
      }
      async connect() {
        await call('device:bluetooth|connect', {id: this.device.id});
        this.connected = true;
        return this;
      }
      disconnect() {
        if (!this.connected) return;
        this.device._lost();
        call('device:bluetooth|disconnect', {id: this.device.id}).catch(() => undefined);
      }
      async getPrimaryServices(uuid) {
        if (!this.connected) throw disconnected();
        const wanted = uuid === undefined ? null : uuidOf(uuid);
        const list = await call('device:bluetooth|services', {id: this.device.id});
        const found = list.filter((s) => wanted === null || s.uuid === wanted).map((s) => new BluetoothRemoteGATTService(this.device, s));
        if (found.length === 0) {
          throw new DOMException(wanted ? `No Services matching UUID ${wanted} found in Device.` : 'No Services found in device.', 'NotFoundError');
        }
        return found;
      }
      async getPrimaryService(uuid) {
        return (await this.getPrimaryServices(uuidOf(uuid)))[0];
      }
    }

    class BluetoothDevice extends EventTarget {
      constructor(id, name) {
        super();
        this.id = id;
        this.name = name ?? undefined;
        this.gatt = new BluetoothRemoteGATTServer(this);
        this._notifying = new Map();
        this._objects = new Map();
      }
      // One object per characteristic within a connection; a new connection gives new objects.
      _characteristic(service, info) {
        let characteristic = this._objects.get(info.id);
        if (!characteristic) {
          characteristic = new BluetoothRemoteGATTCharacteristic(service, info);
          this._objects.set(info.id, characteristic);
        }
        return characteristic;
      }
      _lost() {
        if (!this.gatt.connected) return;
        this.gatt.connected = false;
        this._notifying.clear();
        this._objects.clear();
        this.dispatchEvent(new Event('gattserverdisconnected', {bubbles: true}));
      }
      _event(payload) {
        if (!payload) return;
        if (payload.event === 'disconnected') return this._lost();
        if (payload.event !== 'value') return;
        const characteristic = this._notifying.get(payload.characteristic);
        if (!characteristic) return;
        const bytes = bytesOf(payload.bytes);
        characteristic.value = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        characteristic.dispatchEvent(new Event('characteristicvaluechanged', {bubbles: true}));
      }
    }

    class Bluetooth extends EventTarget {
      async getAvailability() {
        try {
          return (await call('device:bluetooth|availability')) === true;
        } catch {
          return false;
        }
      }
      async requestDevice(options = {}) {
        const acceptAll = options.acceptAllDevices === true;
        const filters = options.filters;
        if (acceptAll === (filters !== undefined)) {
          throw new TypeError("Either 'filters' should be present or 'acceptAllDevices' should be true, but not both.");
        }
        if (!acceptAll && (!Array.isArray(filters) || filters.length === 0)) {
          throw new TypeError("'filters' member must be non-empty to find any devices.");
        }
        const plain = acceptAll ? [] : filters.map((filter) => {
          const out = {};
          if (typeof filter.name === 'string') out.name = filter.name;
          if (typeof filter.namePrefix === 'string') {
            if (filter.namePrefix === '') throw new TypeError("'namePrefix', if present, must be non-empty.");
            out.namePrefix = filter.namePrefix;
          }
          if (filter.services !== undefined) out.services = [...filter.services].map(uuidOf);
          if (Object.keys(out).length === 0) throw new TypeError('A filter must restrict the devices in some way.');
          return out;
        });
        const optionalServices = [...(options.optionalServices ?? [])].map(uuidOf);
        let device = null;
        const chosen = await call('device:bluetooth|request_device', {
          acceptAllDevices: acceptAll, filters: plain, optionalServices, onEvent: (payload) => device && device._event(payload),
        });
        device = new BluetoothDevice(chosen.id, chosen.name);
        return device;
      }
    }
    define('bluetooth', new Bluetooth());
  }

  if (!('serial' in navigator)) {
    const ports = new Map();
    const closedPort = () => new DOMException('The port is closed.', 'InvalidStateError');

    class SerialPort extends EventTarget {
      constructor(id, info) {
        super();
        this._id = id;
        this._info = info ?? {};
        this._state = 'closed';
        this._readable = null;
        this._controller = null;
        this._lostDevice = false;
      }
      getInfo() {
        return {...this._info};
      }
      get writable() {
        return null;
      }
      // While open, a readable that was cancelled is replaced on the next read of this
      // property; after the device is lost there is none until the port is opened again.
      get readable() {
        if (this._state !== 'open' || this._lostDevice) return null;
        if (!this._readable) this._makeReadable();
        return this._readable;
      }
      _makeReadable() {
        const stream = new ReadableStream({
          start: (controller) => { this._controller = controller; },
          cancel: () => {
            if (this._readable === stream) {
              this._readable = null;
              this._controller = null;
            }
          },
        });
        this._readable = stream;
      }
      _event(payload) {
        if (!payload) return;
        if (payload.event === 'data') {
          if (this._controller) this._controller.enqueue(bytesOf(payload.bytes));
          return;
        }
        if (payload.event === 'lost') {
          this._lostDevice = true;
          const controller = this._controller;
          this._readable = null;
          this._controller = null;
          if (controller) controller.error(new DOMException('The device has been lost.', 'NetworkError'));
        }
      }
      async open(options = {}) {
        if (this._state !== 'closed') throw new DOMException('The port is already open.', 'InvalidStateError');
        const settings = {
          baudRate: options.baudRate,
          dataBits: options.dataBits ?? 8,
          stopBits: options.stopBits ?? 1,
          parity: options.parity ?? 'none',
          flowControl: options.flowControl ?? 'none',
        };
        if (!Number.isInteger(settings.baudRate) || settings.baudRate <= 0) {
          throw new TypeError('Requested baud rate must be greater than zero.');
        }
        this._state = 'opening';
        this._lostDevice = false;
        // The stream exists before the port opens, so no byte read just after is lost.
        this._makeReadable();
        try {
          await call('device:serial|open', {id: this._id, ...settings, onEvent: (payload) => this._event(payload)});
        } catch (error) {
          this._state = 'closed';
          this._readable = null;
          this._controller = null;
          throw error;
        }
        this._state = 'open';
      }
      async setSignals(signals = {}) {
        if (this._state !== 'open') throw closedPort();
        if (signals.break !== undefined) throw new DOMException('Sending a break is not supported.', 'NotSupportedError');
        const args = {id: this._id};
        for (const key of ['dataTerminalReady', 'requestToSend']) {
          if (typeof signals[key] === 'boolean') args[key] = signals[key];
        }
        if (Object.keys(args).length === 1) throw new TypeError('Signals dictionary must contain at least one member.');
        await call('device:serial|set_signals', args);
      }
      async close() {
        if (this._state !== 'open') throw closedPort();
        const stream = this._readable;
        if (stream) {
          if (stream.locked) throw new TypeError('Cannot cancel a locked stream');
          await stream.cancel();
        }
        this._state = 'closed';
        this._readable = null;
        this._controller = null;
        await call('device:serial|close', {id: this._id});
      }
    }

    class Serial extends EventTarget {
      async requestPort(options = {}) {
        const filters = [...(options.filters ?? [])].map((filter) => ({...filter}));
        const chosen = await call('device:serial|request_port', {filters});
        let port = ports.get(chosen.id);
        if (!port) {
          port = new SerialPort(chosen.id, chosen.info);
          ports.set(chosen.id, port);
        }
        return port;
      }
    }
    define('serial', new Serial());
  }
})();
)JS";

}  // namespace

// Builds a new list on each call, but copies no script text: both members of a PageScript are
// views over string literals, which last as long as the program, so the list may be moved or kept
// freely. A script becomes part of the page only by being listed here, so a new constant above
// needs its own entry. The text must not contain the closing mark of its raw string, a parenthesis
// followed by JS and a quote, since the literal would end there, nor a zero byte, since the view's
// length is measured up to the first one.
std::vector<PageScript> global_page_scripts() {
  // The core entry has to stay first. Every other script reads the bridge once, as it starts, and
  // returns at once when there is none; nothing tries again later, so an entry placed ahead of
  // core would leave its part of the page API missing without an error. Among themselves the
  // others may change places, because each uses only the bridge's invoke or adds its own key to
  // plugins, and none reads what another has added. The devices entry adds no plugin key and
  // instead defines properties on navigator, so it needs the bridge but none of the plugins.
  return {{"core", kCore},     {"dialog", kDialog},   {"fs", kFs},           {"log", kLog},
          {"opener", kOpener}, {"process", kProcess}, {"updater", kUpdater}, {"devices", kDevices}};
}

}  // namespace kelvanor::config
