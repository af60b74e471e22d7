// The Bluetooth stand-in's native side, on BlueZ over D-Bus: discovery while a chooser lists
// the matching devices, connection, the GATT services the page may use, and characteristic
// notifications (StartNotify, then the Value property as it changes) sent to the page.
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/bytes.h"
#include "platform/devices/chooser.h"
#include "platform/devices/device_host.h"

namespace kelvanor::platform::devices {

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
// The two waits follow each other: Connect may take 30 s, and only after it succeeds do the 20 s
// for resolving the services begin, so a page can wait about 50 s for its answer.
constexpr int kConnectTimeoutMs = 30'000;
constexpr int kResolveTimeoutMs = 20'000;

std::string lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char holding a UTF-8 byte may be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Converts a D-Bus value recursively, unwrapping variants so that callers see plain JSON. Types
// without a branch here, such as doubles, become null, as does a null pointer. The value stays the
// caller's; only the children taken out here are released.
Json to_json(GVariant* value) {
  if (value == nullptr) return nullptr;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    Json out = to_json(inner);
    g_variant_unref(inner);
    return out;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value, nullptr);
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) return g_variant_get_byte(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) return g_variant_get_int16(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) return g_variant_get_uint16(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) return g_variant_get_uint64(value);
  // Must come before the container branch, since a dictionary is also a container and would
  // otherwise turn into an array of key and value pairs.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_DICTIONARY)) {
    Json out = Json::object();
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    GVariant* entry = nullptr;
    while ((entry = g_variant_iter_next_value(&iter)) != nullptr) {
      GVariant* key = g_variant_get_child_value(entry, 0);
      GVariant* item = g_variant_get_child_value(entry, 1);
      // JSON keys are text, so a numeric key is written in decimal: the uint16 key 76 becomes
      // "76".
      const std::string name =
          g_variant_is_of_type(key, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(key, G_VARIANT_TYPE_OBJECT_PATH)
              ? g_variant_get_string(key, nullptr)
              : std::to_string(to_json(key).get<long long>());
      out[name] = to_json(item);
      g_variant_unref(key);
      g_variant_unref(item);
      g_variant_unref(entry);
    }
    return out;
  }
  // Arrays, tuples and structures all become JSON arrays, so a byte array turns into a list of
  // numbers.
  if (g_variant_is_container(value)) {
    Json out = Json::array();
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    GVariant* item = nullptr;
    while ((item = g_variant_iter_next_value(&iter)) != nullptr) {
      out.push_back(to_json(item));
      g_variant_unref(item);
    }
    return out;
  }
  return nullptr;
}

using CallDone = std::function<void(GVariant* result, const std::string& error)>;

// One asynchronous method call on BlueZ; `done` sees the reply or the error text.
void call(GDBusConnection* bus, const std::string& path, const char* iface, const char* method, GVariant* params,
          int timeout_ms, CallDone done) {
  g_dbus_connection_call(
      bus, kService, path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made for the C callback's data pointer, so it is freed on both
        // the failing and the succeeding path.
        std::unique_ptr<CallDone> done(static_cast<CallDone*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          std::string text = error != nullptr ? error->message : "the call failed";
          g_clear_error(&error);
          (*done)(nullptr, text);
          return;
        }
        (*done)(reply, "");
        // The reply is released as soon as `done` returns, so `done` has to convert or reference
        // whatever it wants to keep.
        g_variant_unref(reply);
      },
      new CallDone(std::move(done)));
}

// Fetches everything BlueZ exports as one JSON object, nested as object path, then interface name,
// then property. The reply is a tuple whose first child is that dictionary. On failure `done` gets
// no objects and the error text.
void managed_objects(GDBusConnection* bus, std::function<void(std::optional<Json>, const std::string&)> done) {
  call(bus, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, 10'000,
       [done = std::move(done)](GVariant* result, const std::string& error) {
         if (result == nullptr) return done(std::nullopt, error);
         GVariant* objects = g_variant_get_child_value(result, 0);
         Json parsed = to_json(objects);
         g_variant_unref(objects);
         done(std::move(parsed), "");
       });
}

