// Replies that come late, against the simulated device with wire time: whatever the delay,
// a read shows its own registers or fails, and a probe never reports a device at an address
// that did not answer.
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "device/register_map.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "modbuslib/modbuslib.h"
#include "portlib/portlib.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// The read-out's run of same-shaped reads of measured values, two registers each.
constexpr uint16_t kRun[] = {reg::IR_outputI_1, reg::IR_outputI_2, reg::IR_kFreq_proc,
                             reg::IR_izm_znSCL};
// Tenths of the main link's first-byte budget.
constexpr int kDelayTenths[] = {5, 10, 15, 20, 25, 30, 40, 60};

// A value that tells the register it was read from.
uint16_t Mark(uint16_t reg, int round) { return static_cast<uint16_t>(0x1000 * round + reg); }

class Attribution : public SimTest {
 protected:
  Connection conn;  // the window\'s links, made afresh for each test

  void Start(uint32_t baud, std::vector<sim::DeviceConfig> devices = {}) {
    sim::Simulator::Options options;
    options.wireTime = true;
    options.noise = false;
    options.devices = devices.empty() ? std::vector<sim::DeviceConfig>{{1, baud}} : devices;
    StartSim(options);
    SetLinkPortName(conn.MainLink, sim_->rs485Name());
    conn.MainLink.baud = baud;
    conn.MainLink.speedCode = SpeedToCode(baud);
    conn.MainLink.address = 1;
    conn.MainLink.parity = 0;
    conn.MainLink.stopBits = 1;
    conn.MainLink.dataBits = 8;
  }
  void Open(uint8_t byteCount = 32) {
    ComputeTimeouts(conn.MainLink.speedCode, byteCount, conn.MainLink.timeouts);
    const uint32_t code = conn.OpenLink();
    ASSERT_EQ(code, 0u) << err_initPort(code);
  }
  // Marks every register of the run with the round, so a reply from another read or from an
  // earlier round shows.
  void HoldRound(int round) {
    for (uint16_t r : kRun) {
      ASSERT_TRUE(sim_->holdInput(1, r, Mark(r, round)));
      ASSERT_TRUE(sim_->holdInput(1, r + 1, Mark(r + 1, round)));
    }
  }
  // Reads IR r..r+1; 0 with the words it got, or the codec's status.
  uint16_t ReadPair(uint16_t r, uint16_t* high, uint16_t* low) {
    std::memset(&conn.Image, 0, sizeof conn.Image);
    mbRead_registers(4, r, 2, conn.MainLink.tx, kLinkBufferHigh, conn.MainLink.rx, kLinkBufferHigh,
                     conn.MainLink);
    const uint16_t status =
        obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh, r, 2, conn.Image);
    if (status == 0) {
      *high = static_cast<uint16_t>(conn.MainLink.rx[3] << 8 | conn.MainLink.rx[4]);
      *low = static_cast<uint16_t>(conn.MainLink.rx[5] << 8 | conn.MainLink.rx[6]);
    }
    return status;
  }
  void TearDown() override {
    conn.CloseLink();
    SetReplyLatencyAllowance(0);
    SimTest::TearDown();
  }
};

TEST_F(Attribution, SameShapedReadsNeverTakeAnotherReadsReply) {
  for (uint32_t baud : {9600u, 115200u}) {
    Start(baud);
    PortTimeouts t;
    vichTimeOuts(SpeedToCode(baud), 32, t);
    for (const char* which : {"first", "every"}) {
      for (int tenths : kDelayTenths) {
        const int delay = static_cast<int>(t.RTTC) * tenths / 10;
        const std::string rule = std::string("late:") + std::to_string(delay) +
                                 (std::strcmp(which, "first") == 0 ? " 21-22 times=1" : " 21-45");
        SCOPED_TRACE(std::to_string(baud) + " baud, " + rule);
        sim_->clearFaults();
        std::string error;
        ASSERT_TRUE(sim_->addFault(rule, &error)) << error;
        Open();
        int answered = 0;
        for (int round = 1; round <= 3; ++round) {
          HoldRound(round);
          for (uint16_t r : kRun) {
            uint16_t high = 0, low = 0;
            const uint16_t status = ReadPair(r, &high, &low);
            if (status != 0) continue;
            ++answered;
            EXPECT_EQ(high, Mark(r, round)) << "IR " << r << " round " << round;
            EXPECT_EQ(low, Mark(r + 1, round)) << "IR " << r << " round " << round;
          }
        }
        // With one late reply the line comes back in step: the last round reads everything.
        if (std::strcmp(which, "first") == 0) {
          EXPECT_GE(answered, 8);
        }
        conn.CloseLink();
      }
    }
    sim_->stop();
  }
}

