// The settings file: any bytes on disk are read as the window reads its settings at start,
// r740tm-cli takes the same link settings from them through the same reader, and the
// settings written back read as they were written.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "device/speed_table.h"
#include "fuzz/require.h"
#include "fuzz/temp_file.h"
#include "platform/ini_file.h"
#include "portlib/portlib.h"
#include "settings_ini.h"

namespace {

const QString kSections[] = {QStringLiteral("связь"), QStringLiteral("Uart2")};
const QString kKeys[] = {QStringLiteral("НОМЕР"), QStringLiteral("СКОРОСТЬ"),
                         QStringLiteral("ПАРИТЕТ"), QStringLiteral("СТОПБИТ"),
                         QStringLiteral("ПЕРИОД ОПРОСА")};
const QString kPort = QStringLiteral("ПОРТ");
const QString kTimeouts = QStringLiteral("таймауты");

const std::string& SettingsPath() {
  static const std::string path = fuzz::ScratchDir() + "/r740tm.ini";
  return path;
}

// The line settings as the window takes them from its settings file.
cli::LineSettings WindowSettings(const IniFile& ini, const QString& section) {
  cli::LineSettings s;
  const QString port = ini.ReadString(section, kPort, QString());
  if (!port.isEmpty()) s.port = port.toStdString();
  s.address = static_cast<uint8_t>(ini.ReadInteger(section, kKeys[0], 1) & 0xFF);
  s.baud = static_cast<uint32_t>(ini.ReadInteger(section, kKeys[1], 9600));
  s.parity = static_cast<uint8_t>(ini.ReadInteger(section, kKeys[2], 0) & 0xFF);
  s.stopBits = static_cast<uint8_t>(ini.ReadInteger(section, kKeys[3], 1) & 0xFF);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = QString::fromStdString(SettingsPath());
  fuzz::WriteFile(SettingsPath(), data, size);
  IniFile ini(path);

  // What the settings holder reads at start.
  for (const QString& section : kSections) {
    (void)ini.SectionExists(section);
    for (const QString& key : kKeys) {
      const int value = ini.ReadInteger(section, key, 1);
      (void)SpeedToCode(static_cast<uint32_t>(value));
      (void)ini.ValueExists(section, key);
    }
    const QString port = ini.ReadString(section, kPort, QStringLiteral("COM1"));
    (void)ResolvePortName(port.toStdString());
  }

  // r740tm-cli takes its defaults from the same file: the same link as the window's.
  cli::IniData cliData;
  FUZZ_REQUIRE(cli::ReadIniFile(SettingsPath(), &cliData));
  for (const QString& section : kSections) {
    const cli::LineSettings window = WindowSettings(ini, section);
    cli::LineSettings tool;
    cli::LinkFromIni(cliData, section.toStdString(), &tool);
    FUZZ_REQUIRE(tool.port == window.port);
    FUZZ_REQUIRE(tool.address == window.address);
    FUZZ_REQUIRE(tool.baud == window.baud);
    FUZZ_REQUIRE(tool.parity == window.parity);
    FUZZ_REQUIRE(tool.stopBits == window.stopBits);
  }

  // What the holder writes at exit, over the same file: it must read back as written.
  ini.WriteString(kSections[0], kPort, QStringLiteral("COM3"));
  ini.WriteString(kSections[1], kPort, QStringLiteral("/dev/ttyUSB0"));
  int n = 0;
  for (const QString& section : kSections) {
    for (const QString& key : kKeys) ini.WriteInteger(section, key, 1000 * ++n - 70000);
  }
  ini.WriteInteger(kTimeouts, QStringLiteral(" RIT"), 16);
  FUZZ_REQUIRE(ini.UpdateFile());
  IniFile reread(path);
  FUZZ_REQUIRE(reread.ReadString(kSections[0], kPort, QString()) == QStringLiteral("COM3"));
  FUZZ_REQUIRE(reread.ReadString(kSections[1], kPort, QString()) == QStringLiteral("/dev/ttyUSB0"));
  n = 0;
  for (const QString& section : kSections) {
    for (const QString& key : kKeys)
      FUZZ_REQUIRE(reread.ReadInteger(section, key, 0) == 1000 * ++n - 70000);
  }
  FUZZ_REQUIRE(reread.ReadInteger(kTimeouts, QStringLiteral(" RIT"), 0) == 16);
  return 0;
}
