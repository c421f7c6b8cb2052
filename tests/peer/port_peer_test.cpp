// Opening, locking, publishing and closing a real pseudo-terminal; the monitor's reads.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "master_fixture.h"

namespace {

using PortOnPty = MasterOnPty;

// A name with no device behind it makes OpenLink return kPortNotFound and leave the handle at -1;
// the message carries both the bare name and its /dev path.
TEST_F(PortOnPty, MissingPortNamesThePort) {
  SetLinkPortName(conn.MainLink, "r740-absent");
  EXPECT_EQ(conn.OpenLink(), uint32_t{kPortNotFound});
  EXPECT_EQ(conn.MainLink.handle, -1);
  EXPECT_EQ(std::string(err_initPort(kPortNotFound)),
            "Порт r740-absent (/dev/r740-absent) не найден");
}

// The monitor link opens the same slave path directly through initComPort, so the main link's
// OpenLink is refused as busy; once that handle is closed, the same open succeeds, showing the
// refusal came from the other holder and not from state left behind.
TEST_F(PortOnPty, PortHeldByAnotherOpenIsBusy) {
  SetLinkPortName(conn.MonitorLink, peer.slavePath());
  conn.MonitorLink.baud = 9600;
  conn.MonitorLink.parity = 0;
  conn.MonitorLink.stopBits = 1;
  conn.MonitorLink.dataBits = 8;
  ASSERT_EQ(initComPort(conn.MonitorLink, conn.MonitorLink.dcb, 5, 2, 35, 2, 35), 0u);
  EXPECT_EQ(conn.OpenLink(), uint32_t{kPortBusy});
  EXPECT_EQ(std::string(err_initPort(kPortBusy)),
            "Порт " + peer.slavePath() + " занят другой программой");
  EXPECT_TRUE(CloseHandle(conn.MonitorLink.handle));
  conn.MonitorLink.handle = -1;
  EXPECT_EQ(conn.OpenLink(), 0u);
}

// A second open while the link still holds its port (a timer running inside a modal box)
// must not leak the first descriptor behind a new one.
TEST_F(PortOnPty, OpenOverAnOpenLinkIsRefused) {
  // Gives the libmodbus peer a holding-register value to answer the probe of address 1 with.
  peer.registers()->tab_registers[2048] = 1;
  peer.ServeModbus();
  Open();
  const intptr_t first = conn.MainLink.handle;
  // The refusal must leave the first descriptor in place rather than replace it, which the
  // unchanged handle and the working probe below confirm.
  EXPECT_EQ(conn.OpenLink(), uint32_t{kPortAlreadyOpen});
  EXPECT_EQ(conn.MainLink.handle, first);
  EXPECT_EQ(std::string(err_initPort(kPortAlreadyOpen)),
            "Порт " + peer.slavePath() + " уже открыт: предыдущий обмен не завершён");
  EXPECT_EQ(conn.ProbeAddress(1), 0);  // the first opening still works
  // After a proper close the link opens again, so the refusal left nothing stuck.
  conn.CloseLink();
  EXPECT_EQ(conn.OpenLink(), 0u);
}

// Each row is a setting the driver rejects, the code OpenLink must return for it, and a fragment
// its message must contain; the speed row also checks that the rejected number appears.
TEST_F(PortOnPty, SettingsTheDriverRefusesAreReported) {
  const struct {
    uint32_t baud;
    uint8_t parity, stopBits;
    uint32_t code;
    const char* text;
  } cases[] = {
      {1200, 0, 1, kPortBadBaud, "Скорость 1200 не поддерживается"},
      {9600, 3, 1, kPortBadParity, "не поддерживается"},
      {9600, 0, 3, kPortBadStopBits, "не поддерживается"},
  };
  for (const auto& c : cases) {
    conn.MainLink.baud = c.baud;
    conn.MainLink.parity = c.parity;
    conn.MainLink.stopBits = c.stopBits;
    EXPECT_EQ(conn.OpenLink(), c.code);
    const std::string text = err_initPort(c.code);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // The message must also name the port, although err_initPort receives only the code.
    EXPECT_NE(text.find(peer.slavePath()), std::string::npos) << text;
  }
  // A refused open leaves the port free.
  conn.MainLink.baud = 9600;
  conn.MainLink.parity = 0;
  conn.MainLink.stopBits = 1;
  EXPECT_EQ(conn.OpenLink(), 0u);
}

// A symlink named sim-rs485 in the port directory, pointing at the slave, must show up in
// fGetComPorts, and the bare name must then open the port through that link.
TEST_F(PortOnPty, PublishedNameOpensThePort) {
  std::string error;
  ASSERT_TRUE(EnsurePortDirectory(&error)) << error;
  const std::string entry = PortDirectory() + "/sim-rs485";
  ASSERT_EQ(symlink(peer.slavePath().c_str(), entry.c_str()), 0);
  const auto& ports = fGetComPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), "sim-rs485"), ports.end());

  peer.registers()->tab_registers[2048] = 1;
  peer.ServeModbus();
  SetLinkPortName(conn.MainLink, "sim-rs485");
  Open();
  EXPECT_EQ(conn.ProbeAddress(1), 0);
}

TEST_F(PortOnPty, OpenLinkUsesTheTimeoutsAsTheyStand) {
  // An 8-byte calculation gives an RTTC unlike the 32-byte one computed below, so the comparison
  // tells which set the handle got.
  ComputeTimeouts(3, 8, conn.MainLink.timeouts);  // what a search leaves behind
  const PortTimeouts probe = conn.MainLink.timeouts;
  Open();
  PortTimeouts kept;
  ASSERT_TRUE(HandleTimeouts(conn.MainLink.handle, kept));
  // Compared byte for byte, so OpenLink must apply the stored time-outs unchanged and not
  // recompute them.
  EXPECT_EQ(std::memcmp(&kept, &probe, sizeof kept), 0);
  PortTimeouts full;
  ComputeTimeouts(3, 32, full);
  EXPECT_NE(kept.RTTC, full.RTTC);
}

