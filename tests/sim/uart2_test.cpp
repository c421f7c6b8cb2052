// UART2 output: what each packet kind carries, and packets arriving on the pty at the pause.
#include <chrono>

#include "device/meter_packet.h"
#include "device/register_map.h"
#include "device/tablo_packet.h"
#include "sim/uart2_packets.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Input level 40 % throughout: 40 V on 0...100 V, 8 mA on 0...20 mA, 30 mV and 40 A on the
// 0...75 mV shunt of 100 A; the ordered range 0..100 gives 40.
constexpr double kLevel = 40.0;

// One meter-packet case: the input range, the three parameter numbers for input and outputs, the
// current ratio, and the three values KindValues should return within the tolerance.
struct MeterCase {
  int kind;
  uint16_t range;
  uint8_t params[3];
  uint16_t kTransI;
  double expected[3];  // negative: an output current, -1 for output 1, -2 for output 2 (A)
  double tolerance;
};

TEST(Uart2PacketTest, EachMeterKindDecodesToTheModelValues) {
  const MeterCase cases[] = {
      {0, 9, {0, 4, 5}, 100, {40.0, 0.0, 0.008}, 1e-3},  // P, Q, I
      {1, 3, {0, 4, 5}, 100, {40.0, 40.0, 40.0}, 1e-3},  // Ua, Ub, Uc
      {2, 3, {0, 4, 5}, 100, {40.0, 40.0, 40.0}, 1e-3},
      {3, 1, {0, 4, 5}, 1000, {0.030, 40000.0, 40.0}, 1e-3},  // U, I in mA, P
      {4, 9, {3, 4, 5}, 100, {0.008, -1, -2}, 1e-4},          // input, outputs where asked
      {4, 3, {7, 26, 19}, 100, {40.0, -1, -2}, 1e-3},
  };
  for (const MeterCase& c : cases) {
    SCOPED_TRACE("meter kind " + std::to_string(c.kind) + ", range " + std::to_string(c.range));
    sim::HoldingRegisters hr(1, 2);
    hr.set(reg::HR_inp_range, c.range);
    // A value of 256 or above selects a meter packet of kind value minus 256. The display-board
    // test sets kinds 0 to 11 without this offset.
    hr.set(reg::HR_Uart2Packet, static_cast<uint16_t>(256 + c.kind));
    hr.set(reg::HR_num_parMI_forInput, c.params[0]);
    hr.set(reg::HR_num_parMI_forOutput1, c.params[1]);
    hr.set(reg::HR_num_parMI_forOutput2, c.params[2]);
    hr.set(reg::HR_kTransI, c.kTransI);
    hr.set(reg::HR_uart2_sysnum, 42);
    // The one measurement at 40 % builds the packet and also supplies the output currents the
    // sentinels below are compared with.
    const sim::Measurement m = sim::Measure(hr, kLevel, nullptr);
    const std::vector<uint8_t> bytes = sim::Uart2Packet(hr, m);

    meter::Packet packet;
    ASSERT_TRUE(meter::Decode(bytes.data(), static_cast<int>(bytes.size()), packet));
    EXPECT_EQ(packet.address, 42);
    EXPECT_EQ(packet.K(1), c.kTransI);
    float values[3];
    ASSERT_TRUE(meter::KindValues(packet, c.kind, c.params, values));
    for (int i = 0; i < 3; ++i) {
      double expected = c.expected[i];
      // A sentinel of -1 or -2 becomes that output's current, taken from m.output and divided by
      // 1000.
      if (expected == -1) expected = m.output[0] / 1000.0;
      if (expected == -2) expected = m.output[1] / 1000.0;
      EXPECT_NEAR(values[i], expected, c.tolerance) << "value " << i + 1;
    }
  }
}

