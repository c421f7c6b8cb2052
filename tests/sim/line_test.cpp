// The line as the device times it (wire time), an emulated USB adapter, and what a master
// that closes the port leaves behind. Bounds are one-sided or generous: a loaded machine only
// makes bytes come later.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Bytes as they come, each read with the time it was read.
struct Arrival {
  std::vector<uint8_t> bytes;
  size_t reads = 0;  // reads that returned bytes
  Clock::time_point first, last;
};

Arrival Receive(int fd, size_t want, int totalMs) {
  Arrival got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  while (got.bytes.size() < want) {
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (wait.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
    uint8_t buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const auto now = Clock::now();
    if (got.bytes.empty()) got.first = now;
    got.last = now;
    ++got.reads;
    got.bytes.insert(got.bytes.end(), buffer, buffer + n);
  }
  return got;
}

int Unread(int fd) {
  int n = -1;
  ioctl(fd, FIONREAD, &n);
  return n;
}

template <typename Condition>
bool Eventually(Condition condition, int ms = 10000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

double CharMs(uint32_t baud) { return 11000.0 / baud; }

class LineTest : public SimTest {
 protected:
  void StartAt(uint32_t baud, int adapterLatencyMs = 0, bool wireTime = true) {
    sim::Simulator::Options options;
    options.devices = {{1, baud}};
    options.wireTime = wireTime;
    options.adapterLatencyMs = adapterLatencyMs;
    StartSim(options);
  }
};

TEST_F(LineTest, AReplyStartsAfterTheRequestAndTheDevicesPauseAndComesAtTheLinesRate) {
  StartAt(4800);  // the device's pause before a reply at 4800: 8 ms
  RawLine line(sim_->rs485Path(), 4800);
  ASSERT_TRUE(line.ok());
  const double c = CharMs(4800);
  const double firstDue = 8 * c + 8 + c;  // request, pause, first character: 28.6 ms
  const double lastDue = 8 * c + 8 + 97 * c;
  const auto sent = Clock::now();
  line.send(ReadRequest(1, 4, 0, 46));
  const Arrival got = Receive(line.fd(), 97, 5000);
  ASSERT_EQ(got.bytes.size(), 97u);
  EXPECT_GE(Ms(got.first - sent).count(), firstDue - 0.5);
  // Written at once, the reply would begin only when all of it had crossed the line.
  EXPECT_LT(Ms(got.first - sent).count(), lastDue - 1);
  EXPECT_GE(Ms(got.last - sent).count(), lastDue - 0.5);
}

TEST_F(LineTest, APauseLongerThanTheDevicesByteGapBreaksTheRequest) {
  StartAt(9600);  // byte gap 3 ms
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  const std::vector<uint8_t> request = ReadRequest(1, 3, reg::HR_int_sysnum, 1);
  const std::vector<uint8_t> head(request.begin(), request.begin() + 4);
  const std::vector<uint8_t> tail(request.begin() + 4, request.end());
  struct Case {
    int pauseMs;
    bool answered;
  } cases[] = {{0, true}, {300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pauseMs);
    sim_->clearRequests();
    line.send(head);
    if (c.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    line.send(tail);
    const std::vector<uint8_t> reply = line.receive(7, c.answered ? 3000 : 500);
    EXPECT_EQ(reply, c.answered ? Frame({1, 3, 2, 0, 1}) : std::vector<uint8_t>{});
    EXPECT_EQ(sim_->requests().size(), c.answered ? 1u : 0u);
    // Whatever the pieces left behind, the next whole request is answered.
    line.send(request);
    EXPECT_EQ(line.receive(7, 3000), Frame({1, 3, 2, 0, 1}));
  }
}

TEST_F(LineTest, AnAdapterHandsTheReplyOverInChunksAfterItsLatency) {
  constexpr int kLatency = 60;
  StartAt(4800, kLatency);
  RawLine line(sim_->rs485Path(), 4800);
  ASSERT_TRUE(line.ok());
  const double c = CharMs(4800);
  const auto sent = Clock::now();
  line.send(ReadRequest(1, 4, 0, 46));  // 97 bytes, 235 ms on the wire
  const Arrival got = Receive(line.fd(), 97, 5000);
  ASSERT_EQ(got.bytes.size(), 97u);
  EXPECT_GE(Ms(got.first - sent).count(), 8 * c + 8 + c + kLatency - 0.5);
  EXPECT_GE(Ms(got.last - sent).count(), 8 * c + 8 + 97 * c);
  // A chunk every 60 ms at most (four in all), never byte by byte.
  EXPECT_LE(got.reads, 5u);
}

TEST_F(LineTest, WithoutWireTimeTheAdapterStillHoldsTheReply) {
  StartAt(9600, 200, false);
  RawLine line(sim_->rs485Path(), 9600);
  const auto sent = Clock::now();
  line.send(ReadRequest(1, 3, reg::HR_int_sysnum, 1));
  const Arrival got = Receive(line.fd(), 7, 5000);
  EXPECT_EQ(got.bytes, Frame({1, 3, 2, 0, 1}));
  EXPECT_GE(Ms(got.first - sent).count(), 199.5);
}

TEST_F(LineTest, AReplyLeftUnreadIsGoneWhenTheMasterClosesThePort) {
  StartAt(9600, 0, false);
  {
    RawLine first(sim_->rs485Path(), 9600);
    ASSERT_TRUE(first.ok());
    first.send(ReadRequest(1, 4, 0, 2));
    ASSERT_TRUE(Eventually([&] { return Unread(first.fd()) == 9; }));
  }  // closed without reading
  {
    RawLine probe(sim_->rs485Path(), 9600);
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(Eventually([&] { return Unread(probe.fd()) == 0; })) << Unread(probe.fd());
  }
  // The next program reads its own reply, not the one left behind.
  Modbus next = Master(sim_->rs485Path(), 9600, 1);
  ASSERT_TRUE(next);
  uint16_t values[4] = {};
  ASSERT_EQ(modbus_read_registers(next.get(), reg::HR_int_sysnum, 4, values), 4);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2);  // speed code of 9600
}

// A device answers in order: the reply it holds back delays the next request's reply.
TEST_F(LineTest, ALateReplyForOneRequestHoldsBackTheNextOnesReply) {
  sim::Simulator::Options options;
  options.wireTime = true;
  options.faults = {"late:1500 16 times=1"};
  StartSim(options);
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  line.send(ReadRequest(1, 3, reg::HR_PWML1, 1));
  ASSERT_TRUE(sim_->waitForRequests(1, 3000));
  line.send(ReadRequest(1, 3, reg::HR_PWMH1, 1));  // the master has given up on the first
  uint16_t low = 0, high = 0;
  ASSERT_TRUE(sim_->getRegister(1, reg::HR_PWML1, &low));
  ASSERT_TRUE(sim_->getRegister(1, reg::HR_PWMH1, &high));
  auto reply = [](uint16_t value) {
    return Frame({1, 3, 2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  };
  EXPECT_EQ(line.receive(7, 5000), reply(low));
  EXPECT_EQ(line.receive(7, 1000), reply(high));
  // Spent: the same register is answered in time again.
  line.send(ReadRequest(1, 3, reg::HR_PWML1, 1));
  EXPECT_EQ(line.receive(7, 1000), reply(low));
  EXPECT_EQ(sim_->faults(), std::vector<std::string>{"late:1500 16 times=0"});
}

}  // namespace
}  // namespace simtest