TEST_F(PortOnPty, ClosingRestoresTheLineSettings) {
  // A second descriptor on the slave watches the line settings from outside; 19200 is set first so
  // the open's 9600 and the restore are both visible.
  const int other = open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios before;
  ASSERT_EQ(tcgetattr(other, &before), 0);
  cfsetospeed(&before, B19200);
  cfsetispeed(&before, B19200);
  ASSERT_EQ(tcsetattr(other, TCSANOW, &before), 0);

  Open();  // 9600
  termios during;
  tcgetattr(other, &during);
  EXPECT_EQ(cfgetospeed(&during), speed_t{B9600});
  conn.CloseLink();
  EXPECT_EQ(conn.MainLink.handle, -1);
  termios after;
  tcgetattr(other, &after);
  // Closing must put back the speed that was on the line before the open, not leave 9600.
  EXPECT_EQ(cfgetospeed(&after), speed_t{B19200});
  close(other);
}

// The monitor's reads: bounded by the handle's time-outs, failing once the far end is gone.
TEST(MonitorReads, ReadFileAndModemStatusOnAPseudoTerminal) {
  TempRuntimeDir runtime;
  auto peer = std::make_unique<PtyPeer>();
  ASSERT_TRUE(peer->ok());
  LinkParams link;
  SetLinkPortName(link, peer->slavePath());
  link.baud = 9600;
  link.parity = 0;
  link.stopBits = 1;
  link.dataBits = 8;
  PortTimeouts t;
  // Calls vichTimeOuts and initComPort directly, without a Connection, and checks that the handle
  // keeps the RTTC passed in.
  vichTimeOuts(2, 13, t);
  PortDcb dcb;
  ASSERT_EQ(initComPort(link, dcb, t.RIT, t.RTTM, t.RTTC, t.WTTM, t.WTTC), 0u);
  PortTimeouts kept;
  ASSERT_TRUE(HandleTimeouts(link.handle, kept));
  EXPECT_EQ(kept.RTTC, t.RTTC);

  uint32_t status = 0xFFFF;
  EXPECT_TRUE(GetCommModemStatus(link.handle, &status));
  uint8_t buffer[77] = {};
  // Starts at 99 so the zero check proves ReadFile wrote the count.
  uint32_t got = 99;
  EXPECT_TRUE(ReadFile(link.handle, buffer, 13, &got));
  EXPECT_EQ(got, 0u);  // nothing came within the time-out

  std::vector<uint8_t> packet(13);
  for (int i = 0; i < 13; ++i) packet[i] = static_cast<uint8_t>(i + 1);
  // Bytes 1..13 fill the whole 13-byte request; buffer[12] equal to 13 shows the last byte
  // arrived.
  peer->Inject(packet);
  EXPECT_TRUE(ReadFile(link.handle, buffer, 13, &got));
  EXPECT_EQ(got, 13u);
  EXPECT_EQ(buffer[12], 13);

  // Destroying the peer closes its master and kept slave, so the open handle is hung up and both
  // calls must fail while CloseHandle still succeeds.
  peer.reset();  // the far end vanishes
  EXPECT_FALSE(GetCommModemStatus(link.handle, &status));
  EXPECT_FALSE(ReadFile(link.handle, buffer, 13, &got));
  EXPECT_TRUE(CloseHandle(link.handle));

  // A closed handle fails, also once its number belongs to another file.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  const int reused = static_cast<int>(link.handle);
  // Puts /dev/null on the closed handle's number, so the calls must fail even though a live
  // descriptor now has that number.
  ASSERT_EQ(dup2(null, reused), reused);
  EXPECT_FALSE(GetCommModemStatus(link.handle, &status));
  EXPECT_FALSE(ReadFile(link.handle, buffer, 13, &got));
  close(reused);
  close(null);
}

// Windows read time-outs: the interval ends a read once bytes have come and then stop; the
// total bounds a read whose bytes stop short of the request when no interval is set.
TEST(MonitorReads, IntervalAndTotalTimeouts) {
  TempRuntimeDir runtime;
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  LinkParams link;
  SetLinkPortName(link, peer.slavePath());
  link.baud = 9600;
  link.parity = 0;
  link.stopBits = 1;
  link.dataBits = 8;
  PortDcb dcb;
  const std::vector<uint8_t> part = {1, 2, 3, 4, 5};
  uint8_t buffer[77] = {};
  uint32_t got = 0;
  // Elapsed milliseconds since t, as a double.
  const auto Since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };

  // Interval 5 ms with a 60 s total: after the five injected bytes the line goes quiet, so the
  // read returns 5 bytes well before the total.
  ASSERT_EQ(initComPort(link, dcb, 5, 0, 60000, 0, 60000), 0u);
  peer.Inject(part);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadFile(link.handle, buffer, 13, &got));
  EXPECT_EQ(got, 5u);
  EXPECT_LT(Since(start), 30000.0);  // the gap, not the minute
  EXPECT_TRUE(CloseHandle(link.handle));

  // No interval and a 200 ms total: the five bytes stop short of the 13 asked for, so the read
  // waits out the full total; 199 allows a millisecond of clock rounding.
  ASSERT_EQ(initComPort(link, dcb, 0, 0, 200, 0, 200), 0u);
  peer.Inject(part);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadFile(link.handle, buffer, 13, &got));
  EXPECT_EQ(got, 5u);
  EXPECT_GE(Since(start), 199.0);
  EXPECT_TRUE(CloseHandle(link.handle));
}

}  // namespace
