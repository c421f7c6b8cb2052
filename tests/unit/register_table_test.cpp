// The register table: its own consistency, the CLI's fields built from it, and the simulated
// device taking exactly the table's range through real writes on its pseudo-terminal.
#include "device/register_table.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config_fields.h"
#include "device/crc16.h"
#include "devicecodec/devicecodec.h"
#include "sim_fixture.h"
#include "verify/accuracy.h"

namespace {

using regtable::Field;
using regtable::FieldGroup;
using regtable::FieldKind;

TEST(RegisterTable, KeysAndRegistersAreUniqueAndItemsLieInRange) {
  std::set<std::string> keys;
  std::set<uint16_t> regs;
  for (const Field& f : regtable::Fields()) {
    SCOPED_TRACE(f.key);
    EXPECT_TRUE(keys.insert(f.key).second);
    for (int i = 0; i < regtable::RegisterCount(f); ++i) {
      EXPECT_TRUE(regs.insert(static_cast<uint16_t>(f.reg + i)).second);
      EXPECT_EQ(regtable::FieldForRegister(static_cast<uint16_t>(f.reg + i)), &f);
    }
    EXPECT_EQ(regtable::FindField(f.key), &f);
    EXPECT_EQ(regtable::IsSigned(f), f.kind == FieldKind::Float);
    std::set<uint16_t> values;
    for (const regtable::Item& item : f.items) {
      EXPECT_TRUE(values.insert(item.value).second) << item.text;
      EXPECT_TRUE(regtable::Accepts(f, f.reg, item.value)) << item.text;
    }
    EXPECT_LE(f.min, f.max);
    EXPECT_GE(regtable::OfferMin(f), f.min);
    EXPECT_LE(regtable::OfferMax(f), f.max);
  }
  EXPECT_EQ(regtable::FieldForRegister(32), nullptr);
  EXPECT_EQ(regtable::FieldForRegister(reg::HR_uart2_tUart + 1), nullptr);
}

// Every setting is read by the configuration blocks; the command register is never read.
TEST(RegisterTable, ConfigurationBlocksCoverEverySetting) {
  std::set<uint16_t> read;
  for (const regtable::Block& b : regtable::ConfigBlocks()) {
    if (b.function != reg::kReadHolding) continue;
    for (uint16_t i = 0; i < b.count; ++i) read.insert(static_cast<uint16_t>(b.start + i));
  }
  for (const Field& f : regtable::Fields()) {
    for (int i = 0; i < regtable::RegisterCount(f); ++i) {
      EXPECT_EQ(read.count(static_cast<uint16_t>(f.reg + i)),
                f.group == FieldGroup::Command ? 0u : 1u)
          << f.key;
    }
  }
  for (const regtable::Block& b : regtable::MeasuredBlocks())
    EXPECT_EQ(b.function, reg::kReadInput);
}

// The CLI shows the table's items without their trailing blanks, and a number item not at all.
TEST(RegisterTable, CliFieldsAreTheTableSettings) {
  const std::vector<cli::ConfigField>& fields = cli::ConfigFields();
  size_t n = 0;
  for (const Field& f : regtable::Fields()) {
    if (f.group == FieldGroup::Command) continue;
    ASSERT_LT(n, fields.size());
    EXPECT_STREQ(fields[n].key, f.key);
    EXPECT_EQ(fields[n].reg, f.reg);
    EXPECT_EQ(cli::FindField(f.key)->reg, f.reg);
    for (const regtable::Item& item : f.items) {
      std::string text = item.text;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      std::string meaning = text;
      if (f.kind == FieldKind::Receiver) {
        meaning = std::string(item.value < 256 ? "на Табло" : "на МИ") + ", " + text;
      } else if (text == std::to_string(item.value)) {
        meaning.clear();
      }
      EXPECT_EQ(cli::FieldMeaning(fields[n], item.value), meaning) << f.key;
      EXPECT_EQ(cli::FieldRangeError(fields[n], item.value), "") << f.key;
    }
    if (f.kind == FieldKind::Code || f.kind == FieldKind::Word) {
      const std::string outside = "вне " + std::to_string(f.min) + ".." + std::to_string(f.max);
      if (f.min > 0) {
        EXPECT_EQ(cli::FieldRangeError(fields[n], f.min - 1), outside) << f.key;
      }
      EXPECT_EQ(cli::FieldRangeError(fields[n], f.max + 1), outside) << f.key;
    }
    ++n;
  }
  EXPECT_EQ(n, fields.size());
  EXPECT_EQ(cli::FieldRangeError(*cli::FindField("Uart2Packet"), 12),
            "не приёмник и пакет (0..11 для табло, 256..260 для МИ)");
  EXPECT_EQ(cli::FindField("eprom_cmd"), nullptr);
}

// The image bytes a field takes.
size_t ImageBytes(const Field& f) {
  switch (f.kind) {
    case FieldKind::Code:
      return 1;
    case FieldKind::Word:
    case FieldKind::Receiver:
      return 2;
    default:
      return 4;
  }
}

size_t ImageBytes(const regtable::InputField& f) {
  return f.kind == regtable::InputKind::Text ? sizeof DeviceImage::name : 2u * f.count;
}

// Distinct words, so that a value stored at the wrong place or in the wrong order shows.
uint16_t TestWord(uint16_t reg, int i) { return static_cast<uint16_t>(0x1200 + 0x0101 * i + reg); }

// Each holding field's offset lies inside the image, and the codec stores exactly there what
// the CLI then reads back.
TEST(RegisterTable, HoldingOffsetsAreWhereTheCodecStores) {
  for (const Field& f : regtable::Fields()) {
    SCOPED_TRACE(f.key);
    ASSERT_LE(f.offset + ImageBytes(f), sizeof(DeviceImage));
    DeviceImage image;
    std::memset(&image, 0xEE, sizeof image);
    const DeviceImage before = image;
    uint32_t expected = 0;
    for (int i = 0; i < regtable::RegisterCount(f); ++i) {
      uint16_t word = TestWord(f.reg, i);
      if (f.kind == FieldKind::Code) word &= 0xFF;
      if (f.kind == FieldKind::Receiver) word = regtable::ReceiverValue(1, 3);
      StoreHoldingRegister(image, static_cast<uint16_t>(f.reg + i), word);
      expected = expected << 16 | word;
    }
    EXPECT_EQ(cli::FieldValue(image, f), expected);
    // A speed code also sets its baud, which lies just before it in the image.
    const bool speed = f.reg == reg::HR_int_scor || f.reg == reg::HR_uart2_scor;
    const size_t baudOffset = f.reg == reg::HR_int_scor ? offsetof(DeviceImage, int_baud)
                                                        : offsetof(DeviceImage, uart2_baud);
    const auto* got = reinterpret_cast<const uint8_t*>(&image);
    const auto* was = reinterpret_cast<const uint8_t*>(&before);
    for (size_t b = 0; b < sizeof image; ++b) {
      if (b >= f.offset && b < f.offset + ImageBytes(f)) continue;
      if (speed && b >= baudOffset && b < baudOffset + 4) continue;
      EXPECT_EQ(got[b], was[b]) << "offset " << b;
    }
  }
}

// The input fields cover their registers once each, lie inside the image, and the codec
// stores a read of each exactly at its offset, high word first.
TEST(RegisterTable, InputOffsetsAreWhereTheCodecStores) {
  std::set<std::string> keys;
  std::set<uint16_t> regs;
  for (const regtable::InputField& f : regtable::InputFields()) {
    SCOPED_TRACE(f.key);
    EXPECT_TRUE(keys.insert(f.key).second);
    for (uint16_t i = 0; i < f.count; ++i) {
      EXPECT_TRUE(regs.insert(static_cast<uint16_t>(f.reg + i)).second);
      EXPECT_EQ(regtable::InputFieldForRegister(static_cast<uint16_t>(f.reg + i)), &f);
    }
    ASSERT_LE(f.offset + ImageBytes(f), sizeof(DeviceImage));
    EXPECT_GT(f.scale, 0);
    if (f.kind == regtable::InputKind::Text) continue;  // the codec tests cover the text form

    std::vector<uint8_t> reply = {1, reg::kReadInput, static_cast<uint8_t>(2 * f.count)};
    std::vector<uint8_t> bytes(2u * f.count);
    for (uint16_t i = 0; i < f.count; ++i) {
      const uint16_t word = TestWord(f.reg, i);
      reply.push_back(static_cast<uint8_t>(word >> 8));
      reply.push_back(static_cast<uint8_t>(word & 0xFF));
      // Little-endian in the image; of a pair, the high word is the later one.
      const size_t at =
          f.kind == regtable::InputKind::Word ? 2u * i : 4u * (i / 2) + (i % 2 ? 0 : 2);
      bytes[at] = static_cast<uint8_t>(word & 0xFF);
      bytes[at + 1] = static_cast<uint8_t>(word >> 8);
    }
    reply.resize(reply.size() + 2);
    AppendModbusCrc(reply.data(), reply.size() - 2);
    LinkParams link;
    link.address = 1;
    link.rxCount = static_cast<uint8_t>(reply.size());
    DeviceImage image;
    std::memset(&image, 0xEE, sizeof image);
    uint8_t expected[sizeof(DeviceImage)];
    std::memcpy(expected, &image, sizeof expected);
    std::memcpy(expected + f.offset, bytes.data(), bytes.size());
    ASSERT_EQ(obrab_buf_readIR_R740(link, reply.data(), static_cast<int>(reply.size()) - 1, f.reg,
                                    f.count, image),
              0);
    EXPECT_EQ(std::memcmp(&image, expected, sizeof expected), 0);
  }
  // The read-out's blocks read only registers the table knows.
  for (const regtable::Block& b : regtable::MeasuredBlocks()) {
    for (uint16_t i = 0; i < b.count; ++i) EXPECT_EQ(regs.count(b.start + i), 1u) << b.start + i;
  }
  EXPECT_EQ(regtable::DeviceUnit(regtable::InputFieldOf(reg::IR_kFreq_proc)), "0.01%");
  EXPECT_EQ(regtable::InputRegisterName(regtable::InputFieldOf(reg::IR_name)), "IR 512-516");
}

// The ends of each input range and output kind are those its text names, in its unit.
TEST(RegisterTable, RangeEndsAgreeWithTheirTexts) {
  for (const Field& f : regtable::Fields()) {
    const bool ranges =
        f.reg == reg::HR_inp_range || f.reg == reg::HR_typ_output1 || f.reg == reg::HR_typ_output2;
    for (const regtable::Item& item : f.items) {
      SCOPED_TRACE(std::string(f.key) + " " + item.text);
      if (!ranges) {
        EXPECT_EQ(item.unit, regtable::Unit::None);
        continue;
      }
      verify::Span span;
      ASSERT_TRUE(verify::ParseSpan(item.text, &span));
      EXPECT_EQ(item.low, span.low);
      EXPECT_EQ(item.high, span.high);
      EXPECT_EQ(regtable::UnitText(item.unit), span.unit);
      // HR 1: the current ranges begin at kFirstCurrentRange.
      if (f.reg == reg::HR_inp_range) {
        EXPECT_EQ(item.unit == regtable::Unit::Milliamperes,
                  item.value >= regtable::kFirstCurrentRange);
      }
    }
  }
}

// The parity selectors and the address fields take the one parity list and address range.
TEST(RegisterTable, ParitiesAndAddressesComeFromOneList) {
  for (uint16_t r : {reg::HR_int_parity, reg::HR_uart2_parity}) {
    const Field& f = regtable::FieldOf(r);
    ASSERT_EQ(f.items.size(), regtable::kParityCount) << f.key;
    EXPECT_EQ(f.max, regtable::kParityCount - 1) << f.key;
    for (size_t i = 0; i < regtable::kParityCount; ++i) {
      EXPECT_EQ(regtable::kParities[i].value, i);
      EXPECT_EQ(f.items[i].value, i);
      EXPECT_STREQ(f.items[i].text, regtable::kParities[i].itemText);
    }
  }
  for (uint16_t r : {reg::HR_int_sysnum, reg::HR_uart2_sysnum}) {
    EXPECT_EQ(regtable::FieldOf(r).min, regtable::kFirstAddress);
    EXPECT_EQ(regtable::FieldOf(r).max, regtable::kLastAddress);
  }
}

// One write: the words for the field's registers and whether the device takes them.
struct WriteCase {
  std::vector<uint16_t> words;
  bool accepted;
};

std::vector<uint16_t> FloatWords(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)};
}

