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
#include "shell/tfmain.h"

TFMsetup* FMsetup = nullptr;

namespace {

const QString kLink = QStringLiteral("связь");
const QString kUart2 = QStringLiteral("Uart2");
const QString kTimeouts = QStringLiteral("таймауты");
const QString kPort = QStringLiteral("ПОРТ");
const QString kAddress = QStringLiteral("НОМЕР");
const QString kSpeed = QStringLiteral("СКОРОСТЬ");
const QString kParity = QStringLiteral("ПАРИТЕТ");
const QString kStopBits = QStringLiteral("СТОПБИТ");
const QString kPollPeriod = QStringLiteral("ПЕРИОД ОПРОСА");

// Small values are held in 8 bits; larger numbers in the file keep their low byte.
uint8_t Low8(int value) { return static_cast<uint8_t>(value & 0xFF); }

void ReadLineSettings(const IniFile& ini, const QString& section, LineSettings& rec) {
  rec.address = Low8(ini.ReadInteger(section, kAddress, 1));
  rec.baud = static_cast<uint32_t>(ini.ReadInteger(section, kSpeed, 9600));
  rec.speedCode = SpeedToCode(rec.baud);
  rec.parity = Low8(ini.ReadInteger(section, kParity, 0));
  rec.stopBits = Low8(ini.ReadInteger(section, kStopBits, 1));
}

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
  link.dataBits = 8;
}

}  // namespace

TFMsetup::TFMsetup(TFmain& main, QWidget* parent) : QWidget(parent), main_(main) {
  setObjectName(QStringLiteral("FMsetup"));
  setWindowTitle(QStringLiteral("для .INI"));
  FMsetup = this;
  FormCreate();
}

TFMsetup::~TFMsetup() {
  if (FMsetup == this) FMsetup = nullptr;
}

void TFMsetup::FormCreate() {
  const QString path = SettingsFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  const bool existed = QFileInfo::exists(path);
  settingsFile_ = std::make_unique<IniFile>(path);
  if (!existed) {
    QString error;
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
  const int period = ini.ReadInteger(kLink, kPollPeriod, 2);
  // An index outside the table would read past it: such a value takes the default.
  main_.PollPeriodIndex = (period >= 0 && period < kPollPeriodCount) ? period : 2;
  ReadLineSettings(ini, kUart2, main_.connection().MonitorSettings);

  // A stored port that is absent now stays the link's port, listed as absent, so that
  // closing keeps its name in the file.
  main_.Gateways = ReadGateways(ini);
  std::vector<std::string> listed;  // the serial ports as the window listed them
  for (int i = 0; i < main_.CBports->count(); ++i) {
    if (!main_.CBports->itemData(i).isValid()) {
      listed.push_back(main_.CBports->itemText(i).toStdString());
    }
  }
  const QString port = FillPortList(main_.CBports, listed, main_.Gateways,
                                    ini.ReadString(kLink, kPort, QStringLiteral("COM1")));
  if (!port.isEmpty()) main_.connection().LinkSettings.port = port.toStdString();

  main_.Esysnum->setText(QString::number(main_.connection().LinkSettings.address));
  main_.UpDown_adr->setPosition(main_.connection().LinkSettings.address);
  ShowLineSettings(main_.connection().LinkSettings, main_.CBscor, main_.CBparity, main_.CBstopbit);
  main_.CBtime_opros->setItemIndex(main_.PollPeriodIndex);
  main_.PollPeriod = PollPeriods[main_.PollPeriodIndex];
  CopyToLink(main_.connection().LinkSettings, main_.connection().MainLink);

  const QString monitorPort =
      main_.ports->ListMonitorPorts(listed, ini.ReadString(kUart2, kPort, QStringLiteral("COM1")));
  if (!monitorPort.isEmpty()) main_.connection().MonitorSettings.port = monitorPort.toStdString();
  CopyToLink(main_.connection().MonitorSettings, main_.connection().MonitorLink);

  main_.ports->ShowMonitorSettings();
}

bool TFMsetup::SaveSettings(bool withTimeouts, QString* error) {
  IniFile& ini = *settingsFile_;
  const int pollIndex = main_.PollPeriodIndex;
  WriteLineSettings(ini, kLink, main_.connection().LinkSettings, &pollIndex);
  WriteLineSettings(ini, kUart2, main_.connection().MonitorSettings, nullptr);
  if (withTimeouts) {
    const uint32_t values[5] = {
        main_.connection().MainLink.timeouts.RIT, main_.connection().MainLink.timeouts.RTTM,
        main_.connection().MainLink.timeouts.RTTC, main_.connection().MainLink.timeouts.WTTM,
        main_.connection().MainLink.timeouts.WTTC};
    const char* keys[5] = {" RIT", " RTTM", " RTTC", " WTTM", " WTTC"};
    for (int i = 0; i < 5; ++i) {
      ini.WriteInteger(kTimeouts, QString::fromLatin1(keys[i]), static_cast<int>(values[i]));
    }
  }
  return ini.UpdateFile(error);
}
