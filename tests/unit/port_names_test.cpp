// Port names, the per-user port directory and the texts of failed opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "link/link.h"
#include "platform/serial_handle.h"
#include "portlib/net_port.h"
#include "portlib/portlib.h"
#include "temp_runtime_dir.h"

namespace {

class PortDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PortDirectory() follows this temporary runtime directory, and EnsurePortDirectory must
    // create it before Publish can add links.
    ASSERT_FALSE(runtimeDir.path().empty());
    std::string error;
    ASSERT_TRUE(EnsurePortDirectory(&error)) << error;
  }
  void Publish(const std::string& name, const std::string& target) {
    // Publishing a port is a symlink of that name in the port directory; a failed ASSERT ends only
    // this helper, not the test.
    ASSERT_EQ(symlink(target.c_str(), (PortDirectory() + "/" + name).c_str()), 0);
  }
  static bool Listed(const std::string& name) {
    const auto& ports = fGetComPorts();
    return std::find(ports.begin(), ports.end(), name) != ports.end();
  }
  TempRuntimeDir runtimeDir;
  // Declared after runtimeDir, so it binds to a member already constructed.
  const std::string& runtime = runtimeDir.path();
};

TEST_F(PortDirectoryTest, NamesResolve) {
  EXPECT_EQ(PortDirectory(), runtime + "/r740tm/ports");
  Publish("sim-rs485", "/dev/null");
  // Absolute paths stay as they are, a published name resolves to its link, COMn maps to
  // /dev/ttyS(n-1) in either case, and anything else, COMX included, is put under /dev/.
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/pts/7", "/dev/pts/7"}, {"sim-rs485", PortDirectory() + "/sim-rs485"},
      {"COM1", "/dev/ttyS0"},       {"COM12", "/dev/ttyS11"},
      {"com3", "/dev/ttyS2"},       {"ttyUSB0", "/dev/ttyUSB0"},
      {"COMX", "/dev/COMX"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePortName(c.first), c.second) << c.first;
}

TEST_F(PortDirectoryTest, PublishedPortsAreListedAfterTheDevices) {
  Publish("b-port", "/dev/null");
  Publish("a-port", "/dev/null");
  // A link whose target is missing is not listed; published ports come last, sorted by name,
  // though a-port was published after b-port.
  Publish("gone", runtime + "/nothing-here");
  const auto& ports = fGetComPorts();
  ASSERT_GE(ports.size(), 2u);
  EXPECT_EQ(ports[ports.size() - 2], "a-port");
  EXPECT_EQ(ports.back(), "b-port");
  EXPECT_FALSE(Listed("gone"));
  for (const std::string& p : ports) {
    if (p.rfind("/dev/", 0) == 0) {
      EXPECT_EQ(p.find("-port"), std::string::npos);
    }
  }
}

TEST_F(PortDirectoryTest, DirectoryOpenToOthersIsIgnored) {
  Publish("planted", "/dev/null");
  // A directory writable by others is not trusted: its links are neither listed nor resolved, so
  // the name falls back to /dev/planted until 0700 is restored.
  ASSERT_EQ(chmod(PortDirectory().c_str(), 0777), 0);
  EXPECT_FALSE(Listed("planted"));
  EXPECT_EQ(ResolvePortName("planted"), "/dev/planted");
  ASSERT_EQ(chmod(PortDirectory().c_str(), 0700), 0);
  EXPECT_TRUE(Listed("planted"));
}

TEST_F(PortDirectoryTest, FailedOpensNameTheCauseAndThePort) {
  Publish("not-a-tty", "/dev/null");
  struct Case {
    std::string name;
    uint32_t baud;
    uint32_t code;
    std::string text;
  } cases[] = {
      {"ttyR740Missing9", 9600, kPortNotFound,
       "Порт ttyR740Missing9 (/dev/ttyR740Missing9) не найден"},
      {"/dev/r740-none", 9600, kPortNotFound, "Порт /dev/r740-none не найден"},
      {"not-a-tty", 9600, kPortNotSerial, "не является последовательным портом"},
      {"", 9600, kPortNoName, "Порт не задан"},
  };
  for (const Case& c : cases) {
    LinkParams link;
    // The cases cover a missing device by bare name, which must show the resolved /dev path too, a
    // missing absolute path, a link to /dev/null that opens but is not a serial port, and an empty
    // name.
    SetLinkPortName(link, c.name);
    link.baud = c.baud;
    link.parity = 0;
    link.stopBits = 1;
    link.dataBits = 8;
    PortDcb dcb;
    EXPECT_EQ(initComPort(link, dcb, 5, 2, 50, 2, 50), c.code) << c.name;
    // Every failed open leaves the handle at -1 and the message carries both the cause and the
    // name.
    EXPECT_EQ(link.handle, -1) << c.name;
    const std::string text = err_initPort(c.code);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (!c.name.empty()) {
      EXPECT_NE(text.find(c.name), std::string::npos) << text;
    }
  }
}

TEST(CloseHandleTest, LeavesDescriptorsItDidNotOpenAlone) {
  // The descriptor flags of stdin are compared before and after to show CloseHandle did not touch
  // it.
  const int before = fcntl(0, F_GETFD);
  EXPECT_FALSE(CloseHandle(0));  // 0 is "no port" to some callers, and stdin to the process
  EXPECT_FALSE(CloseHandle(-1));
  EXPECT_EQ(fcntl(0, F_GETFD), before);
}

}  // namespace

namespace {

// Network port names: the kind, the host and the port (502 for Modbus TCP when none is given).
TEST(NetPortNames, ParseIntoKindHostAndPort) {
  const struct {
    const char* name;
    NetKind kind;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"tcp://10.0.0.5", NetKind::ModbusTcp, "10.0.0.5", 502},
      {"tcp://gw.local:1502", NetKind::ModbusTcp, "gw.local", 1502},
      {"rtu+tcp://10.0.0.6:4001", NetKind::RtuTcp, "10.0.0.6", 4001},
      {"tcp://[::1]", NetKind::ModbusTcp, "::1", 502},
      {"rtu+tcp://[fe80::1]:4001", NetKind::RtuTcp, "fe80::1", 4001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetAddress a;
    ASSERT_TRUE(ParseNetPortName(c.name, &a));
    EXPECT_TRUE(IsNetPortName(c.name));
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
  // Serial names are none of them, and the port list never shows a network port.
  for (const char* serial : {"/dev/ttyUSB0", "COM3", "sim-rs485", "tcp:/x"}) {
    NetAddress a;
    EXPECT_FALSE(IsNetPortName(serial)) << serial;
    EXPECT_FALSE(ParseNetPortName(serial, &a)) << serial;
  }
  // The port list holds only devices and published links, so no entry may parse as a network name.
  for (const std::string& listed : fGetComPorts()) EXPECT_FALSE(IsNetPortName(listed.c_str()));
}

}  // namespace