// The first adapter (by object path) of the managed objects, or "".
std::string first_adapter(const Json& objects) {
  // JSON object keys are sorted as text, so "/org/bluez/hci0" comes before "/org/bluez/hci1".
  for (const auto& [path, interfaces] : objects.items()) {
    if (interfaces.contains(kAdapter)) return path;
  }
  return "";
}

bool under(const std::string& path, const std::string& parent) {
  // The slash and the extra length keep look-alikes out: for the parent "/org/bluez/hci0",
  // "/org/bluez/hci0/dev_1" is under it, but "/org/bluez/hci01" and "/org/bluez/hci0/" are not.
  return path.size() > parent.size() + 1 && path.rfind(parent + "/", 0) == 0;
}

std::string device_name(const Json& device) {
  if (device.contains("Name") && device["Name"].is_string()) return device["Name"].get<std::string>();
  return "";
}

}  // namespace

// A device passes when at least one filter accepts it, and a filter accepts it when all the
// conditions it carries hold. With the filters [{"name": "Scale"}, {"namePrefix": "HR"}], a device
// named "HR-7" fails the first and passes the second. Names compare with case, UUIDs without. An
// empty filter list accepts nothing unless accept_all is set.
bool device_matches_filters(const Json& device, const Json& filters, bool accept_all) {
  if (accept_all) return true;
  const std::string name = device_name(device);
  std::set<std::string> uuids;
  if (device.contains("UUIDs") && device["UUIDs"].is_array()) {
    for (const auto& uuid : device["UUIDs"]) {
      if (uuid.is_string()) uuids.insert(lower(uuid.get<std::string>()));
    }
  }
  for (const auto& filter : filters) {
    if (!filter.is_object()) continue;
    bool ok = true;
    // A device without a name fails both name conditions, even an empty prefix.
    if (filter.contains("name")) ok = ok && !name.empty() && filter["name"] == name;
    if (filter.contains("namePrefix") && filter["namePrefix"].is_string()) {
      ok = ok && !name.empty() && name.rfind(filter["namePrefix"].get<std::string>(), 0) == 0;
    }
    if (filter.contains("services") && filter["services"].is_array()) {
      for (const auto& uuid : filter["services"]) {
        ok = ok && uuid.is_string() && uuids.count(lower(uuid.get<std::string>())) > 0;
      }
    }
    if (ok) return true;
  }
  return false;
}

