// Our own link layer against the simulator: the probe and every register block the tool reads.
#include <cstring>
#include <functional>

#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "modbuslib/modbuslib.h"
#include "portlib/portlib.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// A copy of a packed field: the test macros take references, which a packed field cannot give.
template <typename T>
T Value(T field) {
  return field;
}

class LinkLayerTest : public SimTest {
 protected:
  Connection conn;  // the window\'s links, made afresh for each test

  void OpenMainLink() {
    SetLinkPortName(conn.MainLink, sim_->rs485Name());  // by its entry in the port directory
    conn.MainLink.baud = 9600;
    conn.MainLink.speedCode = 2;
    conn.MainLink.address = 1;
    conn.MainLink.parity = 0;
    conn.MainLink.stopBits = 1;
    conn.MainLink.dataBits = 8;
    ComputeTimeouts(2, 32, conn.MainLink.timeouts);
    std::memset(&conn.Image, 0, sizeof conn.Image);
    SetReplyLatencyAllowance(2000);  // a loaded machine must not turn replies into silence
    const uint32_t code = conn.OpenLink();
    ASSERT_EQ(code, 0u) << err_initPort(code);
  }
  void TearDown() override {
    conn.CloseLink();
    SetReplyLatencyAllowance(0);
    SimTest::TearDown();
  }
};

TEST_F(LinkLayerTest, ProbeFindsTheDeviceAndOnlyAtItsAddress) {
  sim::Simulator::Options options;
  options.devices = {{23, 9600}};
  StartSim(options);
  OpenMainLink();
  const uint16_t status = conn.ProbeAddress(23);
  EXPECT_EQ(status, 0) << conn.StatusText(status);
  EXPECT_EQ(conn.Image.int_sysnum, 23);
  SetReplyLatencyAllowance(0);
  EXPECT_EQ(conn.ProbeAddress(24), kStatusNoAnswer);
}

TEST_F(LinkLayerTest, EveryBlockTheToolReadsIsAccepted) {
  StartSim();
  OpenMainLink();
  struct Block {
    uint8_t function;
    uint16_t start, count;
  } blocks[] = {
      {3, 0, 5},    {3, 5, 2},    {3, 8, 4},    {3, 10, 1},   {3, 11, 1},   {3, 12, 4},
      {3, 16, 3},   {3, 19, 3},   {3, 22, 3},   {3, 25, 3},   {3, 16, 6},   {3, 22, 6},
      {3, 16, 1},   {3, 19, 1},   {3, 22, 1},   {3, 25, 1},   {3, 28, 4},   {3, 28, 2},
      {3, 30, 2},   {3, 47, 1},   {3, 48, 4},   {3, 52, 4},   {3, 2048, 1}, {3, 2048, 4},
      {3, 2049, 1}, {3, 2050, 1}, {3, 2051, 1}, {3, 2052, 5}, {3, 2053, 1}, {3, 2054, 1},
      {3, 2055, 1}, {3, 2056, 1}, {4, 0, 4},    {4, 2, 2},    {4, 6, 8},    {4, 14, 3},
      {4, 21, 2},   {4, 23, 2},   {4, 25, 2},   {4, 28, 14},  {4, 44, 2},   {4, 512, 5},
      {4, 522, 5},
  };
  for (const Block& b : blocks) {
    SCOPED_TRACE((b.function == 3 ? "HR " : "IR ") + std::to_string(b.start) + " x" +
                 std::to_string(b.count));
    mbRead_registers(b.function, b.start, b.count, conn.MainLink.tx, kLinkBufferHigh,
                     conn.MainLink.rx, kLinkBufferHigh, conn.MainLink);
    const uint16_t status =
        b.function == 3 ? obrab_buf_readHR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                                b.start, b.count, conn.Image)
                        : obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                                b.start, b.count, conn.Image);
    EXPECT_EQ(status, 0) << conn.StatusText(status);
  }
  sim::Measurement m;
  ASSERT_TRUE(sim_->measurement(1, &m));
  EXPECT_EQ(DeviceText(conn.Image.name), "R740ТМ");
  EXPECT_FALSE(DeviceText(conn.Image.version).empty());
  EXPECT_EQ(conn.Image.inp_range, 3);
  EXPECT_EQ(Value(conn.Image.MaxFreq), 750000u);
  EXPECT_EQ(Value(conn.Image.int_baud), 9600u);
  EXPECT_EQ(Value(conn.Image.uart2_tUart), 500);
  EXPECT_FLOAT_EQ(Value(conn.Image.maxSCL), 100.0f);
  EXPECT_FLOAT_EQ(Value(conn.Image.freq), static_cast<float>(m.frequency));
  EXPECT_FLOAT_EQ(Value(conn.Image.voltage), 50.0f);
  EXPECT_FLOAT_EQ(Value(conn.Image.outputI_1), m.output[0]);
  EXPECT_EQ(Value(conn.Image.OCR1A), m.ocr[0]);
  EXPECT_EQ(Value(conn.Image.ICR1), sim::kTimerTop);
  // The calibration measurement's sum of counter results gives back the frequency.
  uint64_t sum = 0;
  for (int i = 0; i < 7; ++i) sum += conn.Image.freqCounts[i];  // packed: no references
  EXPECT_NEAR(static_cast<double>(sum) * sim::CountIntervalFactor(0) / 7, m.frequency, 10.0);
}

