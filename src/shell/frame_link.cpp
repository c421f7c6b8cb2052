// The link controls: port, speed, parity and stop-bit selectors, the address edit and its
// up-down.
#include <QDateTime>

#include "device/register_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/page_parts.h"
#include "frame/port_lists.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"
#include "widgets/statusbar.h"

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Opens the main link as the selectors do before taking a new line setting; shows the
// library's text when the port does not open.
bool TryOpenForSetting(Connection& c) {
  ComputeTimeouts(c.LinkSettings.speedCode, 32, c.MainLink.timeouts);
  const uint32_t code = c.OpenLink();
  if (code != 0) {
    ShowMessage(err_initPort(code));
    return false;
  }
  return true;
}

}  // namespace

void TFmain::CBportsChange() {
  const QString name = PortOfItem(CBports, CBports->itemIndex());
  connection().LinkSettings.port = name.toStdString();
  if (!IsGatewayPortName(connection().LinkSettings.port) &&
      (name.contains(QStringLiteral("COM")) || name.contains(QStringLiteral("com"))) &&
      name.size() > 3) {
    bool ok = false;
    name.mid(3).toInt(&ok, 10);
    if (!ok) ShowMessage("ошибка номера порта");
  }
  ComputeTimeouts(connection().LinkSettings.speedCode, 32, connection().MainLink.timeouts);
  SetLinkPortName(connection().MainLink, connection().LinkSettings.port);
  connection().LastExchangeAddress = 0;
  ShowLinkStatus();  // the new port at once, whether it opens or not
  const uint32_t code = connection().OpenLink();
  if (code == 0) {
    ListBox1->addLine(QString::fromUtf8("порт открывается: ") + name);
    connection().CloseLink();
  } else {
    ListBox1->addLine(Utf8(err_initPort(code)));
  }
}

void TFmain::CBscorChange() {
  const int index = CBscor->itemIndex();
  if (index < 0) return;
  connection().LinkSettings.baud = CBscor->itemText(index).toUInt();
  connection().LinkSettings.speedCode = static_cast<uint8_t>(index + 1);
  // The open test still runs with MainLink's previous line settings.
  if (!TryOpenForSetting(connection())) return;
  connection().AdoptSpeed();
  connection().CloseLink();
  ShowLinkStatus();
}

void TFmain::CBparityChange() {
  const int index = CBparity->itemIndex();
  if (index < 0) return;
  connection().LinkSettings.parity = static_cast<uint8_t>(index);
  if (!TryOpenForSetting(connection())) return;
  connection().AdoptParity();
  connection().CloseLink();
  ShowLinkStatus();
}

void TFmain::CBstopbitChange() {
  const int index = CBstopbit->itemIndex();
  if (index < 0) return;
  connection().LinkSettings.stopBits = static_cast<uint8_t>(index + 1);
  if (!TryOpenForSetting(connection())) return;
  connection().AdoptStopBits();
  connection().CloseLink();
  ShowLinkStatus();
}

// While the user types, the box may be empty or hold a number no device has: nothing is said
// until the address is used, and only then is it taken. A number the program puts there
// (the settings file, the arrows) is the address at once.
void TFmain::EsysnumChange() {
  if (Esysnum->isModified()) return;
  bool ok = false;
  const int value = Esysnum->text().trimmed().toInt(&ok, 10);
  if (!ok || value < regtable::kFirstAddress || value > regtable::kLastAddress) return;
  connection().LinkSettings.address = static_cast<uint8_t>(value);
  connection().Image.int_sysnum = connection().LinkSettings.address;
}

bool TFmain::TakeTypedAddress(bool showProblem) {
  // Only what the user typed: the box may still show an address a search has since replaced.
  if (!Esysnum->isModified()) return true;
  const QString digits = Esysnum->text().trimmed();
  bool ok = false;
  const int value = digits.toInt(&ok, 10);
  // The window shows the address it holds, even one from the settings file that no device of
  // this make can have; that one stays in use.
  if (ok && value == connection().MainLink.address) {
    Esysnum->setModified(false);
    connection().SetAddress(connection().MainLink.address);
    connection().Image.int_sysnum = connection().LinkSettings.address;
    return true;
  }
  if (!ok || value < regtable::kFirstAddress || value > regtable::kLastAddress) {
    if (showProblem) {
      ShowMessage(QStringLiteral("«Адрес(Номер)»: введите число от %1 до %2")
                      .arg(regtable::kFirstAddress)
                      .arg(regtable::kLastAddress));
    }
    return false;
  }
  Esysnum->setModified(false);
  connection().SetAddress(static_cast<uint8_t>(value));
  connection().Image.int_sysnum = connection().LinkSettings.address;
  // The arrows step on from the number in use.
  UpDown_adr->setPosition(value);
  connection().LastExchangeAddress = 0;
  ShowLinkStatus();
  return true;
}

void TFmain::EsysnumKeyPress(QChar& key) { DigitKeyPress(key); }

void TFmain::UpDown_adrChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  allowChange = true;
  if (newValue >= regtable::kFirstAddress && newValue <= regtable::kLastAddress) {
    connection().SetAddress(static_cast<uint8_t>(newValue));
    connection().LastExchangeAddress = 0;
    ShowLinkStatus();
  }
}

void TFmain::ShowLinkStatus() {
  const Connection& c = connection();
  const uint8_t address = c.LastExchangeAddress != 0 ? c.LastExchangeAddress : c.MainLink.address;
  const uint8_t parity = c.MainLink.parity;
  StatusBar1->setPanelText(0, PortPanelText());
  StatusBar1->setPanelText(1, Utf8(" Адрес: ") + QString::number(address));
  StatusBar1->setPanelText(2, Utf8(" Скорость: ") + QString::number(c.MainLink.baud));
  StatusBar1->setPanelText(
      3, Utf8(" паритет: ") + (parity < 3 ? Utf8(ParityNames[parity]) : QString()));
  StatusBar1->setPanelText(4, Utf8(" стопбит:") + QString::number(c.MainLink.stopBits));
  StatusBar1->setPanelText(
      6, c.LastGoodExchangeMs == 0
             ? QString()
             : Utf8(" ответ в ") + QDateTime::fromMSecsSinceEpoch(c.LastGoodExchangeMs)
                                       .toString(QStringLiteral("HH:mm:ss")));
}