// Translates BlueZ's flag words into the property names the page expects. All the listed names are
// present in the result, false where the flag is missing, so ["read", "notify"] gives true for
// those two and false for the rest; flags that are not an array give false throughout.
Json characteristic_properties(const Json& flags) {
  Json properties = Json::object();
  const std::pair<const char*, const char*> names[] = {{"broadcast", "broadcast"},
                                                       {"read", "read"},
                                                       {"write-without-response", "writeWithoutResponse"},
                                                       {"write", "write"},
                                                       {"notify", "notify"},
                                                       {"indicate", "indicate"},
                                                       {"authenticated-signed-writes", "authenticatedSignedWrites"},
                                                       {"reliable-write", "reliableWrite"},
                                                       {"writable-auxiliaries", "writableAuxiliaries"}};
  for (const auto& [flag, property] : names) {
    properties[property] = flags.is_array() && std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  return properties;
}

// The one device request in progress. It lives in request_ from request_device until the request
// fails or the chooser answers, and a non-null request_ is what refuses a second request
// meanwhile.
struct BluetoothHost::Request {  // NOLINT(bugprone-exception-escape): implicit members, noexcept as its members'
  Reply reply;
  std::string adapter;
  Json filters;
  bool accept_all = false;
  // Lower-case UUIDs from the filters and the optional services; copied into the chosen device,
  // where services() uses them to decide what the page may see.
  std::set<std::string> allowed_services;
  Json on_event;
  // Null until BlueZ's objects have arrived and the chooser is open; offer() and reset() check for
  // that.
  DeviceChooser* chooser = nullptr;
};

BluetoothHost::BluetoothHost(App& app, const DeviceSettings& settings) : app_(app), settings_(settings) {}
BluetoothHost::~BluetoothHost() = default;

// Opens the connection on first use and subscribes to BlueZ's signals once. A failed attempt
// leaves bus_ null, so the next call tries again. GDBus delivers the signals in the main context
// of the thread that subscribes, the same way it delivers the replies of call().
GDBusConnection* BluetoothHost::bus() {
  if (bus_ != nullptr) return bus_;
  GError* error = nullptr;
  if (!settings_.bluez_bus_address.empty()) {
    // A connection made from an address has to authenticate and register with the bus itself,
    // which the two flags ask for; g_bus_get_sync does this on its own.
    bus_ = g_dbus_connection_new_for_address_sync(
        settings_.bluez_bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  } else {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  }
  if (bus_ == nullptr) {
    std::cerr << "[Bluetooth] no D-Bus system bus: " << (error != nullptr ? error->message : "") << std::endl;
    g_clear_error(&error);
    return nullptr;
  }
  g_dbus_connection_signal_subscribe(
      bus_, kService, "org.freedesktop.DBus.ObjectManager", "InterfacesAdded", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
        const gchar* path = nullptr;
        GVariant* interfaces = nullptr;
        // "&o" borrows the path from params, while "@" hands out a new reference, which is why
        // only interfaces is released.
        g_variant_get(params, "(&o@a{sa{sv}})", &path, &interfaces);
        static_cast<BluetoothHost*>(self)->on_interfaces_added(path, interfaces);
        g_variant_unref(interfaces);
      },
      this, nullptr);
  g_dbus_connection_signal_subscribe(
      bus_, kService, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
         gpointer self) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const gchar* iface = nullptr;
        GVariant* changed = nullptr;
        g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
        static_cast<BluetoothHost*>(self)->on_properties_changed(path, iface, changed);
        g_variant_unref(changed);
      },
      this, nullptr);
  g_dbus_connection_signal_subscribe(
      bus_, kService, "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
        const gchar* path = nullptr;
        g_variant_get(params, "(&o@as)", &path, nullptr);
        auto* host = static_cast<BluetoothHost*>(self);
        // Only paths recorded as devices matter here; removed services and characteristics were
        // never put into known_.
        if (host->known_.erase(path) > 0) host->device_gone(path);
      },
      this, nullptr);
  return bus_;
}

