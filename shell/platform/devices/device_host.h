#pragma once
// The native side of the page's stand-ins for Web Bluetooth and Web Serial: the commands of
// the device channel ("device:bluetooth|…", "device:serial|…") and the events they send back
// through callbacks the page passed. Main thread only.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/app.h"

typedef struct _GDBusConnection GDBusConnection;  // NOLINT(bugprone-reserved-identifier): GLib's struct tag
typedef struct _GtkWindow GtkWindow;  // NOLINT(bugprone-reserved-identifier): GTK's struct tag, no GTK include

namespace kelvanor::platform::devices {

class DeviceChooser;

struct DeviceSettings {
  std::vector<std::string> auto_choices;        // test builds: rows the choosers pick by themselves
  std::vector<std::string> extra_serial_ports;  // test builds: pseudo-terminals offered as ports
  std::string bluez_bus_address;                // test builds: a private bus instead of the system bus
};

// The page's failures are "<DOMException name>: <message>"; the stand-in rethrows them as such.
CommandResult dom_failure(const char* name, const std::string& message);

// Does a BlueZ Device1 (its properties as JSON) match one of the page's requestDevice filters,
// each a set of conditions (name, namePrefix, services) that must all hold?
bool device_matches_filters(const Json& device, const Json& filters, bool accept_all);
// A GattCharacteristic1's Flags as Web Bluetooth's characteristic properties.
Json characteristic_properties(const Json& flags);

// The Linux serial ports chosen by the user, opened with termios and read on the main loop.
class SerialHost {
 public:
  SerialHost(App& app, const DeviceSettings& settings) : app_(app), settings_(settings) {}
  void invoke(const std::string& operation, Invocation invocation, GtkWindow* parent);
  // The page went away: every port closes and every choice is forgotten.
  void reset();

 private:
  struct Port {  // NOLINT(bugprone-exception-escape): implicit members, noexcept as its members'
    std::string path;
    Json info;
    int fd = -1;
    guint watch = 0;
    Json on_event;
  };
  void request_port(const Invocation& invocation, GtkWindow* parent);
  void close_port(Port& port);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer data);

  App& app_;
  const DeviceSettings& settings_;
  std::map<std::string, Port> ports_;  // by the id the page holds
  DeviceChooser* chooser_ = nullptr;
  int next_id_ = 1;
};

// BlueZ over D-Bus: discovery with a chooser, connection, GATT services and notifications.
class BluetoothHost {
 public:
  BluetoothHost(App& app, const DeviceSettings& settings);
  ~BluetoothHost();
  void invoke(const std::string& operation, const Invocation& invocation, GtkWindow* parent);
  void reset();

 private:
  struct Device {  // NOLINT(bugprone-exception-escape): implicit members, noexcept as its members'
    std::string path;
    std::set<std::string> allowed_services;
    std::set<std::string> characteristics;  // object paths the page was given
    std::set<std::string> notifying;
    Json on_event;
    bool connected = false;
  };
  struct Request;
  struct PendingConnect {
    int serial = 0;
    std::string id;
    Reply reply;
    guint timeout = 0;
  };

  GDBusConnection* bus();
  void request_device(const Invocation& invocation, GtkWindow* parent);
  void offer(const std::string& path, const Json& device);
  void connect(const std::string& id, const Reply& reply);
  void finish_connect(const std::string& path, bool ok, const std::string& error);
  void services(const std::string& id, const Reply& reply);
  void on_properties_changed(const std::string& path, const std::string& iface, GVariant* changed);
  void on_interfaces_added(const std::string& path, GVariant* interfaces);
  void device_gone(const std::string& path);
  void emit(const Device& device, const Json& payload);

  App& app_;
  const DeviceSettings& settings_;
  GDBusConnection* bus_ = nullptr;
  std::map<std::string, Device> devices_;  // by the id the page holds
  std::map<std::string, Json> known_;      // Device1 properties seen on the bus, by object path
  std::unique_ptr<Request> request_;
  std::vector<PendingConnect> connects_;
  int next_id_ = 1;
};

class DeviceHost {
 public:
  DeviceHost(App& app, DeviceSettings settings)
      : settings_(std::move(settings)), serial_(app, settings_), bluetooth_(app, settings_) {}
  // `link` is "bluetooth" or "serial"; the caller has admitted the command.
  void invoke(const std::string& link, const std::string& operation, Invocation invocation, GtkWindow* parent);
  void reset();

 private:
  DeviceSettings settings_;
  SerialHost serial_;
  BluetoothHost bluetooth_;
};

}  // namespace kelvanor::platform::devices
