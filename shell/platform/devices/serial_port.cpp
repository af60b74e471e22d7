/*
 * Finds the machine's serial ports, checks the page's options and turns them into an open,
 * configured descriptor. Listing reads the device folder and looks up USB ids in sysfs, and the
 * filter test then compares those ids with what the page asked for. For opening,
 * read_serial_settings must first validate the options; open_serial_port then opens the path, and
 * apply_serial_settings has serial_termios edit the port's current termios before writing it back.
 * The functions share no state: failures come back as text, and the caller owns the returned
 * descriptor.
 */
#include "platform/devices/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kelvanor::platform::devices {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Reads the first word of the file as hexadecimal, so a file holding "0403" gives 1027. A missing,
// empty or unparsable file gives nullopt rather than an exception.
std::optional<int> read_hex_file(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  try {
    return std::stoi(text, nullptr, 16);
  } catch (...) {
    return std::nullopt;
  }
}

// A USB port's vendor and product ids, from the first parent of its tty device that has them.
Json port_info(const std::string& name, const std::string& sys_dir) {
  if (starts_with(name, "rfcomm")) return {{"bluetoothServiceClassId", kSerialPortProfile}};
  std::error_code error;
  // The "device" entry is a symbolic link. Resolving it first makes parent_path climb the real
  // device tree instead of the folder the link sits in.
  fs::path device = fs::canonical(fs::path(sys_dir) / name / "device", error);
  if (error) return Json::object();
  // The ids sit on the USB device, above the interface and the tty. From .../1-2/1-2:1.0/ttyUSB0
  // the third step reaches 1-2, which has them. The climb stops after six folders or at the root.
  for (int depth = 0; depth < 6 && !device.empty() && device != device.root_path(); ++depth) {
    auto vendor = read_hex_file(device / "idVendor");
    auto product = read_hex_file(device / "idProduct");
    if (vendor && product) return {{"usbVendorId", *vendor}, {"usbProductId", *product}};
    device = device.parent_path();
  }
  return Json::object();
}

// The B constants are codes that need not equal the rate, so each rate is mapped by hand. B0
// stands for "not in the table", which serial_termios turns into an error.
speed_t speed_of(long baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    default: return B0;
  }
}

}  // namespace

