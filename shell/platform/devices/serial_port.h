#pragma once
// The machine's serial ports as the page's serial stand-in sees them: listing,
// opening with termios and the modem lines. Plain POSIX, no GTK.

#include <termios.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvanor::platform::devices {

// The Serial Port Profile: an RFCOMM port is a Bluetooth serial port of this class.
inline constexpr const char* kSerialPortProfile = "00001101-0000-1000-8000-00805f9b34fb";

struct SerialPortEntry {
  std::string path;
  nlohmann::json info = nlohmann::json::object();  // what getInfo() answers for the port
};

// Serial and RFCOMM ports under dev_dir (/dev): ttyS* that have a driver, ttyUSB*, ttyACM* and
// rfcomm*, sorted by path, then the extra paths (the tests' pseudo-terminals) that exist.
std::vector<SerialPortEntry> list_serial_ports(const std::vector<std::string>& extra_paths,
                                               const std::string& dev_dir = "/dev",
                                               const std::string& sys_dir = "/sys/class/tty");

// A requestPort filter as the page gives it: USB ids or a Bluetooth service class.
bool port_matches_filters(const SerialPortEntry& port, const nlohmann::json& filters);

struct SerialSettings {
  long baud_rate = 9600;
  int data_bits = 8;
  int stop_bits = 1;
  std::string parity = "none";        // "none", "even", "odd"
  std::string flow_control = "none";  // "none", "hardware"
};

// The settings from open()'s options, or the TypeError text the page gets for bad ones.
std::optional<std::string> read_serial_settings(const nlohmann::json& options, SerialSettings& settings);

// The raw terminal settings for these: what apply_serial_settings sets on the port.
bool serial_termios(const SerialSettings& settings, termios& tio, std::string& error);

// Opens the port for reading and writing without making it the controlling terminal,
// non-blocking, raw, at these settings. Returns the descriptor, or -1 with the error text.
int open_serial_port(const std::string& path, const SerialSettings& settings, std::string& error);
bool apply_serial_settings(int fd, const SerialSettings& settings, std::string& error);

// Raises or lowers DTR and RTS (an unset one stays). A port without modem lines (a
// pseudo-terminal) has nothing to set, which is not a failure.
bool set_modem_signals(int fd, std::optional<bool> dtr, std::optional<bool> rts, std::string& error);

}  // namespace kelvanor::platform::devices
