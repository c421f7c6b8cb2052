// CRC-16 against published Modbus examples; the request frames each call builds.
#include <gtest/gtest.h>

#include "device/device_image.h"
#include "frame_util.h"
#include "modbuslib/modbuslib.h"

namespace {

TEST(Crc16, PublishedExamples) {
  struct Case {
    const char* frame;
    const char* crc;  // as sent, low byte first
  } cases[] = {
      {"11 03 00 6B 00 03", "76 87"},  // the Modbus serial line guide's example
      {"01 03 00 00 00 0A", "C5 CD"},
      {"01 04 00 00 00 02", "71 CB"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = Hex(c.frame);
    const std::vector<uint8_t> whole = WithCrc(frame);
    EXPECT_EQ(ToHex(whole.data() + frame.size(), 2), c.crc) << c.frame;
    // Over a whole frame including its CRC the result is 0, which the monitor relies on.
    EXPECT_EQ(CRC16n(whole.data(), 76, static_cast<uint8_t>(whole.size()), 0), 0) << c.frame;
  }
}

TEST(Crc16, CountIsBoundedByTheBuffer) {
  const std::vector<uint8_t> frame = WithCrc(Hex("11 03 00 6B 00 03"));
  // Asking for more bytes than the buffer holds covers the buffer only.
  EXPECT_EQ(CRC16n(frame.data(), static_cast<int>(frame.size()) - 1, 200, 0), 0);
}

// Without an open handle the request is still built and counted; nothing is received.
class RequestFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    link.address = 0x01;
    link.handle = -1;
  }
  std::string Sent() const { return ToHex(tx, link.txCount); }
  LinkParams link;
  uint8_t tx[64] = {};
  uint8_t rx[64] = {};
};

TEST_F(RequestFrames, EachRequestBuildsItsFrame) {
  link.address = 0x11;
  mbRead_registers(3, 0x006B, 3, tx, 63, rx, 63, link);
  EXPECT_EQ(Sent(), "11 03 00 6B 00 03 76 87");
  EXPECT_EQ(link.rxCount, 0);

  link.address = 0x01;
  mbRead_registers(4, 0, 2, tx, 63, rx, 63, link);
  EXPECT_EQ(Sent(), "01 04 00 00 00 02 71 CB");

  mbWrite_HR_register(2050, 1, 2, tx, 63, rx, 63, link);
  EXPECT_EQ(Sent(), "01 10 08 02 00 01 02 00 02 AF B3");
  mbWrite_holding_register(2050, 1, 2, tx, 63, rx, 63, link);
  EXPECT_EQ(Sent(), "01 10 08 02 00 01 02 00 02 AF B3");
}

TEST_F(RequestFrames, TwoRegisterWritesPutTheHighWordFirst) {
  const uint32_t frequency = 1000000;  // 0x000F4240
  const uint16_t words[2] = {HighWord(frequency), LowWord(frequency)};
  mbWrite_holding_2registers(12, 2, words, 0, tx, 63, rx, 63, link);
  EXPECT_EQ(Sent(), "01 10 00 0C 00 02 04 00 0F 42 40 F2 A9");

  const uint32_t one = FloatBits(1.0f);
  const uint16_t floatWords[2] = {HighWord(one), LowWord(one)};
  mbWrite_holding_2registers(28, 2, floatWords, 0, tx, 63, rx, 63, link);
  EXPECT_EQ(Sent(), "01 10 00 1C 00 02 04 3F 80 00 00 FF 0A");
}

TEST_F(RequestFrames, TooSmallATransmitBufferSendsNothing) {
  mbRead_registers(3, 0, 1, tx, 6, rx, 63, link);
  EXPECT_EQ(link.txCount, 0);
  mbWrite_HR_register(0, 1, 1, tx, 9, rx, 63, link);
  EXPECT_EQ(link.txCount, 0);
}

}  // namespace