// A device at 4800 that waits its longest pause before replying, behind a USB adapter that
// holds received bytes for its 16 ms latency timer: the search probe finds it and the main
// link reads it, with the time-outs as they are and no extra allowance. A loaded machine may
// delay the simulator now and then, so each exchange gets three tries; a budget that is too
// short fails all three every time.
TEST_F(LinkLayerTest, DeviceAt4800BehindAnAdapterIsFoundAndRead) {
  sim::Simulator::Options options;
  options.devices = {{1, 4800}};
  options.wireTime = true;  // the device's own pause before a reply, 8 ms at 4800
  options.adapterLatencyMs = 16;
  StartSim(options);
  OpenMainLink();
  conn.CloseLink();
  SetReplyLatencyAllowance(0);
  conn.MainLink.baud = 4800;
  conn.MainLink.speedCode = 1;
  const auto tries = [](const std::function<uint16_t()>& exchange) {
    uint16_t status = 0;
    for (int i = 0; i < 3; ++i) {
      if ((status = exchange()) == 0) break;
    }
    return status;
  };

  ComputeTimeouts(1, 8, conn.MainLink.timeouts);  // a search probe
  ASSERT_EQ(conn.OpenLink(), 0u);
  EXPECT_EQ(tries([this] { return conn.ProbeAddress(1); }), 0);
  conn.CloseLink();

  // The main link; the longest block the tool reads.
  ComputeTimeouts(1, 32, conn.MainLink.timeouts);
  ASSERT_EQ(conn.OpenLink(), 0u);
  const uint16_t status = tries([this] {
    mbRead_registers(4, reg::IR_freqCounts, 14, conn.MainLink.tx, kLinkBufferHigh, conn.MainLink.rx,
                     kLinkBufferHigh, conn.MainLink);
    return obrab_buf_readIR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                 reg::IR_freqCounts, 14, conn.Image);
  });
  EXPECT_EQ(status, 0) << conn.StatusText(status);
  EXPECT_EQ(conn.MainLink.rxCount, 33);
}

TEST_F(LinkLayerTest, WritesOfOneAndTwoRegistersAreConfirmed) {
  StartSim();
  OpenMainLink();
  mbWrite_HR_register(reg::HR_vartFreqUpdate, 1, 3, conn.MainLink.tx, kLinkBufferHigh,
                      conn.MainLink.rx, kLinkBufferHigh, conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                   reg::HR_vartFreqUpdate, 1, conn.Image),
            0);
  const uint16_t words[2] = {0x3F80, 0};  // 1.0
  mbWrite_holding_2registers(reg::HR_minSCL, 2, words, 1, conn.MainLink.tx, kLinkBufferHigh,
                             conn.MainLink.rx, kLinkBufferHigh, conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh, reg::HR_minSCL,
                                   2, conn.Image),
            0);
  mbWrite_HR_register(reg::HR_st_main, 1, 9, conn.MainLink.tx, kLinkBufferHigh, conn.MainLink.rx,
                      kLinkBufferHigh, conn.MainLink);
  EXPECT_EQ(obrab_buf_writeHR_R740(conn.MainLink, conn.MainLink.rx, kLinkBufferHigh,
                                   reg::HR_st_main, 1, conn.Image),
            3);
  uint16_t value = 0;
  ASSERT_TRUE(sim_->getRegister(1, reg::HR_vartFreqUpdate, &value));
  EXPECT_EQ(value, 3);
  ASSERT_TRUE(sim_->getRegister(1, reg::HR_minSCL, &value));
  EXPECT_EQ(value, 0x3F80);
}

}  // namespace
}  // namespace simtest