// The same register read twice while its value changes: the second read shows the new value
// or fails, never the first read's late answer.
TEST_F(Attribution, ARegisterReadTwiceShowsItsNewValue) {
  for (uint32_t baud : {9600u, 115200u}) {
    Start(baud);
    PortTimeouts t;
    vichTimeOuts(SpeedToCode(baud), 32, t);
    for (int tenths : kDelayTenths) {
      const int delay = static_cast<int>(t.RTTC) * tenths / 10;
      SCOPED_TRACE(std::to_string(baud) + " baud, late by " + std::to_string(delay) + " ms");
      sim_->clearFaults();
      std::string error;
      ASSERT_TRUE(sim_->addFault("late:" + std::to_string(delay) + " 21-22 times=1", &error));
      Open();
      uint16_t high = 0, low = 0;
      ASSERT_TRUE(sim_->holdInput(1, 21, 111) && sim_->holdInput(1, 22, 112));
      const uint16_t first = ReadPair(21, &high, &low);
      if (first == 0) {
        EXPECT_EQ(high, 111);
      }
      ASSERT_TRUE(sim_->holdInput(1, 21, 221) && sim_->holdInput(1, 22, 222));
      for (int i = 0; i < 3; ++i) {
        if (ReadPair(21, &high, &low) != 0) continue;
        EXPECT_EQ(high, 221) << "read " << i + 2;
        EXPECT_EQ(low, 222) << "read " << i + 2;
      }
      conn.CloseLink();
    }
    sim_->stop();
  }
}

// A scan over addresses where one device answers late: the device after it is found, and no
// address without a device is reported, with the port held open as the command-line scan
// holds it and reopened for every probe as the window's searches do.
TEST_F(Attribution, ProbesAttributeALateAnswerToNoOtherAddress) {
  for (bool reopen : {false, true}) {
    Start(9600, {{3, 9600}, {4, 9600}});
    PortTimeouts t;
    vichTimeOuts(2, 8, t);
    for (int tenths : kDelayTenths) {
      const int delay = static_cast<int>(t.RTTC) * tenths / 10;
      SCOPED_TRACE(std::string(reopen ? "reopened" : "held open") + ", address 3 late by " +
                   std::to_string(delay) + " ms");
      sim_->clearFaults();
      std::string error;
      ASSERT_TRUE(sim_->addFault("late:" + std::to_string(delay) + " addr=3", &error)) << error;
      std::set<int> answered;
      if (!reopen) Open(8);
      for (uint8_t a = 1; a <= 8; ++a) {
        if (reopen) Open(8);
        conn.Image.int_sysnum = 0;
        if (conn.ProbeAddress(a) == 0) {
          answered.insert(a);
          EXPECT_EQ(+conn.Image.int_sysnum, a) << "the reply to the probe of " << int(a);
        }
        if (reopen) conn.CloseLink();
      }
      conn.CloseLink();
      EXPECT_TRUE(answered.count(4));
      for (int a : answered) EXPECT_TRUE(a == 3 || a == 4) << "address " << a << " answered";
      // Whatever is still on its way is gone before the next case.
      std::this_thread::sleep_for(std::chrono::milliseconds(delay + 50));
    }
    sim_->stop();
  }
}

}  // namespace
}  // namespace simtest
