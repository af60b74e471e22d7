// The serial stand-in's native side: a chooser of the machine's ports, termios, and the
// port's bytes read on the main loop and sent to the page as they arrive.
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "platform/bytes.h"
#include "platform/devices/chooser.h"
#include "platform/devices/device_host.h"
#include "platform/devices/serial_port.h"

namespace kelvanor::platform::devices {

namespace {

// The watch carries the port's id, not a pointer to its Port, so on_readable looks the port up
// again each time it runs and stops when the map no longer has it.
struct Watched {
  SerialHost* host;
  std::string id;
};

}  // namespace

void SerialHost::invoke(const std::string& operation, Invocation invocation, GtkWindow* parent) {
  const Reply reply = invocation.reply;
  // Choosing a port is the one operation that comes without a port id, so it is taken before the
  // lookup below.
  if (operation == "request_port") return request_port(invocation, parent);
  const std::string id = invocation.args.value("id", "");
  // Entries get into ports_ only through request_port, and reset clears them without setting
  // next_id_ back. An id from before a reset is therefore not found here, and it is not handed out
  // again for a different port.
  auto it = ports_.find(id);
  if (it == ports_.end()) return reply(dom_failure("NotFoundError", "The port is not one the user chose."));
  Port& port = it->second;
  if (operation == "open") {
    // A second open would overwrite fd and watch, and the first descriptor could then no longer be
    // closed.
    if (port.fd >= 0) return reply(dom_failure("InvalidStateError", "The port is already open."));
    SerialSettings settings;
    if (auto error = read_serial_settings(invocation.args, settings)) return reply(dom_failure("TypeError", *error));
    std::string error;
    const int fd = open_serial_port(port.path, settings, error);
    if (fd < 0) {
      std::cerr << "[Serial] " << port.path << ": " << error << std::endl;
      return reply(dom_failure("NetworkError", "Failed to open serial port."));
    }
    port.fd = fd;
    port.on_event = invocation.args.value("onEvent", Json());
    // The source takes ownership of the Watched. GLib runs the deleter when the source goes,
    // whether on_readable returned G_SOURCE_REMOVE or close_port removed it, so neither place
    // frees it.
    port.watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    on_readable, new Watched{this, id},
                                    [](gpointer data) { delete static_cast<Watched*>(data); });
    return reply(CommandResult::success());
  }
  if (operation == "set_signals") {
    if (port.fd < 0) return reply(dom_failure("InvalidStateError", "The port is closed."));
    // A missing or non-boolean key gives nullopt, which leaves that line as it is:
    // {"dataTerminalReady": true} raises DTR and does not touch RTS.
    auto flag = [&](const char* key) -> std::optional<bool> {
      if (!invocation.args.contains(key) || !invocation.args[key].is_boolean()) return std::nullopt;
      return invocation.args[key].get<bool>();
    };
    std::string error;
    if (!set_modem_signals(port.fd, flag("dataTerminalReady"), flag("requestToSend"), error)) {
      return reply(dom_failure("NetworkError", error));
    }
    return reply(CommandResult::success());
  }
  if (operation == "close") {
    // The entry stays in ports_, so the page can open the same id again. Closing a port that is
    // already closed succeeds too.
    close_port(port);
    return reply(CommandResult::success());
  }
  reply(CommandResult::failure("Command device:serial|" + operation + " not found"));
}

