// The link controls: port, speed, parity and stop-bit selectors, the address edit and its
// up-down.
#include <algorithm>

#include "device/register_table.h"
#include "frame/connection.h"
#include "frame/page_parts.h"
#include "frame/port_lists.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"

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
}

void TFmain::CBparityChange() {
  const int index = CBparity->itemIndex();
  if (index < 0) return;
  connection().LinkSettings.parity = static_cast<uint8_t>(index);
  if (!TryOpenForSetting(connection())) return;
  connection().AdoptParity();
  connection().CloseLink();
}

void TFmain::CBstopbitChange() {
  const int index = CBstopbit->itemIndex();
  if (index < 0) return;
  connection().LinkSettings.stopBits = static_cast<uint8_t>(index + 1);
  if (!TryOpenForSetting(connection())) return;
  connection().AdoptStopBits();
  connection().CloseLink();
}

void TFmain::EsysnumChange() {
  const QString text = Esysnum->text();
  const QString digits = text.trimmed();
  bool ok = false;
  const int value = digits.toInt(&ok, 10);
  const bool allDigits =
      !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
      });
  if (!ok && !allDigits) {
    ShowMessage(QStringLiteral("'%1' не является целым числом").arg(text));
    return;
  }
  if (!ok || value < regtable::kFirstAddress || value > regtable::kLastAddress) {
    // The window itself shows the address it holds, even one from the settings file that no
    // device can have; only a new number is refused.
    if (ok && value == connection().LinkSettings.address) return;
    ShowMessage("адрес должен быть от 1 до 247");
    return;
  }
  connection().LinkSettings.address = static_cast<uint8_t>(value);
  connection().Image.int_sysnum = connection().LinkSettings.address;
}

void TFmain::EsysnumKeyPress(QChar& key) { DigitKeyPress(key); }

void TFmain::UpDown_adrChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  allowChange = true;
  if (newValue >= regtable::kFirstAddress && newValue <= regtable::kLastAddress) {
    connection().SetAddress(static_cast<uint8_t>(newValue));
  }
}
