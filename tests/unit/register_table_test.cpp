// The register table: its own consistency, the CLI's fields built from it, and the simulated
// device taking exactly the table's range through real writes on its pseudo-terminal.
#include "device/register_table.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config_fields.h"
#include "sim_fixture.h"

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