void SerialHost::request_port(const Invocation& invocation, GtkWindow* parent) {
  if (chooser_ != nullptr) {
    return invocation.reply(dom_failure("InvalidStateError", "A port chooser is already open."));
  }
  const Json filters = invocation.args.value("filters", Json::array());
  std::vector<SerialPortEntry> offered;
  for (auto& port : list_serial_ports(settings_.extra_serial_ports)) {
    if (port_matches_filters(port, filters)) offered.push_back(std::move(port));
  }
  const Reply reply = invocation.reply;
  // The callback outlives this call, so it holds its own copies of the reply and the offered list.
  // It has to run after this function returns: an earlier call would clear chooser_ before the
  // assignment sets it and before the rows below are added.
  chooser_ = DeviceChooser::open(parent, "Choose a serial port", offered.empty() ? "No serial ports were found." : "",
                                 settings_.auto_choices, [this, reply, offered](std::optional<std::string> chosen) {
                                   chooser_ = nullptr;
                                   if (!chosen) {
                                     return reply(dom_failure("NotFoundError", "No port selected by the user."));
                                   }
                                   for (const auto& entry : offered) {
                                     if (entry.path != *chosen) continue;
                                     // The same port chosen again is the same port object in the page.
                                     for (const auto& [id, port] : ports_) {
                                       // A port is recognised by its path. If /dev/ttyUSB0 was
                                       // first handed out as serial-3, choosing it again answers
                                       // serial-3 with the info stored then, whether it is open or
                                       // closed.
                                       if (port.path == entry.path) {
                                         return reply(CommandResult::success({{"id", id}, {"info", port.info}}));
                                       }
                                     }
                                     const std::string id = "serial-" + std::to_string(next_id_++);
                                     // The new port starts closed: descriptor -1, no watch, and no
                                     // event callback until open supplies one.
                                     ports_[id] = Port{entry.path, entry.info, -1, 0, Json()};
                                     return reply(CommandResult::success({{"id", id}, {"info", entry.info}}));
                                   }
                                   reply(dom_failure("NotFoundError", "No port selected by the user."));
                                 });
  for (const auto& entry : offered) {
    std::string label = entry.path;
    if (entry.info.contains("bluetoothServiceClassId")) label += " (Bluetooth serial)";
    if (entry.info.contains("usbVendorId")) label += " (USB serial)";
    chooser_->add(entry.path, label);
  }
}

gboolean SerialHost::on_readable(gint fd, GIOCondition condition, gpointer data) {
  auto* watched = static_cast<Watched*>(data);
  SerialHost* host = watched->host;
  auto it = host->ports_.find(watched->id);
  if (it == host->ports_.end()) return G_SOURCE_REMOVE;
  Port& port = it->second;
  char buffer[4096];
  for (;;) {
    // The descriptor is non-blocking, so the loop reads until nothing is left, and each chunk
    // becomes its own event. 10000 waiting bytes may go out as 4096, 4096 and 1808.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      host->app_.emit_callback(port.on_event,
                               {{"event", "data"}, {"bytes", encode_bytes({buffer, static_cast<std::size_t>(n)})}});
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An empty queue normally ends this round and keeps the watch. With a hang-up or error flagged
    // it falls through instead, so bytes still queued reach the page before the "lost" event does.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (condition & (G_IO_HUP | G_IO_ERR)) == 0) {
      return G_SOURCE_CONTINUE;
    }
    break;
  }
  // End of file, a read error or a hang-up: the device is lost (the tester closed the link).
  host->app_.emit_callback(port.on_event, {{"event", "lost"}});
  port.watch = 0;  // this source ends with the return below
  ::close(port.fd);
  // With -1 here the port counts as closed, and the page may open it again under the same id.
  port.fd = -1;
  return G_SOURCE_REMOVE;
}

void SerialHost::close_port(Port& port) {
  // The watch goes before the descriptor is closed. Otherwise the main loop could poll a closed
  // number, or one the system has since given to another file. Both fields are reset, so a second
  // call does nothing.
  if (port.watch != 0) g_source_remove(port.watch);
  port.watch = 0;
  if (port.fd >= 0) ::close(port.fd);
  port.fd = -1;
}

void SerialHost::reset() {
  if (chooser_ != nullptr) chooser_->cancel();
  // Ports are closed before the map is cleared, because the map holds the record of their
  // descriptors and watches.
  for (auto& [id, port] : ports_) close_port(port);
  ports_.clear();
}

}  // namespace kelvanor::platform::devices
