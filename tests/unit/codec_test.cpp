// Reply frames into codec statuses and image contents.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/tablo_packet.h"
#include "devicecodec/devicecodec.h"
#include "frame_util.h"

namespace {

// Chooses which of the three decoders Judge hands a reply to.
enum Kind { kHolding, kInput, kWrite };

// The reply is copied into a zeroed 64-byte buffer and rxCount is set to its length, as the link
// would leave them after a receive. Address 1 is the device a reply must come from; an empty reply
// leaves rxCount 0.
uint16_t Judge(Kind kind, const std::vector<uint8_t>& reply, uint16_t start, uint16_t count,
               DeviceImage& image) {
  LinkParams link;
  link.address = 1;
  link.rxCount = static_cast<uint8_t>(reply.size());
  uint8_t rx[64] = {};
  if (!reply.empty()) std::memcpy(rx, reply.data(), reply.size() < 64 ? reply.size() : 64);
  switch (kind) {
    case kHolding:
      return obrab_buf_readHR_R740(link, rx, 63, start, count, image);
    case kInput:
      return obrab_buf_readIR_R740(link, rx, 63, start, count, image);
    default:
      return obrab_buf_writeHR_R740(link, rx, 63, start, count, image);
  }
}

// Flipping bits in the last byte breaks only the checksum, leaving address, function and length as
// they were.
std::vector<uint8_t> Corrupt(std::vector<uint8_t> frame) {
  frame.back() ^= 0x5A;
  return frame;
}

TEST(Codec, FailedRepliesGiveTheirStatusAndLeaveTheImage) {
  // A valid two-register reply; the corrupt and short cases are cut from it, so only the one
  // property under test differs.
  const std::vector<uint8_t> good = WithCrc(Hex("01 03 04 00 01 00 02"));  // HR 0-1
  struct Case {
    const char* what;
    Kind kind;
    std::vector<uint8_t> reply;
    uint16_t status;
  } cases[] = {
      {"silence", kHolding, {}, 65535},
      {"exception 1", kHolding, WithCrc(Hex("01 83 01")), 1},
      {"exception 2", kHolding, WithCrc(Hex("01 83 02")), 2},
      {"exception 3", kInput, WithCrc(Hex("01 84 03")), 3},
      {"exception 4", kWrite, WithCrc(Hex("01 90 04")), 4},
      {"exception 5", kHolding, WithCrc(Hex("01 83 05")), 5},
      {"gateway: no path to the device", kHolding, WithCrc(Hex("01 83 0A")), 266},
      {"gateway: the device did not answer it", kInput, WithCrc(Hex("01 84 0B")), 267},
      {"other exception code", kHolding, WithCrc(Hex("01 83 0C")), 257},
      {"exception of wrong length", kHolding, WithCrc(Hex("01 83 02 00")), 16},
      {"bad crc", kHolding, Corrupt(good), 6},
      {"other address", kHolding, WithCrc(Hex("02 03 04 00 01 00 02")), 7},
      {"short reply", kHolding, std::vector<uint8_t>(good.begin(), good.begin() + 5), 10},
      {"short exception", kHolding, Hex("01 83"), 10},
      {"one stray byte", kHolding, Hex("55"), 10},
      {"wrong function", kHolding, WithCrc(Hex("01 04 04 00 01 00 02")), 9},
      {"function of a read for a write", kWrite, WithCrc(Hex("01 03 02 00 01")), 9},
      {"wrong byte count", kHolding, WithCrc(Hex("01 03 02 00 01")), 8},
      {"wrong length", kHolding, WithCrc(Hex("01 03 04 00 01 00 02 00")), 16},
      {"write echo of another start", kWrite, WithCrc(Hex("01 10 00 0D 00 02")), 8},
      {"write echo of another count", kWrite, WithCrc(Hex("01 10 00 0C 00 01")), 8},
      {"write echo of wrong length", kWrite, WithCrc(Hex("01 10 00 0C 00 02 00")), 16},
      {"write echo cut short", kWrite, Hex("01 10 00 0C 00 02"), 10},
  };
  // The image is filled with 0xEE; any byte a failed reply touched would differ from the copy
  // taken before.
  for (const Case& c : cases) {
    DeviceImage image;
    std::memset(&image, 0xEE, sizeof image);
    const DeviceImage before = image;
    // Writes are judged against start 12 and count 2, the values the good echoes carry; the echo
    // cases change one of them or the frame length.
    const uint16_t start = c.kind == kWrite ? 12 : 0;
    const uint16_t count = 2;
    EXPECT_EQ(Judge(c.kind, c.reply, start, count, image), c.status) << c.what;
    EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0) << c.what;
  }
}

