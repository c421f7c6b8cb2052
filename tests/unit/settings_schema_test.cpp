// The settings file's schema against real files on disk, read as r740tm-cli reads them: the
// defaults of a missing file or key, and stored values out of range passed over.
#include "settings/settings_schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "settings_ini.h"
#include "temp_runtime_dir.h"

namespace {

using settings::Key;
using settings::KeyKind;

// Truncates, so each case's file holds only that case's bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Compares every field r740tm-cli opened the line with against the schema's kLine defaults; speed
// is cast to baud's unsigned type for the comparison.
void ExpectLineDefaults(const cli::LineSettings& line, const std::string& where) {
  EXPECT_EQ(line.port, settings::kLine.port.text) << where;
  EXPECT_EQ(line.address, settings::kLine.address.Integer()) << where;
  EXPECT_EQ(line.baud, static_cast<uint32_t>(settings::kLine.speed.Integer())) << where;
  EXPECT_EQ(line.parity, settings::kLine.parity.Integer()) << where;
  EXPECT_EQ(line.stopBits, settings::kLine.stopBits.Integer()) << where;
}

// Each case gets its own file, named after the case. For "no file" nothing is written, so
// ReadIniFile fails, yet the link and check settings must still come out as the defaults.
TEST(SettingsSchema, MissingFileOrKeysReadAsTheDefaults) {
  TempRuntimeDir dir;
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no file at all
  };
  const Case cases[] = {
      {"no file", nullptr},
      {"an empty file", ""},
      {"sections without keys", "[связь]\r\n[Uart2]\r\n[таймауты]\r\n[шлюзы]\r\n[проверка]\r\n"},
      {"keys in other sections",
       "[прочее]\nПОРТ=COM9\nНОМЕР=9\nСКОРОСТЬ=19200\nТОЧЕК=3\nКЛАСС=1\nПОВЕРИТЕЛЬ=x\n"},
      {"empty values", "[связь]\nПОРТ=\nНОМЕР=\n[проверка]\nТОЧЕК=\nКЛАСС=\nПОВЕРИТЕЛЬ=\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.what + ".ini";
    if (c.bytes) WriteBytes(path, c.bytes);
    cli::IniData data;
    EXPECT_EQ(cli::ReadIniFile(path, &data), c.bytes != nullptr) << c.what;

    // What r740tm-cli opens a line with when the file says nothing: the window's defaults.
    for (const char* section : {settings::kLinkSection, settings::kMonitorSection}) {
      // The link and monitor sections both fall back to the same kLine defaults.
      cli::LineSettings line;
      cli::LinkFromIni(data, section, &line);
      ExpectLineDefaults(line, std::string(c.what) + ", " + section);
    }
    // The engineer, approver, rule and interval are compared with fixed values: empty, 0 and 12
    // months.
    cli::CheckSettings check;
    cli::CheckFromIni(data, &check);
    EXPECT_EQ(check.points, settings::kCheck.points.Integer()) << c.what;
    EXPECT_EQ(check.settleMs, settings::kCheck.settleMs.Integer()) << c.what;
    EXPECT_EQ(check.reads, settings::kCheck.reads.Integer()) << c.what;
    EXPECT_EQ(check.limit, settings::kCheck.limit.value) << c.what;
    EXPECT_EQ(check.engineer, "") << c.what;
    EXPECT_EQ(check.levelTolerance, settings::kCheck.levelTolerance.value) << c.what;
    EXPECT_EQ(check.rule, 0) << c.what;
    EXPECT_EQ(check.intervalMonths, 12) << c.what;
    EXPECT_EQ(check.approver, "") << c.what;

    // Every key missing reads as its default, and the default is a value the key takes.
    for (const settings::SectionKeys& s : settings::AllSections()) {
      // Integer keys must take their own default and read it back, number keys only take it, and
      // text keys are compared only where the file lacks them. In "empty values", ПОРТ= exists and
      // is empty, so the default is not expected for it.
      for (const Key* key : s.keys) {
        const std::string where = std::string(c.what) + ": [" + s.section + "] " + key->name;
        if (key->kind == KeyKind::kInteger) {
          EXPECT_TRUE(key->Takes(key->value)) << where;
          EXPECT_EQ(data.ReadInteger(s.section, key->name, key->Integer()), key->Integer())
              << where;
        } else if (key->kind == KeyKind::kNumber) {
          EXPECT_TRUE(key->Takes(key->value)) << where;
        } else if (!data.ValueExists(s.section, key->name)) {
          EXPECT_EQ(data.ReadString(s.section, key->name, key->text), key->text) << where;
        }
      }
    }
  }
}

// Which field r740tm-cli verify takes a key of the check's section into.
double CheckField(const cli::CheckSettings& check, const Key* key) {
  // Keys are matched by address, so only the kCheck members themselves are found; any other key
  // falls through to limit.
  if (key == &settings::kCheck.points) return static_cast<double>(check.points);
  if (key == &settings::kCheck.settleMs) return static_cast<double>(check.settleMs);
  if (key == &settings::kCheck.reads) return static_cast<double>(check.reads);
  if (key == &settings::kCheck.levelTolerance) return check.levelTolerance;
  if (key == &settings::kCheck.rule) return static_cast<double>(check.rule);
  if (key == &settings::kCheck.intervalMonths) return static_cast<double>(check.intervalMonths);
  return check.limit;
}

// Each case writes one key alone in its section. Check-section keys are read through CheckFromIni,
// and integer keys also as the window reads them. For points, 2 and 11 are taken, while 1 and 12
// give the default 5.
TEST(SettingsSchema, StoredValuesOutOfRangeArePassedOver) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  const std::string check = settings::kCheckSection;
  struct Case {
    std::string section;
    const Key* key;
    const char* text;
    double taken;  // the value read; the default when the stored one is passed over
  };
  const Key* points = &settings::kCheck.points;
  const Key* settle = &settings::kCheck.settleMs;
  const Key* reads = &settings::kCheck.reads;
  const Key* limit = &settings::kCheck.limit;
  const Key* tolerance = &settings::kCheck.levelTolerance;
  const Key* rule = &settings::kCheck.rule;
  const Key* interval = &settings::kCheck.intervalMonths;
  const Key* poll = &settings::kPollPeriod;
  const Key* gatewayPort = &settings::kGateway.port;
  // "4294967298" is past int, so it is no integer and gives the default 5 rather than a wrapped
  // value.
  const Case cases[] = {
      {check, points, "1", 5},
      {check, points, "2", 2},
      {check, points, "11", 11},
      {check, points, "12", 5},
      {check, points, "4294967298", 5},  // past int: no integer at all
      {check, settle, "-1", 2000},
      {check, settle, "0", 0},
      {check, settle, "60000", 60000},
      {check, settle, "60001", 2000},
      {check, reads, "0", 5},
      {check, reads, "1", 1},
      {check, reads, "100", 100},
      {check, reads, "101", 5},
      {check, limit, "0", 0.5},
      {check, limit, "0.01", 0.01},  // the window's box passes it over; r740tm-cli takes it
      {check, limit, "10", 10},
      {check, limit, "10.5", 0.5},
      {check, limit, "1,5", 0.5},  // r740tm-cli reads no decimal comma
      {check, limit, "nan", 0.5},
      {check, tolerance, "0", 2},
      {check, tolerance, "0.5", 0.5},
      {check, tolerance, "50", 50},
      {check, tolerance, "51", 2},
      {check, rule, "1", 1},
      {check, rule, "2", 0},
      {check, interval, "0", 12},
      {check, interval, "1", 1},
      {check, interval, "120", 120},
      {check, interval, "121", 12},
      {settings::kLinkSection, poll, "-1", 2},
      {settings::kLinkSection, poll, "0", 0},
      {settings::kLinkSection, poll, "7", 7},
      {settings::kLinkSection, poll, "8", 2},
      {settings::kGatewaysSection, gatewayPort, "0", 502},
      {settings::kGatewaysSection, gatewayPort, "1", 1},
      {settings::kGatewaysSection, gatewayPort, "65535", 65535},
      {settings::kGatewaysSection, gatewayPort, "65536", 502},
  };
  for (const Case& c : cases) {
    const std::string where = "[" + c.section + "] " + c.key->name + "=" + c.text;
    WriteBytes(path, "[" + c.section + "]\r\n" + c.key->name + "=" + c.text + "\r\n");
    cli::IniData data;
    ASSERT_TRUE(cli::ReadIniFile(path, &data)) << where;
    // Poll and gateway port lie outside the check section, so they are checked only on the integer
    // path below.
    if (c.section == check) {
      cli::CheckSettings taken;
      cli::CheckFromIni(data, &taken);
      EXPECT_EQ(CheckField(taken, c.key), c.taken) << where;
    }
    // limit and tolerance are numbers, not integers, so CheckFromIni above is their only check.
    if (c.key->kind == KeyKind::kInteger) {
      // As the window reads it: the default unless the key holds an integer in range.
      const int stored = data.ReadInteger(c.section, c.key->name, c.key->Integer());
      EXPECT_EQ(c.key->Takes(stored) ? stored : c.key->Integer(), c.taken) << where;
    }
  }
}

}  // namespace