TEST(Uart2PacketTest, EachDisplayBoardKindCarriesItsValue) {
  sim::HoldingRegisters hr(1, 2);
  hr.set(reg::HR_uart2_sysnum, 7);
  const sim::Measurement m = sim::Measure(hr, kLevel, nullptr);
  // Indexed by kind % 6, so kinds 6 to 11 expect the same values as kinds 0 to 5.
  const float expected[6] = {40.0f, 0.0f, m.output[0], m.output[1], 40.0f, 40.0f};
  EXPECT_GT(m.output[0], 4.0f);  // 4...20 mA output, above its 0 % point
  for (int kind = 0; kind < 12; ++kind) {
    SCOPED_TRACE("display-board kind " + std::to_string(kind));
    hr.set(reg::HR_Uart2Packet, static_cast<uint16_t>(kind));
    const std::vector<uint8_t> bytes = sim::Uart2Packet(hr, m);
    tablo::Packet packet;
    ASSERT_TRUE(tablo::Decode(bytes.data(), static_cast<int>(bytes.size()), packet));
    EXPECT_EQ(packet.address, 7);
    EXPECT_EQ(packet.kind, kind);
    EXPECT_NEAR(packet.value, expected[kind % 6], 1e-4);
    EXPECT_NEAR(packet.second, 4000.0f, 1e-3);  // the input signal in 0.01 %
  }
}

class Uart2PortTest : public SimTest {};

TEST_F(Uart2PortTest, PacketsOfBothKindsArriveAtThePauseWithAGoodCrc) {
  sim::Simulator::Options options;
  options.level = kLevel;
  StartSim(options);
  RawLine line(sim_->uart2Path(), 9600);
  ASSERT_TRUE(line.ok());
  struct Case {
    uint16_t packetSetting;
    size_t size;
    uint16_t pauseMs;
  } cases[] = {{2, tablo::kPacketSize, 500}, {256 + 1, meter::kPacketSize, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE("HR 48 = " + std::to_string(c.packetSetting));
    // Transmission stays off while kind and pause change, and dropUnread then discards whatever
    // the previous case left. This way the first packet read is timed from the re-enable below.
    ASSERT_TRUE(sim_->setRegister(1, reg::HR_enableUart2, 0));
    ASSERT_TRUE(sim_->setRegister(1, reg::HR_Uart2Packet, c.packetSetting));
    ASSERT_TRUE(sim_->setRegister(1, reg::HR_uart2_tUart, c.pauseMs));
    line.dropUnread();
    const auto enabled = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim_->setRegister(1, reg::HR_enableUart2, 1));
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    for (int i = 0; i < 3; ++i) {
      // Allows up to 5 s per packet, well beyond either pause.
      const std::vector<uint8_t> bytes = line.receive(c.size, 5000);
      arrivals.push_back(std::chrono::steady_clock::now());
      ASSERT_EQ(bytes.size(), c.size);
      // The Modbus CRC over a frame that includes its own CRC is zero when the frame is intact.
      EXPECT_EQ(ModbusCrc16(bytes.data(), bytes.size()), 0);
      if (c.size == tablo::kPacketSize) {
        tablo::Packet packet;
        ASSERT_TRUE(tablo::Decode(bytes.data(), static_cast<int>(bytes.size()), packet));
        sim::Measurement m;
        ASSERT_TRUE(sim_->measurement(1, &m));
        EXPECT_NEAR(packet.value, m.output[0], 1e-4);  // kind 2: output 1
      } else {
        meter::Packet packet;
        ASSERT_TRUE(meter::Decode(bytes.data(), static_cast<int>(bytes.size()), packet));
        float values[3];
        // Kind 1 carries three phase voltages, each 40 V here, as in the decoding test's case for
        // that kind.
        ASSERT_TRUE(meter::KindValues(packet, 1, {0, 4, 5}, values));
        EXPECT_NEAR(values[0], 40.0, 1e-3);  // 40 V on the default 0...100 V range
      }
    }
    using std::chrono::milliseconds;
    // Never earlier than the pause; a busy machine may only make them later.
    EXPECT_GE(arrivals[0] - enabled, milliseconds(c.pauseMs - 20));
    // Three packets span two pauses, each allowed 20 ms early; for the 700 ms case that is at
    // least 1360 ms.
    EXPECT_GE(arrivals[2] - arrivals[0], milliseconds(2 * c.pauseMs - 40));
  }
  // Two cases of three packets each.
  EXPECT_GE(sim_->uart2PacketsSent(), 6u);
}

TEST_F(Uart2PortTest, NothingIsSentWhileTransmissionIsOff) {
  StartSim();
  RawLine line(sim_->uart2Path(), 9600);
  ASSERT_TRUE(line.ok());
  // With transmission off by default, nothing arrives within 1200 ms and the counter stays zero.
  EXPECT_TRUE(line.receive(13, 1200).empty());
  EXPECT_EQ(sim_->uart2PacketsSent(), 0u);
}

}  // namespace
}  // namespace simtest