// Answers one operation of the page. Availability and request_device need no device; the others
// name one by the id that request_device gave out, so a page reaches only devices picked in the
// chooser. Each path replies once, often later from a D-Bus callback. Notifications need a
// finished connect and a services call before them, because services() records the characteristics
// that are accepted here.
void BluetoothHost::invoke(const std::string& operation, const Invocation& invocation, GtkWindow* parent) {
  const Reply reply = invocation.reply;
  if (operation == "availability") {
    GDBusConnection* connection = bus();
    // Having no bus is an ordinary "not available" for this question, not an error.
    if (connection == nullptr) return reply(CommandResult::success(false));
    return managed_objects(connection, [reply](std::optional<Json> objects, const std::string&) {
      reply(CommandResult::success(objects.has_value() && !first_adapter(*objects).empty()));
    });
  }
  if (operation == "request_device") return request_device(invocation, parent);
  const std::string id = invocation.args.value("id", "");
  auto it = devices_.find(id);
  if (it == devices_.end() || bus() == nullptr) {
    return reply(dom_failure("NotFoundError", "The device is not one the user chose."));
  }
  Device& device = it->second;
  if (operation == "connect") return connect(id, reply);
  if (operation == "disconnect") {
    // Cleared before BlueZ is asked, so the Connected change that follows finds the device already
    // disconnected and device_gone sends the page no "disconnected" event for its own request.
    device.connected = false;
    device.notifying.clear();
    call(bus_, device.path, kDevice, "Disconnect", nullptr, 10'000, [](GVariant*, const std::string&) {});
    return reply(CommandResult::success());
  }
  if (operation == "services") return services(id, reply);
  if (operation == "start_notifications" || operation == "stop_notifications") {
    const std::string characteristic = invocation.args.value("characteristic", "");
    if (!device.connected) return reply(dom_failure("NetworkError", "GATT Server is disconnected."));
    if (device.characteristics.count(characteristic) == 0) {
      return reply(dom_failure("InvalidStateError", "The characteristic is not one of this device's services."));
    }
    const bool start = operation == "start_notifications";
    return call(bus_, characteristic, kGattCharacteristic, start ? "StartNotify" : "StopNotify", nullptr, 10'000,
                [this, id, characteristic, start, reply](GVariant* result, const std::string& error) {
                  // Looked up again by id, because reset() may have emptied devices_ while the
                  // call was under way; a reference kept from before would dangle.
                  auto found = devices_.find(id);
                  // Only a failed start is reported. A failed stop still removes the
                  // characteristic from the notifying set, so the page gets no more values from
                  // it.
                  if (result == nullptr && start) {
                    std::cerr << "[Bluetooth] StartNotify " << characteristic << ": " << error << std::endl;
                    return reply(dom_failure("NetworkError", "GATT operation failed: " + error));
                  }
                  if (found != devices_.end()) {
                    if (start) {
                      found->second.notifying.insert(characteristic);
                    } else {
                      found->second.notifying.erase(characteristic);
                    }
                  }
                  reply(CommandResult::success());
                });
  }
  reply(CommandResult::failure("Command device:bluetooth|" + operation + " not found"));
}

// Checks the adapter, opens the chooser, then starts discovery, each step in the callback of the
// one before. The state between the steps is in request_, and each way out moves it into a local
// before replying, so that a new request can be accepted from then on.
void BluetoothHost::request_device(const Invocation& invocation, GtkWindow* parent) {
  const Reply reply = invocation.reply;
  if (request_) return reply(dom_failure("InvalidStateError", "A device chooser is already open."));
  GDBusConnection* connection = bus();
  if (connection == nullptr) return reply(dom_failure("NotFoundError", "Bluetooth adapter not available."));
  auto request = std::make_unique<Request>();
  request->reply = reply;
  request->accept_all = invocation.args.value("acceptAllDevices", false);
  request->filters = invocation.args.value("filters", Json::array());
  if (!request->filters.is_array()) request->filters = Json::array();
  request->on_event = invocation.args.value("onEvent", Json());
  // The page may later read the services it listed as optional and also those it filtered by, so
  // both go into one set.
  for (const auto& uuid : invocation.args.value("optionalServices", Json::array())) {
    if (uuid.is_string()) request->allowed_services.insert(lower(uuid.get<std::string>()));
  }
  for (const auto& filter : request->filters) {
    if (!filter.is_object() || !filter.contains("services") || !filter["services"].is_array()) continue;
    for (const auto& uuid : filter["services"]) {
      if (uuid.is_string()) request->allowed_services.insert(lower(uuid.get<std::string>()));
    }
  }
  // Stored before the call is sent, so a second request arriving during the wait is already
  // refused.
  request_ = std::move(request);
  managed_objects(connection, [this, parent](std::optional<Json> objects, const std::string& error) {
    const std::string adapter = objects ? first_adapter(*objects) : "";
    if (adapter.empty()) {
      if (!objects) std::cerr << "[Bluetooth] BlueZ is not available: " << error << std::endl;
      auto request = std::move(request_);
      return request->reply(dom_failure("NotFoundError", "Bluetooth adapter not available."));
    }
    // An adapter that does not report Powered is treated as switched off.
    if (!(*objects)[adapter][kAdapter].value("Powered", false)) {
      auto request = std::move(request_);
      return request->reply(dom_failure("NotFoundError", "Bluetooth adapter is powered off."));
    }
    request_->adapter = adapter;
    // Seeds known_ with the devices BlueZ already has; the signals then keep it current, and the
    // chooser callback takes the device's name from it.
    for (const auto& [path, interfaces] : objects->items()) {
      if (interfaces.contains(kDevice)) known_[path] = interfaces[kDevice];
    }
    request_->chooser = DeviceChooser::open(
        parent, "Choose a Bluetooth device", "Searching for devices…", settings_.auto_choices,
        [this](std::optional<std::string> chosen) {
          auto request = std::move(request_);
          // Discovery is stopped for a choice and for a cancel alike. The result is ignored
          // because discovery may not have started yet.
          call(bus_, request->adapter, kAdapter, "StopDiscovery", nullptr, 5'000, [](GVariant*, const std::string&) {});
          if (!chosen) {
            return request->reply(dom_failure("NotFoundError", "User cancelled the requestDevice() chooser."));
          }
          // The page gets this made-up id instead of the object path. The counter also numbers
          // pending connects, so ids can skip: if a device takes 1 and its connect takes 2, the
          // next device is "ble-3".
          const std::string id = "ble-" + std::to_string(next_id_++);
          devices_[id] = Device{*chosen, request->allowed_services, {}, {}, request->on_event, false};
          const std::string name = device_name(known_[*chosen]);
          request->reply(CommandResult::success({{"id", id}, {"name", name.empty() ? Json(nullptr) : Json(name)}}));
        });
    for (const auto& [path, device] : known_) offer(path, device);
    if (!request_) return;  // a test choice was answered at once
    GVariantBuilder filter;
    g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
    // Limits discovery to Bluetooth Low Energy, the transport of the devices offered here.
    g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
    call(bus_, adapter, kAdapter, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter), 5'000,
         [this, adapter](GVariant*, const std::string&) {
           // The chooser may have closed while the filter was being set; starting discovery then
           // would leave it running with nobody to stop it. The filter's own result is ignored, so
           // discovery starts even when it was refused.
           if (!request_ || request_->adapter != adapter) return;
           call(bus_, adapter, kAdapter, "StartDiscovery", nullptr, 5'000,
                [](GVariant* result, const std::string& error) {
                  if (result == nullptr) std::cerr << "[Bluetooth] discovery did not start: " << error << std::endl;
                });
         });
  });
}

// Lists a device in the open chooser when it belongs to the adapter, matches the filters and is
// nearby: BlueZ keeps devices it once saw, and gives a signal strength only to those the
// current discovery hears (or that are connected).
void BluetoothHost::offer(const std::string& path, const Json& device) {
  if (!request_ || request_->chooser == nullptr || !under(path, request_->adapter)) return;
  if (!device.contains("RSSI") && !device.value("Connected", false)) return;
  if (!device_matches_filters(device, request_->filters, request_->accept_all)) return;
  std::string label = device_name(device);
  if (label.empty()) label = "Unknown or unsupported device (" + device.value("Address", std::string("?")) + ")";
  // Must stay the last step: add may answer a test choice at once, which empties request_. The
  // same path can arrive here repeatedly, as each property change offers the device again.
  request_->chooser->add(path, label);
}

void BluetoothHost::on_interfaces_added(const std::string& path, GVariant* interfaces) {
  Json parsed = to_json(interfaces);
  // Services and characteristics are announced by the same signal but carry no device interface,
  // so they end here.
  if (!parsed.contains(kDevice)) return;
  known_[path] = parsed[kDevice];
  offer(path, known_[path]);
}

// Handles two kinds of change: a characteristic's new value goes to the devices that asked for it,
// and a device's new properties update known_, the chooser and any waiting connect.
void BluetoothHost::on_properties_changed(const std::string& path, const std::string& iface, GVariant* changed) {
  if (iface == kGattCharacteristic) {
    // Null when the change is about another property or the value is not a byte array.
    GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING);
    if (value == nullptr) return;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    // The bytes point into value, so they are encoded before it is released.
    const Json payload = {{"event", "value"}, {"characteristic", path}, {"bytes", encode_bytes({bytes, size})}};
    g_variant_unref(value);
    for (const auto& [id, device] : devices_) {
      if (device.connected && device.notifying.count(path) > 0) emit(device, payload);
    }
    return;
  }
  if (iface != kDevice) return;
  Json patch = to_json(changed);
  Json& device = known_[path];
  if (!device.is_object()) device = Json::object();
  // The signal carries only what changed, so it is merged by key: {"Name": "Scale"} updated with
  // {"RSSI": -60} keeps the name and now passes the signal strength check in offer().
  device.update(patch);
  offer(path, device);
  // This is the usual end of a connect: BlueZ has read the services, and the page may now ask for
  // them.
  if (patch.value("ServicesResolved", false)) finish_connect(path, true, "");
  if (patch.contains("Connected") && patch["Connected"] == false) device_gone(path);
}

