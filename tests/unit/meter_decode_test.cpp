// The monitor's meter packet decoder, MeterValue and the listing of the last packet.
#include "monitor/meter_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/crc16.h"

namespace {

// Every packet is built for this address and Decode passes it as link.address; the rejected-reads
// case uses kAddress + 1 and gets status 7.
constexpr uint8_t kAddress = 5;

// Holds exactly one encoded packet so it can be returned and copied by value; shortRead starts as
// a copy of good.
struct Wire {
  uint8_t bytes[meter::kPacketSize];
};

Wire Encoded(meter::Packet p) {
  Wire w;
  meter::Encode(p, w.bytes);
  return w;
}

// A packet with K1..K4 = 1 and the given words set.
meter::Packet PacketWith(std::vector<std::pair<int, uint16_t>> words) {
  meter::Packet p;
  p.address = kAddress;
  // With K1..K4 at 1, KI = K1*K3 and KU = K2*K4 are 1, so each value is its word over the kind's
  // fixed divisor: W1 = 23000 gives 23.0.
  for (int n = meter::kK1; n <= meter::kK4; ++n) p.W[n] = 1;
  // Pairs are applied in order, so a later pair or one naming K1..K4 overrides what came before.
  for (auto [k, v] : words) p.W[k] = v;
  return p;
}

// The records a check keeps, and the decoder's view of the device's meter settings.
class MeterDecodeTest : public ::testing::Test {
 protected:
  // count stands for the number of bytes received; it goes into the uint8_t rxCount, so it must
  // lie within 0..255. Status 0 means the packet was accepted and written into records.
  uint16_t Decode(const uint8_t* bytes, int count) {
    LinkParams link;
    link.address = kAddress;
    link.rxCount = static_cast<uint8_t>(count);
    return DecodeMeterPacket(link, bytes, kind, records.MeterPacket, records.MeterValues);
  }
  MonitorRecords records;
  // packet picks how the three values are chosen; params are the parameter numbers that only kind
  // 4 reads.
  MeterKind kind;
};

struct DecodeCase {
  const char* name;
  uint8_t kind;
  uint8_t params[3];
  meter::Packet packet;
  float expected[3];
};

TEST_F(MeterDecodeTest, PacketKindsGiveTheirThreeValues) {
  const DecodeCase cases[] = {
      {"kind 1 voltages",
       1,
       {0, 0, 0},
       PacketWith({{1, 23000}, {2, 1000}, {3, 500}}),
       {23.0f, 1.0f, 0.5f}},
      {"kind 2 as kind 1",
       2,
       {0, 0, 0},
       PacketWith({{1, 23000}, {2, 1000}, {3, 500}}),
       {23.0f, 1.0f, 0.5f}},
      {"kind 0 power, reactive power, current",
       0,
       {0, 0, 0},
       PacketWith({{7, 12345}, {11, 500}, {27, 2000}}),
       {static_cast<float>(0.12345), 0.005f, 0.002f}},
      // The current of kind 3 is divided by 1000 only.
      {"kind 3 current by 1000",
       3,
       {0, 0, 0},
       PacketWith({{1, 2000}, {4, 5000}, {7, 100000 / 2}}),
       {2.0f, 5.0f, 0.5f}},
      // Parameter number 23 has no case of its own: it reads W1, not W24.
      {"kind 4 takes the parameter numbers",
       4,
       {23, 3, 35},
       PacketWith({{1, 1000}, {24, 7777}, {4, 3000}}),
       {1.0f, 0.003f, 1.0f}},
      // K1 = K3 = 50000: KI = 2 500 000 000, past 32-bit signed and exact in float.
      {"KI past 16 bits",
       4,
       {3, 32, 34},
       [] {
         meter::Packet p = PacketWith({{4, 1000}});
         p.W[meter::kK1] = 50000;
         p.W[meter::kK3] = 50000;
         return p;
       }(),
       {2500000.0f, 50000.0f, 50000.0f}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty records so a value left by the previous case cannot pass for
    // this one.
    records = MonitorRecords{};
    kind.packet = c.kind;
    std::memcpy(kind.params, c.params, sizeof kind.params);
    const Wire w = Encoded(c.packet);
    ASSERT_EQ(Decode(w.bytes, meter::kPacketSize), 0);
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(records.MeterValues[i], c.expected[i]) << "value " << i;
    // The decoded packet record keeps the sent words whatever the kind.
    EXPECT_EQ(records.MeterPacket.W[1], c.packet.W[1]);
  }
}

TEST_F(MeterDecodeTest, KindWithoutValuesKeepsThePreviousOnes) {
  kind.packet = 1;
  const Wire first = Encoded(PacketWith({{1, 23000}, {2, 22000}, {3, 21000}}));
  ASSERT_EQ(Decode(first.bytes, meter::kPacketSize), 0);
  // Kind 7 yields no values, so MeterValues keep the first packet's 23, 22 and 21.
  kind.packet = 7;
  const Wire second = Encoded(PacketWith({{1, 1000}, {2, 1000}, {3, 1000}}));
  EXPECT_EQ(Decode(second.bytes, meter::kPacketSize), 0);
  EXPECT_FLOAT_EQ(records.MeterValues[0], 23.0f);
  EXPECT_FLOAT_EQ(records.MeterValues[1], 22.0f);
  EXPECT_FLOAT_EQ(records.MeterValues[2], 21.0f);
  EXPECT_EQ(records.MeterPacket.W[1], 1000);  // the record itself follows the packet
}

TEST_F(MeterDecodeTest, RejectedReadsChangeNothing) {
  kind.packet = 1;
  const Wire good = Encoded(PacketWith({{1, 23000}}));
  // The good packet sets the state each rejected read is then checked against: W1 = 23000 and
  // 23.0.
  ASSERT_EQ(Decode(good.bytes, meter::kPacketSize), 0);

  Wire otherAddress = Encoded([] {
    meter::Packet p = PacketWith({{1, 9000}});
    p.address = kAddress + 1;
    return p;
  }());
  Wire badCrc = Encoded(PacketWith({{1, 9000}}));
  // One flipped bit leaves the address intact, so only the CRC check can fail, giving status 6.
  badCrc.bytes[10] ^= 0x01;
  // A display-board-sized frame with a good CRC of its own, left over in front of an older
  // packet's bytes: unpacking it would mix the two.
  Wire shortRead = good;
  for (int i = 1; i < 11; ++i) shortRead.bytes[i] = static_cast<uint8_t>(0x40 + i);
  // A valid CRC over the first 11 bytes lands in bytes 11 and 12, so the 13-byte read checks out
  // on its own yet is still refused with 65535, being shorter than kPacketSize.
  AppendModbusCrc(shortRead.bytes, 11);

  struct {
    const char* name;
    const uint8_t* bytes;
    int count;
    uint16_t status;
  } cases[] = {
      {"other address", otherAddress.bytes, meter::kPacketSize, 7},
      {"bad CRC", badCrc.bytes, meter::kPacketSize, 6},
      {"short read with a good CRC", shortRead.bytes, 13, 65535},
      {"one byte", good.bytes, 1, 65535},
      {"nothing", good.bytes, 0, 65535},
      {"one byte short", good.bytes, meter::kPacketSize - 1, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, c.count), c.status);
    // Each rejected read leaves the packet record and the values as the good packet set them.
    EXPECT_EQ(records.MeterPacket.W[1], 23000);
    EXPECT_FLOAT_EQ(records.MeterValues[0], 23.0f);
  }
}

TEST_F(MeterDecodeTest, MeterValueAtItsBoundaries) {
  // Word k holds 1000 * k; KI = 2 * 3 = 6, KU = 5 * 7 = 35, KP = 210.
  meter::Packet p = PacketWith({});
  // Word k holds 1000 * k, so each selector's word shows in its result: selector 6 reads W7 = 7000
  // and gives 7000 * 210 / 1e5 = 14.7.
  for (int k = 1; k <= 32; ++k) p.W[k] = static_cast<uint16_t>(1000 * k);
  p.W[meter::kK1] = 2;
  p.W[meter::kK2] = 5;
  p.W[meter::kK3] = 3;
  p.W[meter::kK4] = 7;
  const Wire w = Encoded(p);
  kind.packet = 9;
  ASSERT_EQ(Decode(w.bytes, meter::kPacketSize), 0);

  auto word = [](int k) { return 1000.0 * k; };
  struct {
    int selector;
    double expected;
  } cases[] = {
      {0, word(1) * 35 / 1000},
      {2, word(3) * 35 / 1000},
      {3, word(4) * 6 / 1e6},
      {5, word(6) * 6 / 1e6},
      {6, word(7) * 210 / 1e5},
      {17, word(18) * 210 / 1e5},
      {18, word(19) / 1000},
      {19, word(20) * 35 / 1000},
      {21, word(22) * 35 / 1000},
      {22, word(1) * 35 / 1000},
      {24, word(1) * 35 / 1000},
      {25, word(26) * 35 / 1000},
      {26, word(27) * 6 / 1e6},
      {27, word(28) * 35 / 1000},
      {28, word(29) / 1000},
      {31, word(32) / 1000},
      {32, 2},
      {35, 7},
      {36, word(1) * 35 / 1000},
      {255, word(1) * 35 / 1000},
  };
  for (const auto& c : cases) {
    // An exact comparison: the double expectation is narrowed to float first, matching the
    // decoder's float result.
    EXPECT_EQ(meter::MeterValue(records.MeterPacket, static_cast<uint8_t>(c.selector)),
              static_cast<float>(c.expected))
        << "selector " << c.selector;
  }
}

TEST_F(MeterDecodeTest, ListingOfAKnownPacket) {
  meter::Packet p = PacketWith({});
  // Index 0 is unused, words 1..32 feed the listing lines and 33..36 are K1..K4 at 1.
  const uint16_t words[37] = {0,   220, 221, 219, 5,   5,   5,     100, 101, 102, 103, 110, 111,
                              112, 113, 120, 121, 122, 123, 50000, 380, 381, 379, 7,   8,   9,
                              230, 4,   231, 990, 991, 992, 993,   1,   1,   1,   1};
  std::memcpy(p.W, words, sizeof words);
  const Wire w = Encoded(p);
  kind.packet = 1;
  ASSERT_EQ(Decode(w.bytes, meter::kPacketSize), 0);
  const std::string crc =
      std::to_string(w.bytes[meter::kCrcOffset] + 256 * w.bytes[meter::kCrcOffset + 1]);
  const std::vector<std::string> expected = {
      "Uar: 220 221 219  Iar: 5 5 5",
      "Pr: 100 101 102 103",
      "Qr:110 111 112 113",
      "Sr:120 121 122 123",
      "F:50000  Uabr:380 381 379",
      "7 8 9",
      "Ur:230 4 231",
      "cos:990 991 992 993",
      "kI:1 1 1 1",
      "cs=" + crc,
      "0,219999998807907  0,221000000834465  0,218999996781349",
  };
  // ',' is the decimal separator for the last line, which shows kind 1's three values, 220 / 1000
  // and so on, as float widened to double: 0.22f prints as 0,219999998807907.
  std::vector<std::string> lines = MeterListingLines(records, ',');
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST(GeneralFloatTextTest, FifteenSignificantDigitsWithoutTrailingZeros) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1f, "0.100000001490116"},
      {23.0, "23"},
      {-5.5, "-5.5"},
      {0.0, "0"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {0.00002, "0.00002"},
      {0.0001, "0.0001"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
  };
  // Values print in 15 significant digits with trailing zeros dropped; 1e15 and 1e20 switch to "E"
  // form while 123456789012345 prints in full, and 0.00002 stays in fixed form.
  for (const auto& c : cases) EXPECT_EQ(GeneralFloatText(c.value, '.'), c.text) << c.value;
  EXPECT_EQ(GeneralFloatText(2.5, ','), "2,5");
}

}  // namespace