// min and max are taken; min - 1 and max + 1 are refused where a register can hold them.
std::vector<WriteCase> CasesOf(const Field& f) {
  std::vector<WriteCase> cases;
  switch (f.kind) {
    case FieldKind::Long:
      cases = {{{0, 0}, true}, {{0xFFFF, 0xFFFF}, true}};
      break;
    case FieldKind::Float:
      cases = {{FloatWords(-FLT_MAX), true}, {FloatWords(FLT_MAX), true}};
      break;
    case FieldKind::Receiver:
      // Each receiver's packet kinds are a range of their own.
      for (uint16_t receiver : {regtable::kReceiverTablo, regtable::kReceiverMeter}) {
        const regtable::List<regtable::Item> packets = regtable::Uart2Packets(receiver);
        const uint16_t first = packets[0].value, last = packets[packets.size() - 1].value;
        cases.push_back({{first}, true});
        cases.push_back({{last}, true});
        if (first > 0) cases.push_back({{static_cast<uint16_t>(first - 1)}, false});
        cases.push_back({{static_cast<uint16_t>(last + 1)}, false});
      }
      break;
    default:
      cases.push_back({{static_cast<uint16_t>(f.min)}, true});
      cases.push_back({{static_cast<uint16_t>(f.max)}, true});
      if (f.min > 0) cases.push_back({{static_cast<uint16_t>(f.min - 1)}, false});
      if (f.max < 0xFFFF) cases.push_back({{static_cast<uint16_t>(f.max + 1)}, false});
  }
  return cases;
}