// Each good reply must return 0 and set the fields named; the next test checks the bytes around
// them.
TEST(Codec, GoodRepliesFillTheirFieldsOnly) {
  struct Case {
    const char* what;
    Kind kind;
    uint16_t start;
    std::vector<uint16_t> registers;
    std::function<void(const DeviceImage&)> check;
  } cases[] = {
      {"HR 0-4",
       kHolding,
       0,
       {0x0101, 9, 2, 3, 500},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.typ_transformer, 1);  // the low byte of the register
         EXPECT_EQ(+im.inp_range, 9);
         EXPECT_EQ(+im.typ_output1, 2);
         EXPECT_EQ(+im.typ_output2, 3);
         EXPECT_EQ(+im.nominalI_for75mB, 500);
       }},
      {"HR 12-15",
       kHolding,
       12,
       {0x000F, 0x4240, 0, 100},
       [](const DeviceImage& im) {
         // Two registers join high word first: 0x000F and 0x4240 give 0x000F4240, which is
         // 1000000.
         EXPECT_EQ(+im.MinFreq, 1000000u);
         EXPECT_EQ(+im.MaxFreq, 100u);
         const uint8_t* raw = reinterpret_cast<const uint8_t*>(&im);
         EXPECT_EQ(ToHex(raw + 15, 4), "40 42 0F 00");  // little-endian at offset 15
       }},
      {"HR 16-27",
       kHolding,
       16,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.PWML1, 1);
         EXPECT_EQ(+im.maxPWM1H, 6);
         EXPECT_EQ(+im.PWML2, 7);
         EXPECT_EQ(+im.maxPWM2H, 12);
       }},
      {"HR 28-31",
       kHolding,
       28,
       {0x3F80, 0x0000, 0xC2C8, 0x0000},
       [](const DeviceImage& im) {
         // A float spans two registers, high word first; 0x3F80 0x0000 is 1.0f.
         EXPECT_EQ(+im.minSCL, 1.0f);
         EXPECT_EQ(+im.maxSCL, -100.0f);
       }},
      {"HR 47", kHolding, 47, {1}, [](const DeviceImage& im) { EXPECT_EQ(+im.fAverPWM, 1); }},
      {"HR 48-51",
       kHolding,
       48,
       {0x0103, 4, 5, 31},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.deviceUart2, 1);
         EXPECT_EQ(+im.packetUart2, 3);
         EXPECT_EQ(+im.num_parMI_forInput, 4);
         EXPECT_EQ(+im.num_parMI_forOutput2, 31);
       }},
      {"HR 52-55",
       kHolding,
       52,
       {100, 200, 3, 4},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.kTransI, 100);
         EXPECT_EQ(+im.ResU, 4);
       }},
      {"HR 2048-2051",
       kHolding,
       2048,
       {17, 6, 2, 1},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.int_sysnum, 17);
         EXPECT_EQ(+im.int_scor, 6);
         // The decoder fills the baud field from the speed code: code 6 yields 115200 here, and
         // code 3 yields 19200 for UART2 below.
         EXPECT_EQ(+im.int_baud, 115200u);
         EXPECT_EQ(+im.int_parity, 2);
         EXPECT_EQ(+im.int_stopbit, 1);
       }},
      {"HR 2052-2056",
       kHolding,
       2052,
       {7, 3, 1, 2, 650},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.uart2_sysnum, 7);
         EXPECT_EQ(+im.uart2_scor, 3);
         EXPECT_EQ(+im.uart2_baud, 19200u);
         EXPECT_EQ(+im.uart2_parity, 1);
         EXPECT_EQ(+im.uart2_stopbit, 2);
         EXPECT_EQ(+im.uart2_tUart, 650);
       }},
      {"IR 0-3",
       kInput,
       0,
       {0x0001, 0x86A0, 0x447A, 0x0000},
       [](const DeviceImage& im) {
         // 0x0001 and 0x86A0 join into 0x000186A0, which is 100000.
         EXPECT_EQ(+im.izm_imp, 100000u);
         EXPECT_EQ(+im.freq, 1000.0f);
       }},
      {"IR 6-13",
       kInput,
       6,
       {0x4120, 0, 0x1111, 0x2222, 0x3F00, 0, 0x3333, 0x4444},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.voltage, 10.0f);
         EXPECT_EQ(+im.current, 0.5f);
       }},
      {"IR 14-16",
       kInput,
       14,
       {10, 20, 30},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.OCR1A, 10);
         EXPECT_EQ(+im.ICR1, 30);
       }},
      {"IR 28-41",
       kInput,
       28,
       {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 7},
       [](const DeviceImage& im) {
         EXPECT_EQ(+im.freqCounts[0], 1u);
         // The last pair, 1 and 7, joins into 0x10007.
         EXPECT_EQ(+im.freqCounts[6], 0x10007u);
       }},
      {"IR 44-45",
       kInput,
       44,
       {0x4048, 0x0000},
       [](const DeviceImage& im) { EXPECT_EQ(+im.izm_znSCL, 3.125f); }},
      // "R740" then Т and М in Windows-1251, trailing blanks and a zero.
      {"IR 512-516",
       kInput,
       512,
       {0x5237, 0x3430, 0xD2CC, 0x2020, 0x2000},
       [](const DeviceImage& im) {
         // The first byte of the field holds the text's length, 6 here, and the text follows it.
         EXPECT_EQ(+im.name[0], 6);
         EXPECT_EQ(DeviceText(im.name), "R740ТМ");
       }},
      {"IR 522-526",
       kInput,
       522,
       {0x7631, 0x2E30, 0x0041, 0x4243, 0x4445},
       [](const DeviceImage& im) { EXPECT_EQ(DeviceText(im.version), "v1.0"); }},
  };
  for (const Case& c : cases) {
    // The reply frame is built as a device sends it: address 1, function 3 or 4, byte count, then
    // each register high byte first. Registers {1, 2} give 01 03 04 00 01 00 02 before the
    // checksum.
    std::vector<uint8_t> frame = {1, static_cast<uint8_t>(c.kind == kInput ? 4 : 3),
                                  static_cast<uint8_t>(2 * c.registers.size())};
    for (uint16_t r : c.registers) {
      frame.push_back(static_cast<uint8_t>(r >> 8));
      frame.push_back(static_cast<uint8_t>(r & 0xFF));
    }
    DeviceImage image = {};
    const uint16_t count = static_cast<uint16_t>(c.registers.size());
    // ASSERT stops at the first failed status, since checking fields of an image the decoder
    // refused would only add noise.
    ASSERT_EQ(Judge(c.kind, WithCrc(frame), c.start, count, image), 0) << c.what;
    c.check(image);
  }
}

