/*
 * Keeps the settings file for the whole run and moves its values between the file, the
 * connection's records and the main window's controls. The constructor registers the object in the
 * global FMsetup and runs FormCreate. FormCreate makes the folder, writes a full file when none
 * existed, and only then sets ok_ and loads. LoadSettings reads both line sections into
 * LinkSettings and MonitorSettings, resolves the ports against the lists, shows the values and
 * copies the records into MainLink and MonitorLink. SaveSettings writes the records back,
 * optionally with the main link's timeouts, and updates the file.
 */
#include "shell/tfmsetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "config/ports_page.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/gateways.h"
#include "frame/port_lists.h"
#include "platform/config_dir.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "settings/settings_schema.h"
#include "shell/tfmain.h"

TFMsetup* FMsetup = nullptr;

namespace {

using settings::kLine;
constexpr const settings::Key& kPoll = settings::kPollPeriod;
// The polling period is stored as an index into PollPeriods; the assert ties the key's range
// 0..max to the table length, so any value that Takes accepts is a valid index.
static_assert(kPoll.min == 0 && kPoll.max + 1 == kPollPeriodCount,
              "the stored polling period indexes PollPeriods");

QString Name(const char* text) { return QString::fromUtf8(text); }

const QString kLink = Name(settings::kLinkSection);
const QString kUart2 = Name(settings::kMonitorSection);
const QString kTimeouts = Name(settings::kTimeoutsSection);
const QString kPort = Name(kLine.port.name);
const QString kAddress = Name(kLine.address.name);
const QString kSpeed = Name(kLine.speed.name);
const QString kParity = Name(kLine.parity.name);
const QString kStopBits = Name(kLine.stopBits.name);
const QString kPollPeriod = Name(kPoll.name);

// Small values are held in 8 bits; larger numbers in the file keep their low byte.
uint8_t Low8(int value) { return static_cast<uint8_t>(value & 0xFF); }

void ReadLineSettings(const IniFile& ini, const QString& section, LineSettings& rec) {
  // Each value falls back to the key's default when the section lacks it. The port is not read
  // here, because LoadSettings resolves it against the ports that exist now.
  rec.address = Low8(ini.ReadInteger(section, kAddress, kLine.address.Integer()));
  rec.baud = static_cast<uint32_t>(ini.ReadInteger(section, kSpeed, kLine.speed.Integer()));
  // speedCode is derived from the baud just read, so the two always agree after a load.
  rec.speedCode = SpeedToCode(rec.baud);
  rec.parity = Low8(ini.ReadInteger(section, kParity, kLine.parity.Integer()));
  rec.stopBits = Low8(ini.ReadInteger(section, kStopBits, kLine.stopBits.Integer()));
}

// A null pollPeriodIndex skips the period key; the monitor section is written that way.
void WriteLineSettings(IniFile& ini, const QString& section, const LineSettings& rec,
                       const int* pollPeriodIndex) {
  ini.WriteString(section, kPort, QString::fromStdString(rec.port));
  ini.WriteInteger(section, kAddress, rec.address);
  ini.WriteInteger(section, kSpeed, static_cast<int>(rec.baud));
  ini.WriteInteger(section, kParity, rec.parity);
  ini.WriteInteger(section, kStopBits, rec.stopBits);
  if (pollPeriodIndex) ini.WriteInteger(section, kPollPeriod, *pollPeriodIndex);
}

void CopyToLink(const LineSettings& rec, LinkParams& link) {
  SetLinkPortName(link, rec.port);
  link.baud = rec.baud;
  link.speedCode = rec.speedCode;
  link.address = rec.address;
  link.parity = rec.parity;
  link.stopBits = rec.stopBits;
  // Data bits are not kept in the file; both links get 8.
  link.dataBits = 8;
}

}  // namespace

TFMsetup::TFMsetup(TFmain& main, QWidget* parent) : QWidget(parent), main_(main) {
  setObjectName(QStringLiteral("FMsetup"));
  setWindowTitle(QStringLiteral("для .INI"));
  // The global names this object from before FormCreate runs.
  FMsetup = this;
  FormCreate();
}

TFMsetup::~TFMsetup() {
  // A later holder may have replaced the global, so it is cleared only while it still names this
  // object.
  if (FMsetup == this) FMsetup = nullptr;
}