std::vector<SerialPortEntry> list_serial_ports(const std::vector<std::string>& extra_paths, const std::string& dev_dir,
                                               const std::string& sys_dir) {
  std::vector<SerialPortEntry> ports;
  std::error_code error;
  // If the folder cannot be read, the error overload yields an empty range, and the result is just
  // the extra paths.
  for (const auto& entry : fs::directory_iterator(dev_dir, error)) {
    const std::string name = entry.path().filename().string();
    const bool wanted = starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") || starts_with(name, "rfcomm") ||
                        starts_with(name, "ttyS");
    if (!wanted) continue;
    // Every machine has ttyS0..ttyS31 nodes; only those with a driver behind them are ports.
    if (starts_with(name, "ttyS") && !fs::exists(fs::path(sys_dir) / name / "device" / "driver", error)) continue;
    ports.push_back({entry.path().string(), port_info(name, sys_dir)});
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  for (const auto& path : extra_paths) {
    if (path.empty() || !fs::exists(path, error)) continue;
    // Extra paths keep the caller's order after the sorted ones. One that was already found is not
    // listed twice, compared as plain text.
    if (std::none_of(ports.begin(), ports.end(), [&](const auto& p) { return p.path == path; })) {
      ports.push_back({path, Json::object()});
    }
  }
  return ports;
}

bool port_matches_filters(const SerialPortEntry& port, const Json& filters) {
  // No filters means every port is offered. Otherwise one matching filter is enough, but within a
  // filter each of the three known keys it names must match: {vendor 1027, product 24577} rejects
  // a port with vendor 1027 and another product. An empty object matches any port.
  if (!filters.is_array() || filters.empty()) return true;
  for (const auto& filter : filters) {
    if (!filter.is_object()) continue;
    bool match = true;
    for (const char* key : {"usbVendorId", "usbProductId", "bluetoothServiceClassId"}) {
      if (filter.contains(key) && (!port.info.contains(key) || port.info[key] != filter[key])) match = false;
    }
    if (match) return true;
  }
  return false;
}

std::optional<std::string> read_serial_settings(const Json& options, SerialSettings& settings) {
  if (!options.is_object()) return "Failed to execute 'open' on 'SerialPort': the options are not an object.";
  // Indexing a const JSON object with a missing key is undefined, hence the contains test. A
  // missing rate becomes null and fails the integer check below, as does 9600.5.
  const Json& baud = options.contains("baudRate") ? options["baudRate"] : Json();
  // This is only a range check. A rate such as 250000 passes here and is refused later, when
  // serial_termios finds no constant for it.
  if (!baud.is_number_integer() || baud.get<long long>() <= 0 || baud.get<long long>() > 4000000) {
    return "Requested baud rate must be greater than zero.";
  }
  settings.baud_rate = static_cast<long>(baud.get<long long>());
  // The fields are filled in before they are checked, so after an error the settings may hold
  // rejected values and must not be used.
  settings.data_bits = options.value("dataBits", 8);
  settings.stop_bits = options.value("stopBits", 1);
  settings.parity = options.value("parity", std::string("none"));
  settings.flow_control = options.value("flowControl", std::string("none"));
  if (settings.data_bits != 7 && settings.data_bits != 8) return "Requested number of data bits must be 7 or 8.";
  if (settings.stop_bits != 1 && settings.stop_bits != 2) return "Requested number of stop bits must be 1 or 2.";
  if (settings.parity != "none" && settings.parity != "even" && settings.parity != "odd") {
    return "The provided value '" + settings.parity + "' is not a valid enum value of type ParityType.";
  }
  if (settings.flow_control != "none" && settings.flow_control != "hardware") {
    return "The provided value '" + settings.flow_control + "' is not a valid enum value of type FlowControlType.";
  }
  return std::nullopt;
}

bool serial_termios(const SerialSettings& settings, termios& tio, std::string& error) {
  const speed_t speed = speed_of(settings.baud_rate);
  if (speed == B0) {
    error = "the baud rate " + std::to_string(settings.baud_rate) + " is not supported";
    return false;
  }
  // The raw mode comes first because it sets the character size and clears parity itself; done
  // later, it would undo the choices below. CSIZE is a mask, so it is cleared before CS7 or CS8
  // goes in. Seven bits with even parity ends as CS7 and PARENB, and odd adds PARODD.
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  // CLOCAL ignores the carrier line, so a device that never raises it still works. CREAD turns the
  // receiver on.
  tio.c_cflag |= CLOCAL | CREAD | (settings.data_bits == 7 ? CS7 : CS8);
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  if (settings.parity != "none") tio.c_cflag |= PARENB;
  if (settings.parity == "odd") tio.c_cflag |= PARODD;
  if (settings.flow_control == "hardware") tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With a minimum of 0, a read on an empty port may return 0, which the reader in serial_host.cpp
  // takes for the end of the device. A minimum of 1 makes an empty non-blocking read fail with
  // EAGAIN instead.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  return true;
}

bool apply_serial_settings(int fd, const SerialSettings& settings, std::string& error) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    error = std::string("cannot read the port's settings: ") + std::strerror(errno);
    return false;
  }
  if (!serial_termios(settings, tio, error)) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    error = std::string("cannot apply the port's settings: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int open_serial_port(const std::string& path, const SerialSettings& settings, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a carrier and lets the host's read loop end when
  // the port is drained. O_CLOEXEC keeps the descriptor out of programs the shell starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "Failed to open serial port: " + std::string(std::strerror(errno));
    return -1;
  }
  // Extra paths are listed merely because they exist, so one may be an ordinary file, which has no
  // terminal settings.
  if (!isatty(fd)) {
    ::close(fd);
    error = "Failed to open serial port: not a terminal device";
    return -1;
  }
  if (!apply_serial_settings(fd, settings, error)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool set_modem_signals(int fd, std::optional<bool> dtr, std::optional<bool> rts, std::string& error) {
  // The request is split into two masks: DTR true with RTS false gives raise = DTR and lower =
  // RTS. A line that was not given is in neither.
  int raise = 0, lower = 0;
  if (dtr) (*dtr ? raise : lower) |= TIOCM_DTR;
  if (rts) (*rts ? raise : lower) |= TIOCM_RTS;
  // TIOCMBIS and TIOCMBIC change only the bits passed to them, so other modem lines keep their
  // state. Raising comes first; if lowering then fails, the raised line stays raised.
  for (auto [request, bits] : {std::pair{TIOCMBIS, raise}, std::pair{TIOCMBIC, lower}}) {
    if (bits == 0) continue;
    if (ioctl(fd, request, &bits) == 0) continue;
    if (errno == ENOTTY || errno == EINVAL) return true;  // no modem lines on this port
    error = std::string("Failed to set control signals: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kelvanor::platform::devices