// Every register block the tool reads, against the image bytes it must change and no others.
TEST(Codec, EveryBlockStoresExactlyItsBytes) {
  // A run of expected bytes starting at an offset into the image.
  struct Bytes {
    size_t offset;
    const char* hex;
  };
  struct Case {
    Kind kind;
    uint16_t start;
    std::vector<uint16_t> registers;
    std::vector<Bytes> expected;
  } cases[] = {
      {kHolding, 0, {0x0101, 0x0209, 2, 3, 0x01F4}, {{2, "01 09 02 03 F4 01"}}},
      {kHolding, 5, {1, 0x0108}, {{8, "01 08"}}},
      {kHolding, 8, {2, 6, 1, 10}, {{11, "02 06 01 0A"}}},
      {kHolding, 10, {1}, {{13, "01"}}},
      {kHolding, 11, {7}, {{14, "07"}}},
      {kHolding, 12, {0x000F, 0x4240, 0x1234, 0x5678}, {{15, "40 42 0F 00 78 56 34 12"}}},
      {kHolding, 16, {1, 2, 3, 4, 5, 0x0106}, {{24, "01 00 02 00 03 00 04 00 05 00 06 01"}}},
      {kHolding, 22, {7, 8, 9, 10, 11, 0x0C0D}, {{36, "07 00 08 00 09 00 0A 00 0B 00 0D 0C"}}},
      {kHolding, 16, {1, 2, 3}, {{24, "01 00 02 00 03 00"}}},
      {kHolding, 19, {4, 5, 6}, {{30, "04 00 05 00 06 00"}}},
      {kHolding, 22, {7, 8, 9}, {{36, "07 00 08 00 09 00"}}},
      {kHolding, 25, {10, 11, 12}, {{42, "0A 00 0B 00 0C 00"}}},
      {kHolding, 16, {0x0201}, {{24, "01 02"}}},
      {kHolding, 21, {0x0201}, {{34, "01 02"}}},
      {kHolding, 27, {0x0201}, {{46, "01 02"}}},
      {kHolding, 28, {0x3F80, 0, 0xC2C8, 0}, {{48, "00 00 80 3F 00 00 C8 C2"}}},
      {kHolding, 28, {0x3F80, 0x0001}, {{48, "01 00 80 3F"}}},
      {kHolding, 30, {0xC2C8, 0x0002}, {{52, "02 00 C8 C2"}}},
      {kHolding, 47, {1}, {{56, "01"}}},
      {kHolding, 48, {0x0103, 4, 5, 31}, {{57, "01 03 04 05 1F"}}},
      {kHolding, 52, {100, 200, 0x0103, 4}, {{62, "64 00 C8 00 03 01 04 00"}}},
      {kHolding, 2048, {17, 6, 2, 1}, {{80, "00 C2 01 00 06 11 02 01"}}},
      {kHolding, 2048, {5}, {{85, "05"}}},
      {kHolding, 2049, {1}, {{80, "C0 12 00 00 01"}}},
      {kHolding, 2050, {2}, {{86, "02"}}},
      {kHolding, 2051, {2}, {{87, "02"}}},
      {kHolding, 2052, {7, 3, 1, 2, 650}, {{88, "00 4B 00 00 07 03 01 02 8A 02"}}},
      {kHolding, 2053, {6}, {{88, "00 C2 01 00"}, {93, "06"}}},
      {kHolding, 2054, {2}, {{94, "02"}}},
      {kHolding, 2055, {2}, {{95, "02"}}},
      {kHolding, 2056, {1000}, {{96, "E8 03"}}},
      {kInput, 0, {0x0001, 0x86A0, 0x447A, 0}, {{140, "A0 86 01 00 00 00 7A 44"}}},
      {kInput, 2, {0x447A, 0x0001}, {{144, "01 00 7A 44"}}},
      {kInput,
       6,
       {0x4120, 0, 0x1111, 0x2222, 0x3F00, 0, 0x3333, 0x4444},
       {{152, "00 00 20 41 22 22 11 11 00 00 00 3F 44 44 33 33"}}},
      {kInput, 14, {10, 20, 0x0130}, {{168, "0A 00 14 00 30 01"}}},
      {kInput, 21, {0x3F80, 1}, {{178, "01 00 80 3F"}}},
      {kInput, 23, {0x4000, 2}, {{182, "02 00 00 40"}}},
      {kInput, 25, {0x4040, 3}, {{186, "03 00 40 40"}}},
      {kInput,
       28,
       {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 7},
       {{190,
         "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 "
         "07 00 01 00"}}},
      {kInput, 44, {0x4048, 0}, {{222, "00 00 48 40"}}},
      // Text up to the first zero byte, trailing blanks dropped, the rest of the field cleared.
      {kInput,
       512,
       {0x5237, 0x3430, 0xD2CC, 0x2020, 0x2000},
       {{98, "06 52 37 34 30 D2 CC 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}},
      {kInput,
       522,
       {0x7631, 0x2E30, 0x0041, 0x4243, 0x4445},
       {{119, "04 76 31 2E 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = {1, static_cast<uint8_t>(c.kind == kInput ? 4 : 3),
                                  static_cast<uint8_t>(2 * c.registers.size())};
    for (uint16_t r : c.registers) {
      frame.push_back(static_cast<uint8_t>(r >> 8));
      frame.push_back(static_cast<uint8_t>(r & 0xFF));
    }
    // The expected image is the 0xEE fill with the case's runs laid over it. A case with two runs,
    // such as HR 2053, leaves the bytes between them untouched.
    DeviceImage image;
    std::memset(&image, 0xEE, sizeof image);
    uint8_t expected[sizeof(DeviceImage)];
    std::memcpy(expected, &image, sizeof expected);
    for (const Bytes& b : c.expected) {
      const std::vector<uint8_t> bytes = Hex(b.hex);
      std::memcpy(expected + b.offset, bytes.data(), bytes.size());
    }
    // Labels the case, e.g. "HR 28 x2", since these cases have no names of their own.
    const std::string what = std::string(c.kind == kInput ? "IR " : "HR ") +
                             std::to_string(c.start) + " x" + std::to_string(c.registers.size());
    const uint16_t count = static_cast<uint16_t>(c.registers.size());
    ASSERT_EQ(Judge(c.kind, WithCrc(frame), c.start, count, image), 0) << what;
    const auto* got = reinterpret_cast<const uint8_t*>(&image);
    // Byte-by-byte comparison names the offset of each wrong byte. A single speed-code register,
    // as in HR 2049, must also rewrite the four derived bytes in front of it.
    for (size_t i = 0; i < sizeof expected; ++i) {
      EXPECT_EQ(ToHex(got + i, 1), ToHex(expected + i, 1)) << what << ", offset " << i;
    }
  }
}

// A write is confirmed when the echo repeats function, start and count: 00 0C is start 12, and 08
// 07 is 2055.
TEST(Codec, ConfirmedWriteIsStatusZero) {
  DeviceImage image = {};
  EXPECT_EQ(Judge(kWrite, WithCrc(Hex("01 10 00 0C 00 02")), 12, 2, image), 0);
  EXPECT_EQ(Judge(kWrite, WithCrc(Hex("01 10 08 07 00 01")), 2055, 1, image), 0);
}

TEST(Codec, EmptyNameGivesEmptyText) {
  DeviceImage image = {};
  // Only the length byte counts: 0 gives an empty text, whatever bytes follow it.
  image.name[1] = 'X';  // a length byte of 0 wins over what follows
  EXPECT_EQ(DeviceText(image.name), "");
}

TEST(Codec, DisplayBoardPacket) {
  tablo::Packet packet;
  packet.address = 1;
  packet.kind = 2;
  packet.value = 12.5f;
  packet.second = 50.0f;
  uint8_t bytes[tablo::kPacketSize];
  tablo::Encode(packet, bytes);
  // The value 12.5 sits at bytes 3 to 6, high byte first.
  EXPECT_EQ(ToHex(bytes + 3, 4), "41 48 00 00");

  struct Case {
    const char* what;
    int length;
    bool corrupt;
    uint16_t status;
  } cases[] = {
      {"good", 13, false, 0},  {"nothing", 0, false, 65535}, {"short", 12, false, 10},
      {"long", 14, false, 16}, {"bad crc", 13, true, 6},
  };
  // The encoded packet is copied into a larger zeroed buffer, and rxCount alone says how much
  // arrived; lengths 12 and 14 around the good 13 give the short and long statuses.
  for (const Case& c : cases) {
    uint8_t buffer[77] = {};
    std::memcpy(buffer, bytes, sizeof bytes);
    // Byte 5 lies inside the value, so flipping a bit there breaks only the checksum.
    if (c.corrupt) buffer[5] ^= 1;
    LinkParams link;
    link.rxCount = static_cast<uint8_t>(c.length);
    uint32_t value = 0;
    EXPECT_EQ(obrab_buf_write_fromUart2_R740_Tablo(link, buffer, 76, value), c.status) << c.what;
    // Only a good packet hands back the value, as its raw float bits.
    if (c.status == 0) {
      EXPECT_EQ(BitsToFloat(value), 12.5f);
    }
  }
}

}  // namespace
