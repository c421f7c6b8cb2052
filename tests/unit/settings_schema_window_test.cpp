// What the window writes through the settings schema, on a real file: the file's bytes (names,
// their case and order, the values), and every key read back by r740tm-cli to the same value.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "device/cp1251.h"
#include "platform/ini_file.h"
#include "settings/settings_schema.h"
#include "settings_ini.h"
#include "temp_runtime_dir.h"
#include "verify/references.h"

namespace {

using settings::Key;
using settings::KeyKind;

// Builds a QString from the UTF-8 bytes and their explicit length; every section, key name and
// value goes through it, since IniFile takes only QString.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

// Writes one table of rows through IniFile and compares the file's raw bytes with a Windows-1251
// text. It then reads every key back three ways: through cli::ReadIniFile, through IniFile, and
// through the typed readers the CLI and the check use.
TEST(SettingsSchema, WhatTheWindowWritesTheCliReadsBack) {
  TempRuntimeDir dir;
  const std::string path = dir.path() + "/r740tm.ini";
  // uart2 holds kMonitorSection, which the expected bytes show as [Uart2].
  const std::string link = settings::kLinkSection, uart2 = settings::kMonitorSection;
  const std::string timeouts = settings::kTimeoutsSection;
  const std::string gateways = settings::kGatewaysSection, check = settings::kCheckSection;
  // The same Key objects of line serve both the link and the monitor section. Only Row.section
  // tells them apart, which is why the coverage set below pairs each key with its section.
  const auto& line = settings::kLine;
  const auto& gateway = settings::kGateway;
  const auto& ck = settings::kCheck;
  const std::string refs = settings::kReferencesSection;
  const auto& ref = settings::kReference;
  // One key as written: its section, its schema Key, its number and its value as text. Integer
  // keys are parsed from that text with std::stoi.
  struct Row {
    std::string section;
    const Key* key;
    int number;  // of a numbered key; 0 for a plain one
    std::string value;
  };
  // In the order the window writes them: the links and time-outs (the settings holder), the
  // gateways (their dialog), the check (its window).
  const Row rows[] = {
      {link, &line.port, 0, "COM7"},
      {link, &line.address, 0, "12"},
      {link, &line.speed, 0, "19200"},
      {link, &line.parity, 0, "2"},
      {link, &line.stopBits, 0, "2"},
      {link, &settings::kPollPeriod, 0, "5"},
      {uart2, &line.port, 0, "/dev/ttyUSB1"},
      {uart2, &line.address, 0, "3"},
      {uart2, &line.speed, 0, "115200"},
      {uart2, &line.parity, 0, "1"},
      {uart2, &line.stopBits, 0, "1"},
      {timeouts, &settings::kTimeouts[0], 0, "5"},
      {timeouts, &settings::kTimeouts[1], 0, "2"},
      {timeouts, &settings::kTimeouts[2], 0, "10"},
      {timeouts, &settings::kTimeouts[3], 0, "0"},
      {timeouts, &settings::kTimeouts[4], 0, "30"},
      {gateways, &gateway.count, 0, "2"},
      {gateways, &gateway.name, 1, "щит 1"},
      {gateways, &gateway.host, 1, "127.0.0.1"},
      {gateways, &gateway.port, 1, "5020"},
      {gateways, &gateway.kind, 1, gateway.rtuKind},
      {gateways, &gateway.name, 2, "цех"},
      {gateways, &gateway.host, 2, "localhost"},
      {gateways, &gateway.port, 2, "502"},
      {gateways, &gateway.kind, 2, gateway.tcpKind},
      {check, &ck.engineer, 0, "Иванов И. И."},
      {check, &ck.points, 0, "6"},
      {check, &ck.limit, 0, "0.25"},
      {check, &ck.settleMs, 0, "1500"},
      {check, &ck.reads, 0, "8"},
      {check, &ck.levelTolerance, 0, "2.5"},
      {check, &ck.rule, 0, "1"},
      {check, &ck.intervalMonths, 0, "24"},
      {check, &ck.approver, 0, "Петров П. П."},
      {check, &ck.source, 0, "S-1"},
      {check, &ck.meter, 0, "M-2"},
      {refs, &ref.count, 0, "1"},
      {refs, &ref.type, 1, "Fluke 707"},
      {refs, &ref.serial, 1, "S-1"},
      {refs, &ref.certificate, 1, "С-ГЧ/01-12-2026/123"},
      {refs, &ref.validUntil, 1, "2027-06-30"},
      {refs, &ref.uncertainty[0], 1, "0.002"},
      {refs, &ref.resolution[0], 1, "0.001"},
      {refs, &ref.uncertainty[1], 1, ""},
      {refs, &ref.resolution[1], 1, ""},
      {refs, &ref.uncertainty[2], 1, "0.02"},
      {refs, &ref.resolution[2], 1, "0.01"},
  };
  // A plain key keeps its name, and a numbered one takes Numbered(number): gateway.name with 1
  // appears as ИМЯ1 in the expected bytes.
  const auto name = [](const Row& r) { return r.number ? r.key->Numbered(r.number) : r.key->name; };

  // Every key of the schema is in the table.
  std::set<std::pair<std::string, const Key*>> written;
  // The set collapses repeats, so gateway.name, written for gateways 1 and 2, counts once.
  for (const Row& r : rows) written.insert({r.section, r.key});
  // Coverage runs from the schema to the table: a key added to any section of AllSections without
  // a row here fails this loop.
  for (const settings::SectionKeys& s : settings::AllSections()) {
    for (const Key* key : s.keys) {
      // The message names the missing key as "[section] name".
      EXPECT_TRUE(written.count({s.section, key})) << "[" << s.section << "] " << key->name;
    }
  }

  {
    // The block bounds ini's life to the writing; the bytes are read only after UpdateFile has
    // reported success.
    IniFile ini(Q(path));
    for (const Row& r : rows) {
      // The key's kind picks the writer. Integer keys go through WriteInteger(std::stoi(value)),
      // so their table text must be a decimal integer, such as "19200". Every other kind,
      // including "0.25" and the empty reference figures, goes through WriteString.
      if (r.key->kind == KeyKind::kInteger) {
        ini.WriteInteger(Q(r.section), Q(name(r)), std::stoi(r.value));
      } else {
        ini.WriteString(Q(r.section), Q(name(r)), Q(r.value));
      }
    }
    QString error;
    // A failed write stops the test here and prints IniFile's error text.
    ASSERT_TRUE(ini.UpdateFile(&error)) << error.toStdString();
  }
  // Binary mode keeps the CRLF line ends as they are, so the comparison below sees the exact
  // bytes.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Sections appear in the order of their first row and keys in row order. Each line ends in CRLF,
  // and the whole text is encoded by Utf8ToCp1251. An empty value still gives a "NAME=" line, and
  // the time-out names carry a leading space.
  EXPECT_EQ(bytes, Utf8ToCp1251("[связь]\r\nПОРТ=COM7\r\nНОМЕР=12\r\nСКОРОСТЬ=19200\r\n"
                                "ПАРИТЕТ=2\r\nСТОПБИТ=2\r\nПЕРИОД ОПРОСА=5\r\n"
                                "[Uart2]\r\nПОРТ=/dev/ttyUSB1\r\nНОМЕР=3\r\nСКОРОСТЬ=115200\r\n"
                                "ПАРИТЕТ=1\r\nСТОПБИТ=1\r\n"
                                "[таймауты]\r\n RIT=5\r\n RTTM=2\r\n RTTC=10\r\n WTTM=0\r\n"
                                " WTTC=30\r\n"
                                "[шлюзы]\r\nЧИСЛО=2\r\nИМЯ1=щит 1\r\nУЗЕЛ1=127.0.0.1\r\n"
                                "ПОРТ1=5020\r\nВИД1=RTU\r\nИМЯ2=цех\r\nУЗЕЛ2=localhost\r\n"
                                "ПОРТ2=502\r\nВИД2=TCP\r\n"
                                "[проверка]\r\nПОВЕРИТЕЛЬ=Иванов И. И.\r\nТОЧЕК=6\r\n"
                                "КЛАСС=0.25\r\nВЫДЕРЖКА_МС=1500\r\nОТСЧЕТОВ=8\r\n"
                                "ДОПУСК_УРОВНЯ=2.5\r\nПРАВИЛО=1\r\nИНТЕРВАЛ_МЕС=24\r\n"
                                "УТВЕРДИЛ=Петров П. П.\r\nИСТОЧНИК=S-1\r\nИЗМЕРИТЕЛЬ=M-2\r\n"
                                "[эталоны]\r\nЧИСЛО=1\r\nТИП1=Fluke 707\r\n"
                                "ЗАВОДСКОЙ_НОМЕР1=S-1\r\nСВИДЕТЕЛЬСТВО1=С-ГЧ/01-12-2026/123\r\n"
                                "ДЕЙСТВИТЕЛЕН_ДО1=2027-06-30\r\nНЕОПРЕДЕЛЕННОСТЬ_МА1=0.002\r\n"
                                "ДИСКРЕТНОСТЬ_МА1=0.001\r\nНЕОПРЕДЕЛЕННОСТЬ_В1=\r\n"
                                "ДИСКРЕТНОСТЬ_В1=\r\nНЕОПРЕДЕЛЕННОСТЬ_МВ1=0.02\r\n"
                                "ДИСКРЕТНОСТЬ_МВ1=0.01\r\n"));

  // Each key as r740tm-cli and the window read it again.
  cli::IniData data;
  // ReadIniFile must succeed before data's lookups mean anything.
  ASSERT_TRUE(cli::ReadIniFile(path, &data));
  const IniFile reread(Q(path));
  for (const Row& r : rows) {
    const std::string where = "[" + r.section + "] " + name(r);
    // Find returns null for a missing key, which the assertion catches before the pointer is
    // dereferenced.
    const std::string* value = data.Find(r.section, name(r));
    ASSERT_NE(value, nullptr) << where;
    // The values are compared as strings, so each must come back as exactly the text written,
    // empty ones included.
    EXPECT_EQ(*value, r.value) << where;
    // ReadString falls back to an empty QString. For the empty reference figures this check alone
    // could not tell a missing key, so it is data.Find above that proves those keys exist.
    EXPECT_EQ(reread.ReadString(Q(r.section), Q(name(r)), QString()).toStdString(), r.value)
        << where;
  }
  // And through the readers r740tm-cli opens its lines and runs its check with.
  cli::LineSettings main, monitor;
  // One reader serves both links; only the section name passed differs.
  cli::LinkFromIni(data, link, &main);
  cli::LinkFromIni(data, uart2, &monitor);
  EXPECT_EQ(main.port, "COM7");
  EXPECT_EQ(main.address, 12);
  EXPECT_EQ(main.baud, 19200u);
  EXPECT_EQ(main.parity, 2);
  EXPECT_EQ(main.stopBits, 2);
  EXPECT_EQ(monitor.port, "/dev/ttyUSB1");
  EXPECT_EQ(monitor.address, 3);
  EXPECT_EQ(monitor.baud, 115200u);
  EXPECT_EQ(monitor.parity, 1);
  EXPECT_EQ(monitor.stopBits, 1);
  cli::CheckSettings taken;
  // CheckFromIni fills CheckSettings; the source and meter rows are read back only through the
  // loops above.
  cli::CheckFromIni(data, &taken);
  EXPECT_EQ(taken.engineer, "Иванов И. И.");
  EXPECT_EQ(taken.points, 6);
  EXPECT_EQ(taken.limit, 0.25);
  EXPECT_EQ(taken.settleMs, 1500);
  EXPECT_EQ(taken.reads, 8);
  EXPECT_EQ(taken.levelTolerance, 2.5);
  EXPECT_EQ(taken.rule, 1);
  EXPECT_EQ(taken.intervalMonths, 24);
  EXPECT_EQ(taken.approver, "Петров П. П.");
  // The register of reference instruments as the check reads it.
  const std::vector<verify::Reference> list = verify::LoadReferences(data);
  // One instrument, matching ЧИСЛО=1.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].serial, "S-1");
  EXPECT_EQ(list[0].certificate, "С-ГЧ/01-12-2026/123");
  EXPECT_EQ(list[0].validUntil, "2027-06-30");
  // rangeOf looks a range up by its unit text; the mV pair was written with figures, so it is
  // present.
  ASSERT_NE(list[0].rangeOf("мВ"), nullptr);
  EXPECT_EQ(list[0].rangeOf("мВ")->uncertainty, 0.02);
  EXPECT_EQ(list[0].rangeOf("мА")->resolution, 0.001);
  // The volt range, whose uncertainty and resolution were both written empty, comes back absent
  // rather than zero.
  EXPECT_EQ(list[0].rangeOf("В"), nullptr);
}

}  // namespace
