// Switchable faults and wire time, seen as raw bytes at the master's end of the line.
#include <chrono>

#include "device/crc16.h"
#include "device/register_map.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class FaultTest : public SimTest {};

class EachFaultTest : public SimTest, public ::testing::WithParamInterface<bool> {};

// Without wire time the reply is written at once; with it, streamed at the line's rate.
TEST_P(EachFaultTest, ChangesTheReplyAsItSays) {
  sim::Simulator::Options options;
  options.wireTime = GetParam();
  StartSim(options);
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  const std::vector<uint8_t> normal = Frame({1, 3, 2, 0, 1});  // HR 2048 = 1
  auto head = [&](size_t n) { return std::vector<uint8_t>(normal.begin(), normal.begin() + n); };
  std::vector<uint8_t> noisy = {0xA5, 0xA5 ^ 37, 0xA5 ^ 74};
  noisy.insert(noisy.end(), normal.begin(), normal.end());
  std::vector<uint8_t> badCrc = normal;
  badCrc.back() ^= 0x5A;
  struct Case {
    const char* rule;
    std::vector<uint8_t> reply;
    bool answered;
  } cases[] = {
      {"silent", {}, false},
      {"badcrc", badCrc, true},
      {"otheraddr", Frame({2, 3, 2, 0, 1}), true},
      {"exception:4", Frame({1, 0x83, 4}), true},
      {"exception:9", Frame({1, 0x83, 9}), true},
      {"truncate", head(3), true},
      {"truncate:5", head(5), true},
      {"noise", noisy, true},
      {"late:50", normal, true},
      {"silent 0-4", normal, true},  // a range that the request does not touch
      {"silent 2049-2051", normal, true},
      {"silent 2040-2048", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    sim_->clearFaults();
    sim_->clearRequests();
    EXPECT_EQ(sim_->command(std::string("fault ") + c.rule),
              "faults: [" + std::string(c.rule) + "]\n");
    line.dropUnread();
    line.send(ReadRequest(1, 3, reg::HR_int_sysnum, 1));
    ASSERT_TRUE(sim_->waitForRequests(1, 3000));
    EXPECT_EQ(sim_->requests()[0].answered, c.answered);
    if (c.reply.empty()) {
      // The device answers in order: the reply to a later request that no fault touches
      // comes first only if nothing did.
      sim_->clearFaults();
      line.send(ReadRequest(1, 3, reg::HR_int_sysnum, 1));
      EXPECT_EQ(line.receive(normal.size()), normal);
    } else {
      EXPECT_EQ(line.receive(c.reply.size(), 3000), c.reply);
    }
  }
  EXPECT_EQ(sim_->command("fault off"), "faults: none\n");
  EXPECT_NE(sim_->command("fault sometimes").find("error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(WireTime, EachFaultTest, ::testing::Bool());

// An exception is the device's refusal: the write it answers is not carried out. A lost or
// damaged reply says nothing of the kind, so the write stands.
TEST_F(FaultTest, ARefusedWriteChangesNothing) {
  StartSim();
  RawLine line(sim_->rs485Path(), 9600);
  ASSERT_TRUE(line.ok());
  const struct {
    const char* rule;
    uint16_t stored;
  } cases[] = {{"exception:3", 0}, {"silent", 3}, {"badcrc", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_TRUE(sim_->setRegister(1, reg::HR_vartFreqUpdate, 0));
    sim_->clearFaults();
    ASSERT_TRUE(sim_->addFault(c.rule, nullptr));
    sim_->clearRequests();
    line.dropUnread();
    line.send(WriteRequest(1, reg::HR_vartFreqUpdate, 3));
    ASSERT_TRUE(sim_->waitForRequests(1, 3000));
    line.receive(8, 300);
    uint16_t value = 99;
    ASSERT_TRUE(sim_->getRegister(1, reg::HR_vartFreqUpdate, &value));
    EXPECT_EQ(value, c.stored);
  }
}

TEST_F(FaultTest, ALateReplyComesNoSoonerThanItsDelay) {
  sim::Simulator::Options options;
  options.faults = {"late:400"};
  StartSim(options);
  RawLine line(sim_->rs485Path(), 9600);
  const auto sent = std::chrono::steady_clock::now();
  line.send(ReadRequest(1, 3, 0, 1));
  EXPECT_EQ(line.receive(7, 5000).size(), 7u);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));
}

TEST_F(FaultTest, WireTimeDelaysTheReplyByRequestAndReplyOnTheLine) {
  sim::Simulator::Options options;
  options.devices = {{1, 4800}};
  options.wireTime = true;
  options.turnaroundMs = 5;
  StartSim(options);
  RawLine line(sim_->rs485Path(), 4800);
  const auto sent = std::chrono::steady_clock::now();
  line.send(ReadRequest(1, 4, 0, 46));  // 8 + 97 bytes of 11 bits at 4800 baud: 240 ms
  EXPECT_EQ(line.receive(97, 5000).size(), 97u);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(240 + 5));
}

}  // namespace
}  // namespace simtest