// Fails any connect still waiting for this path, then tells the page about each device that was
// connected. The loop goes on after a match because the same path can be chosen twice and so stand
// under two ids.
void BluetoothHost::device_gone(const std::string& path) {
  finish_connect(path, false, "Bluetooth Device is no longer in range.");
  for (auto& [id, device] : devices_) {
    if (device.path != path || !device.connected) continue;
    device.connected = false;
    device.notifying.clear();
    emit(device, {{"event", "disconnected"}});
  }
}

void BluetoothHost::emit(const Device& device, const Json& payload) { app_.emit_callback(device.on_event, payload); }

// Asks BlueZ to connect, then waits until the services are resolved. Three things can settle the
// wait: the ServicesResolved signal, the direct query below, or the timer. Whichever comes first
// removes the entry from connects_, so the page is answered once.
void BluetoothHost::connect(const std::string& id, const Reply& reply) {
  const std::string path = devices_[id].path;
  call(bus_, path, kDevice, "Connect", nullptr, kConnectTimeoutMs,
       [this, id, path, reply](GVariant* result, const std::string& error) {
         if (devices_.count(id) == 0) return reply(dom_failure("NetworkError", "The page no longer holds the device."));
         // A device that is connected already counts as a success and goes on to wait for its
         // services.
         if (result == nullptr && error.find("AlreadyConnected") == std::string::npos &&
             error.find("Already Connected") == std::string::npos) {
           std::cerr << "[Bluetooth] Connect " << path << ": " << error << std::endl;
           return reply(dom_failure("NetworkError", "Connection failed: " + error));
         }
         // The timer finds its entry by serial number, since entries in connects_ move when others
         // are erased.
         struct Timer {
           BluetoothHost* host;
           int serial;
         };
         const int serial = next_id_++;
         const guint timeout = g_timeout_add_full(
             G_PRIORITY_DEFAULT, kResolveTimeoutMs,
             [](gpointer data) -> gboolean {
               auto* timer = static_cast<Timer*>(data);
               auto& pending = timer->host->connects_;
               auto it = std::find_if(pending.begin(), pending.end(),
                                      [&](const auto& p) { return p.serial == timer->serial; });
               if (it != pending.end()) {
                 // The entry is removed before the reply and the source ends itself, so
                 // finish_connect cannot meet a timer that has already fired.
                 Reply late = std::move(it->reply);
                 pending.erase(it);
                 late(dom_failure("NetworkError", "The device's GATT services were not resolved in time."));
               }
               return G_SOURCE_REMOVE;
             },
             new Timer{this, serial}, [](gpointer data) { delete static_cast<Timer*>(data); });
         // Registered before the query goes out, so that its answer or a signal finds an entry to
         // finish.
         connects_.push_back(PendingConnect{serial, id, reply, timeout});
         // BlueZ reports the connection before its GATT database is read: wait for ServicesResolved.
         call(bus_, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kDevice, "ServicesResolved"),
              5'000, [this, path](GVariant* answer, const std::string&) {
                // A failed query is not a failed connect: the signal or the timer still settles
                // it.
                if (answer == nullptr) return;
                GVariant* boxed = g_variant_get_child_value(answer, 0);
                const Json resolved = to_json(boxed);
                g_variant_unref(boxed);
                if (resolved == true) finish_connect(path, true, "");
              });
       });
}