class SimulatorRange : public simtest::SimTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SimulatorRange, TakesExactlyTheTableRange) {
  const Field& f = regtable::Fields()[GetParam()];
  // An RS-485 setting moves the device's line after the reply: each write gets a fresh one.
  const bool movesLine = f.group == FieldGroup::Rs485Line;
  for (const WriteCase& c : CasesOf(f)) {
    SCOPED_TRACE(::testing::Message()
                 << f.key << " = " << c.words[0]
                 << (c.words.size() > 1 ? "," + std::to_string(c.words[1]) : ""));
    if (!sim_ || movesLine) {
      if (sim_) sim_->stop();
      StartSim();
    }
    simtest::Modbus m = simtest::Master(sim_->rs485Path(), 9600, 1);
    ASSERT_TRUE(m);
    const int n = static_cast<int>(c.words.size());
    std::vector<uint16_t> before(c.words.size());
    ASSERT_EQ(modbus_read_registers(m.get(), f.reg, n, before.data()), n);
    const int rc = n == 1 ? modbus_write_register(m.get(), f.reg, c.words[0])
                          : modbus_write_registers(m.get(), f.reg, n, c.words.data());
    if (c.accepted) {
      EXPECT_EQ(rc, 1 + (n == 2)) << modbus_strerror(errno);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errno, EMBXILVAL) << modbus_strerror(errno);
    }
    if (movesLine) continue;
    std::vector<uint16_t> after(c.words.size());
    ASSERT_EQ(modbus_read_registers(m.get(), f.reg, n, after.data()), n);
    EXPECT_EQ(after, c.accepted ? c.words : before);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, SimulatorRange,
                         ::testing::Range(size_t{0}, regtable::Fields().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           return std::string(regtable::Fields()[param.param].key);
                         });

}  // namespace
