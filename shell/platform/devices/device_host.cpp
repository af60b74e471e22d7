/*
 * Routes each device command by its link to the serial or the Bluetooth host, resets both
 * together, and builds their failure text.
 */
#include "platform/devices/device_host.h"

namespace kelvanor::platform::devices {

CommandResult dom_failure(const char* name, const std::string& message) {
  return CommandResult::failure(std::string(name) + ": " + message);
}

void DeviceHost::invoke(const std::string& link, const std::string& operation, Invocation invocation,
                        GtkWindow* parent) {
  // Only the exact text "serial" is tested; any other link falls through to Bluetooth.
  if (link == "serial") return serial_.invoke(operation, std::move(invocation), parent);
  bluetooth_.invoke(operation, invocation, parent);
}

void DeviceHost::reset() {
  serial_.reset();
  bluetooth_.reset();
}

}  // namespace kelvanor::platform::devices