// Settles the waiting connects of a path, and also those whose device is no longer in devices_,
// which get the error even when ok is true.
void BluetoothHost::finish_connect(const std::string& path, bool ok, const std::string& error) {
  std::vector<PendingConnect> done;
  for (auto it = connects_.begin(); it != connects_.end();) {
    auto device = devices_.find(it->id);
    if (device == devices_.end() || device->second.path == path) {
      done.push_back(std::move(*it));
      it = connects_.erase(it);
    } else {
      ++it;
    }
  }
  // Replies are sent only after connects_ has been cleaned up, so whatever a reply sets off cannot
  // disturb the loop above.
  for (auto& pending : done) {
    g_source_remove(pending.timeout);
    auto device = devices_.find(pending.id);
    if (ok && device != devices_.end()) {
      device->second.connected = true;
      pending.reply(CommandResult::success());
    } else {
      pending.reply(dom_failure("NetworkError", error.empty() ? "The device went away." : error));
    }
  }
}

// Lists the device's primary services with their characteristics, and records each listed
// characteristic so that notifications can be started on it. The object paths serve as the
// characteristics' ids.
void BluetoothHost::services(const std::string& id, const Reply& reply) {
  if (!devices_[id].connected) {
    return reply(dom_failure("NetworkError", "GATT Server is disconnected. Cannot retrieve services."));
  }
  managed_objects(bus_, [this, id, reply](std::optional<Json> objects, const std::string& error) {
    // The connection may have ended while BlueZ was answering, so it is checked again here.
    auto found = devices_.find(id);
    if (found == devices_.end() || !found->second.connected) {
      return reply(dom_failure("NetworkError", "GATT Server is disconnected. Cannot retrieve services."));
    }
    if (!objects) return reply(dom_failure("NetworkError", "The services could not be read: " + error));
    Device& device = found->second;
    Json list = Json::array();
    // Only the services the page named in its request, as Web Bluetooth allows.
    for (const auto& [service_path, interfaces] : objects->items()) {
      if (!interfaces.contains(kGattService)) continue;
      const Json& service = interfaces[kGattService];
      const std::string uuid = lower(service.value("UUID", std::string()));
      // The object list covers every device BlueZ knows, so the Device property ties a service to
      // this one; a service that does not say whether it is primary counts as primary.
      if (service.value("Device", std::string()) != device.path || !service.value("Primary", true)) continue;
      if (device.allowed_services.count(uuid) == 0) continue;
      Json characteristics = Json::array();
      // BlueZ's list is flat, so each accepted service scans it again for the characteristics that
      // name it as their Service.
      for (const auto& [char_path, char_interfaces] : objects->items()) {
        if (!char_interfaces.contains(kGattCharacteristic)) continue;
        const Json& characteristic = char_interfaces[kGattCharacteristic];
        if (characteristic.value("Service", std::string()) != service_path) continue;
        device.characteristics.insert(char_path);
        characteristics.push_back(
            {{"id", char_path},
             {"uuid", lower(characteristic.value("UUID", std::string()))},
             {"properties", characteristic_properties(characteristic.value("Flags", Json::array()))}});
      }
      list.push_back({{"uuid", uuid}, {"characteristics", std::move(characteristics)}});
    }
    reply(CommandResult::success(std::move(list)));
  });
}

// Drops what belonged to the page that went away: the open chooser, the connections and the
// waiting connects.
void BluetoothHost::reset() {
  if (request_ && request_->chooser != nullptr) request_->chooser->cancel();
  for (auto& [id, device] : devices_) {
    if (device.connected && bus_ != nullptr) {
      call(bus_, device.path, kDevice, "Disconnect", nullptr, 10'000, [](GVariant*, const std::string&) {});
    }
  }
  // Comes after the loop, which needs the paths, and before finish_connect: with no devices left,
  // each waiting connect counts as orphaned and is answered, so the empty path does not have to
  // match anything.
  devices_.clear();
  finish_connect("", false, "The page went away.");
}

}  // namespace kelvanor::platform::devices