void TFMsetup::FormCreate() {
  const QString path = SettingsFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Checked before the IniFile is made, so the answer reflects the disk before the file is opened.
  const bool existed = QFileInfo::exists(path);
  settingsFile_ = std::make_unique<IniFile>(path);
  if (!existed) {
    QString error;
    // A new file is written in full, timeouts included, from the current records; if that fails,
    // ok_ stays false and nothing is loaded.
    if (!SaveSettings(true, &error)) {
      ShowMessage(QStringLiteral("Не удаётся создать файл настроек %1: %2").arg(path, error));
      return;
    }
  }
  ok_ = true;
  LoadSettings();
}

void TFMsetup::LoadSettings() {
  const IniFile& ini = *settingsFile_;
  ReadLineSettings(ini, kLink, main_.connection().LinkSettings);
  const int period = ini.ReadInteger(kLink, kPollPeriod, kPoll.Integer());
  // An index outside the table would read past it: such a value takes the default.
  main_.PollPeriodIndex = kPoll.Takes(period) ? period : kPoll.Integer();
  ReadLineSettings(ini, kUart2, main_.connection().MonitorSettings);

  // A stored port that is absent now stays the link's port, listed as absent, so that
  // closing keeps its name in the file.
  main_.Gateways = ReadGateways(ini);
  std::vector<std::string> listed;  // the serial ports as the window listed them
  for (int i = 0; i < main_.CBports->count(); ++i) {
    // Entries carrying item data are skipped; only the entries without data go into listed.
    if (!main_.CBports->itemData(i).isValid()) {
      listed.push_back(main_.CBports->itemText(i).toStdString());
    }
  }
  const QString port = FillPortList(main_.CBports, listed, main_.Gateways,
                                    ini.ReadString(kLink, kPort, Name(kLine.port.text)));
  // An empty result keeps the port that is already in the record, since ReadLineSettings does not
  // touch it.
  if (!port.isEmpty()) main_.connection().LinkSettings.port = port.toStdString();

  main_.Esysnum->setText(QString::number(main_.connection().LinkSettings.address));
  main_.UpDown_adr->setPosition(main_.connection().LinkSettings.address);
  ShowLineSettings(main_.connection().LinkSettings, main_.CBscor, main_.CBparity, main_.CBstopbit);
  main_.CBtime_opros->setItemIndex(main_.PollPeriodIndex);
  // PollPeriodIndex was range-checked above, so this lookup stays inside the table.
  main_.PollPeriod = PollPeriods[main_.PollPeriodIndex];
  // Copied only after the port is settled, so MainLink gets the resolved port name.
  CopyToLink(main_.connection().LinkSettings, main_.connection().MainLink);

  const QString monitorPort =
      main_.ports->ListMonitorPorts(listed, ini.ReadString(kUart2, kPort, Name(kLine.port.text)));
  if (!monitorPort.isEmpty()) main_.connection().MonitorSettings.port = monitorPort.toStdString();
  CopyToLink(main_.connection().MonitorSettings, main_.connection().MonitorLink);

  main_.ports->ShowMonitorSettings();
  main_.ShowLinkStatus();
}

bool TFMsetup::SaveSettings(bool withTimeouts, QString* error) {
  IniFile& ini = *settingsFile_;
  const int pollIndex = main_.PollPeriodIndex;
  WriteLineSettings(ini, kLink, main_.connection().LinkSettings, &pollIndex);
  WriteLineSettings(ini, kUart2, main_.connection().MonitorSettings, nullptr);
  if (withTimeouts) {
    // The values are written in the order of settings::kTimeouts, so that table's names must
    // follow RIT, RTTM, RTTC, WTTM, WTTC.
    const uint32_t values[5] = {
        main_.connection().MainLink.timeouts.RIT, main_.connection().MainLink.timeouts.RTTM,
        main_.connection().MainLink.timeouts.RTTC, main_.connection().MainLink.timeouts.WTTM,
        main_.connection().MainLink.timeouts.WTTC};
    for (int i = 0; i < 5; ++i) {
      ini.WriteInteger(kTimeouts, Name(settings::kTimeouts[i].name), static_cast<int>(values[i]));
    }
  }
  // Returns IniFile's UpdateFile result, with the reason in error when it fails.
  return ini.UpdateFile(error);
}
