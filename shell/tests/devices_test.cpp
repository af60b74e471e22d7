/*
 * Checks the device support without hardware, from the byte encoding used towards the page to the
 * choice and opening of ports. Bluetooth devices are plain JSON values, a pseudo-terminal takes
 * the place of a serial line, and a temporary tree replaces the device and sysfs folders. The
 * serial tests cover each stage separately: reading the page's options, turning settings into
 * termios flags, opening a port and listing the ports there are.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bytes.h"
#include "platform/devices/device_host.h"
#include "platform/devices/serial_port.h"

namespace kelvanor::platform::devices {
namespace {

namespace fs = std::filesystem;

TEST(DeviceBytes, EveryByteValueSurvivesTheTripToThePage) {
  // Frames are binary: zeros, high bytes and lengths that are not a multiple of three.
  std::string frame;
  // 256 bytes leave a remainder of one when divided by three, so this frame also exercises base64
  // padding.
  for (int i = 0; i < 256; ++i) frame += static_cast<char>(i);
  // The lengths are 256, 1, 2 and 0. The one-byte string needs its explicit length, or the
  // constructor would stop at the zero and make it empty.
  for (const std::string& bytes : {frame, std::string("\0", 1), std::string("\xff\xfe"), std::string()}) {
    const Json payload = encode_bytes(bytes);
    ASSERT_TRUE(payload.contains("__kelvanorBytes"));
    // The payload crosses as JSON text; what comes back out must be the same bytes.
    EXPECT_EQ(decode_bytes(Json::parse(payload.dump())), bytes);
  }
  // Five bytes make eight characters, the last one padding.
  EXPECT_EQ(encode_bytes("%PDF-")["__kelvanorBytes"], "JVBERi0=");
}

// One matching filter is enough for a device to be listed. "name" compares the whole name, so
// "MFT-X1" does not match "MFT-X1 202612", while "namePrefix" would. A device without a name fails
// a prefix filter. With an empty filter list the accept_all flag decides: set, the device is
// listed; clear, it is not.
TEST(BluetoothPicker, ListsOnlyDevicesThatMatchAFilter) {
  const Json x1 = {{"Name", "MFT-X1 202612"},
                   {"Address", "00:1A:7D:DA:71:13"},
                   {"UUIDs", {"88002301-0015-11E2-9E9A-111111111111"}}};
  const Json speaker = {{"Name", "Kitchen Speaker"}, {"Address", "11:22:33:44:55:66"}};
  const Json nameless = {{"Address", "22:33:44:55:66:77"}};
  const Json by_prefix = Json::array({{{"namePrefix", "MFT-X1"}}, {{"namePrefix", "MFT"}}, {{"namePrefix", "Megger"}}});
  struct Case {
    const Json& device;
    Json filters;
    bool accept_all;
    bool listed;
  };
  const Case cases[] = {
      {x1, by_prefix, false, true},
      {speaker, by_prefix, false, false},
      {nameless, by_prefix, false, false},
      {nameless, Json::array(), true, true},
      {speaker, Json::array(), true, true},
      {x1, Json::array({{{"name", "MFT-X1 202612"}}}), false, true},
      {x1, Json::array({{{"name", "MFT-X1"}}}), false, false},
      // Every condition of one filter must hold; service UUIDs compare without regard to case.
      {x1, Json::array({{{"namePrefix", "MFT"}, {"services", {"88002301-0015-11e2-9e9a-111111111111"}}}}), false, true},
      {x1, Json::array({{{"namePrefix", "MFT"}, {"services", {"0000180f-0000-1000-8000-00805f9b34fb"}}}}), false,
       false},
      {x1, Json::array({{{"namePrefix", "Megger"}}, {{"services", {"88002301-0015-11e2-9e9a-111111111111"}}}}), false,
       true},
      {x1, Json::array(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_matches_filters(c.device, c.filters, c.accept_all), c.listed)
        << c.device.dump() << " " << c.filters.dump();
  }
}

// Hyphenated flag names become camel case, as in "write-without-response" to
// "writeWithoutResponse". Flags that were not reported read as false, and a null list is treated
// as having no flags.
TEST(BluetoothPicker, CharacteristicFlagsBecomeProperties) {
  const Json properties = characteristic_properties(Json::array({"notify", "write-without-response"}));
  EXPECT_EQ(properties["notify"], true);
  EXPECT_EQ(properties["writeWithoutResponse"], true);
  EXPECT_EQ(properties["indicate"], false);
  EXPECT_EQ(properties["read"], false);
  EXPECT_EQ(characteristic_properties(Json::array({"indicate"}))["indicate"], true);
  EXPECT_EQ(characteristic_properties(nullptr)["notify"], false);
}

// Owns both ends of a pseudo-terminal and closes them when destroyed. One object has to stay the
// sole owner, since a copy would close the same descriptors again. The path stays empty when
// openpty fails, so a test checks it before use.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST(SerialPort, TermiosCarriesEverySetting) {
  struct Case {
    SerialSettings settings;
    speed_t speed = 0;
    tcflag_t size = 0;
  };
  // The settings are, in order, baud rate, data bits, stop bits, parity and flow control.
  const Case cases[] = {
      {{9600, 8, 1, "none", "none"}, B9600, CS8},
      {{115200, 7, 2, "even", "hardware"}, B115200, CS7},
      {{19200, 8, 1, "odd", "none"}, B19200, CS8},
  };
  for (const auto& c : cases) {
    // Start from a cooked terminal's settings, with every bit the raw port must clear set.
    termios tio{};
    tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    tio.c_iflag = ICRNL | IXON | IXOFF | INLCR;
    tio.c_oflag = OPOST;
    // These bits are the opposite of 8N1 without flow control, so the first case passes only if
    // each of them is actively cleared and CS8 replaces CS7.
    tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    std::string error;
    ASSERT_TRUE(serial_termios(c.settings, tio, error)) << error;
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    // The character size is a field of several bits, not a flag: it has to be masked with CSIZE
    // and compared whole.
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.settings.stop_bits == 2);
    EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.settings.parity != "none");
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.settings.parity == "odd");
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.settings.flow_control == "hardware");
    // CLOCAL makes the port ignore the carrier line, and CREAD enables the receiver; without CREAD
    // no input would arrive.
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF | INLCR), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  }
  termios tio{};
  std::string error;
  // A rate without a matching speed constant is refused, and the message has to name the number.
  EXPECT_FALSE(serial_termios({12345, 8, 1, "none", "none"}, tio, error));
  EXPECT_NE(error.find("12345"), std::string::npos);
}

TEST(SerialPort, OpensAPseudoTerminalRawAt9600And8N1) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  std::string error;
  const int fd = open_serial_port(pty.path, {9600, 8, 1, "none", "none"}, error);
  ASSERT_GE(fd, 0) << error;
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B9600);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8));
  // Raw: the frame's bytes arrive as sent, no echo, no line editing, no CR/LF rewriting.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | INLCR), 0u);
  // Reads on this descriptor return at once when no data is waiting, which is why the loop below
  // polls.
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

  // The length is given because the data holds a zero byte: 19 characters, CR and LF, 7 characters
  // and two binary bytes make 30.
  const std::string sent("[RESULT_VALUE 0.35]\r\n[/BLob]\x00\xff", 30);
  ASSERT_EQ(write(pty.master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::string got;
  char buffer[256];
  // Data may arrive in pieces, so they are collected until the length is reached. A hundred tries
  // with 10 ms pauses limit the wait to about a second.
  for (int tries = 0; tries < 100 && got.size() < sent.size(); ++tries) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n <= 0) usleep(10'000);
  }
  EXPECT_EQ(got, sent);
  // A pseudo-terminal has no modem lines: raising DTR and RTS is nothing to do, not a failure.
  EXPECT_TRUE(set_modem_signals(fd, true, true, error)) << error;
  // Closed here on purpose, so that the next call can show the failure on a dead descriptor.
  // Nothing may open a descriptor in between, or the same number could be reused.
  close(fd);
  EXPECT_FALSE(set_modem_signals(fd, true, true, error));

  EXPECT_LT(open_serial_port("/nonexistent/tty", {}, error), 0);
  // A plain file is not a port.
  const auto file = fs::temp_directory_path() / ("kelvanor-not-a-tty-" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  EXPECT_LT(open_serial_port(file.string(), {}, error), 0);
  fs::remove(file);
}

TEST(SerialPort, ReadsOptionsAsThePageSendsThem) {
  SerialSettings settings;
  // An empty result means the options were accepted; a value is the reason for refusing them.
  EXPECT_EQ(read_serial_settings(
                {{"baudRate", 9600}, {"dataBits", 8}, {"stopBits", 1}, {"parity", "none"}, {"flowControl", "none"}},
                settings),
            std::nullopt);
  EXPECT_EQ(settings.baud_rate, 9600);
  // Refused are a zero rate, a rate sent as text, no rate at all, and unsupported data bits, stop
  // bits, parity or flow control.
  for (const Json& bad :
       {Json{{"baudRate", 0}}, Json{{"baudRate", "9600"}}, Json::object(), Json{{"baudRate", 9600}, {"dataBits", 5}},
        Json{{"baudRate", 9600}, {"stopBits", 3}}, Json{{"baudRate", 9600}, {"parity", "mark"}},
        Json{{"baudRate", 9600}, {"flowControl", "xon"}}}) {
    EXPECT_TRUE(read_serial_settings(bad, settings).has_value()) << bad.dump();
  }
}

// Builds a small device folder and sysfs tree, then compares the listed ports, their ids and the
// filters. The scan yields "rfcomm0", "ttyACM0", "ttyS1" and "ttyUSB0"; "tty0" and "ttyprintk" are
// left out despite their similar names.
TEST(SerialPort, ListsSerialAndRfcommPortsThenTheExtraOnes) {
  const auto root = fs::temp_directory_path() / ("kelvanor-ports-" + std::to_string(getpid()));
  const auto dev = root / "dev", sys = root / "sys";
  for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "rfcomm0", "tty0", "null", "ttyprintk"}) {
    fs::create_directories(dev);
    std::ofstream(dev / name) << "";
  }
  // ttyS1 has a driver behind it; ttyS0 is one of the empty nodes every machine has.
  fs::create_directories(sys / "ttyS1" / "device" / "driver");
  // ttyUSB0's USB ids live on a parent of its tty device.
  fs::create_directories(sys / "usb" / "1-1" / "1-1:1.0" / "ttyUSB0");
  // The id files hold hexadecimal text with a newline, so "0403" must be read as 0x0403, which is
  // 1027, and not as decimal 403.
  std::ofstream(sys / "usb" / "1-1" / "idVendor") << "0403\n";
  std::ofstream(sys / "usb" / "1-1" / "idProduct") << "6001\n";
  fs::create_directories(sys / "ttyUSB0");
  // The link's target lies two levels below the folder with the id files, so finding them means
  // following the link and then climbing.
  fs::create_directory_symlink(sys / "usb" / "1-1" / "1-1:1.0" / "ttyUSB0", sys / "ttyUSB0" / "device");
  const auto extra = (dev / "ttyUSB0").string();

  // Of the three extra paths, the missing one is dropped, "null" is added at the end although the
  // scan skips it, and "ttyUSB0" is not listed twice.
  const auto ports =
      list_serial_ports({(root / "missing").string(), (dev / "null").string(), extra}, dev.string(), sys.string());
  std::vector<std::string> paths;
  paths.reserve(ports.size());
  for (const auto& port : ports) paths.push_back(fs::path(port.path).filename().string());
  EXPECT_EQ(paths, (std::vector<std::string>{"rfcomm0", "ttyACM0", "ttyS1", "ttyUSB0", "null"}));
  EXPECT_EQ(ports[0].info, (Json{{"bluetoothServiceClassId", kSerialPortProfile}}));
  EXPECT_EQ(ports[3].info, (Json{{"usbVendorId", 0x0403}, {"usbProductId", 0x6001}}));

  // An empty filter list accepts a port here, unlike the Bluetooth picker, which also needs
  // accept_all.
  EXPECT_TRUE(port_matches_filters(ports[1], Json::array()));
  EXPECT_TRUE(port_matches_filters(ports[0], Json::array({{{"bluetoothServiceClassId", kSerialPortProfile}}})));
  EXPECT_FALSE(port_matches_filters(ports[1], Json::array({{{"bluetoothServiceClassId", kSerialPortProfile}}})));
  EXPECT_TRUE(port_matches_filters(ports[3], Json::array({{{"usbVendorId", 0x0403}}})));
  // The vendor matches but the product does not, and conditions in one filter must hold together.
  EXPECT_FALSE(port_matches_filters(ports[3], Json::array({{{"usbVendorId", 0x0403}, {"usbProductId", 1}}})));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kelvanor::platform::devices
