/*
 * Gives the simulator's tests a raw serial line, hand-built Modbus RTU requests and a libmodbus
 * master, each opened on a port path the test supplies. RawLine opens that path raw and
 * non-blocking at the given speed and stop bits, and receive gathers bytes with poll until a count
 * is reached or the line falls silent. ReadRequest and WriteRequest lay out big-endian fields that
 * Frame closes with a CRC. SimTest creates the simulator in StartSim and stops it in TearDown.
 */
#include "sim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "device/crc16.h"
#include "sim/pty_port.h"

namespace simtest {

RawLine::RawLine(const std::string& path, uint32_t baud, int stopBits) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios tio{};
  tcgetattr(fd_, &tio);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  if (stopBits == 2) {
    tio.c_cflag |= CSTOPB;
  } else {
    tio.c_cflag &= ~CSTOPB;
  }
  cfsetispeed(&tio, sim::SpeedOfBaud(baud));
  cfsetospeed(&tio, sim::SpeedOfBaud(baud));
  tcsetattr(fd_, TCSANOW, &tio);
}

RawLine::~RawLine() {
  if (fd_ >= 0) close(fd_);
}

void RawLine::send(const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::vector<uint8_t> RawLine::receive(size_t want, int totalMs, int quietMs) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  while (got.size() < want) {
    const auto now = Clock::now();
    int wait = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // Until the first byte arrives, the wait is whatever remains of totalMs; after that, each poll
    // waits only quietMs. So with want 13, eight bytes followed by 150 ms of silence return those
    // eight.
    if (!got.empty()) wait = quietMs;
    if (wait <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0) break;
    uint8_t buffer[256];
    // Reads no more than is still wanted, so the result never grows past want.
    const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, want - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

void RawLine::dropUnread() { tcflush(fd_, TCIFLUSH); }

std::vector<uint8_t> Frame(std::vector<uint8_t> body) {
  body.resize(body.size() + 2);
  AppendModbusCrc(body.data(), body.size() - 2);
  return body;
}

std::vector<uint8_t> ReadRequest(uint8_t address, uint8_t function, uint16_t start,
                                 uint16_t count) {
  return Frame({address, function, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
                static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

std::vector<uint8_t> WriteRequest(uint8_t address, uint16_t reg, uint16_t value) {
  return Frame({address, 6, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void ModbusCloser::operator()(modbus_t* ctx) const {
  modbus_close(ctx);
  modbus_free(ctx);
}

Modbus Master(const std::string& path, uint32_t baud, int slave, int stopBits, int timeoutMs) {
  Modbus ctx(modbus_new_rtu(path.c_str(), static_cast<int>(baud), 'N', 8, stopBits));
  if (!ctx) return ctx;
  modbus_set_slave(ctx.get(), slave);
  // Splits the time-out into seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
  modbus_set_response_timeout(ctx.get(), static_cast<uint32_t>(timeoutMs / 1000),
                              static_cast<uint32_t>(timeoutMs % 1000) * 1000);
  // A failed connect returns null, just as a failed creation does.
  if (modbus_connect(ctx.get()) != 0) ctx.reset();
  return ctx;
}

void SimTest::StartSim(sim::Simulator::Options options) {
  // Noise is forced off whatever the caller passed, so measured values are exact.
  options.noise = false;
  sim_ = std::make_unique<sim::Simulator>(options);
  std::string error;
  ASSERT_TRUE(sim_->start(&error)) << error;
}

void SimTest::TearDown() {
  if (sim_) sim_->stop();
  sim_.reset();
}

}  // namespace simtest
