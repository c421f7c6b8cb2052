// The link controls: port, speed, parity and stop-bit selectors, the address edit and its
// up-down.
#include <algorithm>

#include "device/register_table.h"
#include "frame/main_link.h"
#include "frame/page_parts.h"
#include "frame/port_lists.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Opens the main link as the selectors do before taking a new line setting; shows the
// library's text when the port does not open.
bool TryOpenForSetting() {
  ComputeTimeouts(LinkSettings.speedCode, 32, MainLink.timeouts);
  const uint32_t code = OpenLink();
  if (code != 0) {
    ShowMessage(err_initPort(code));
    return false;
  }
  return true;
}

}  // namespace

void TFmain::CBportsChange() {
  const QString name = PortOfItem(CBports, CBports->itemIndex());
  LinkSettings.portName = name.toStdString();
  if (!IsGatewayPortName(LinkSettings.portName) &&
      (name.contains(QStringLiteral("COM")) || name.contains(QStringLiteral("com"))) &&
      name.size() > 3) {
    bool ok = false;
    name.mid(3).toInt(&ok, 10);
    if (!ok) ShowMessage("ошибка номера порта");
  }
  ComputeTimeouts(LinkSettings.speedCode, 32, MainLink.timeouts);
  SetLinkPortName(MainLink, LinkSettings.portName);
  const uint32_t code = OpenLink();
  if (code == 0) {
    ListBox1->addLine(QStringLiteral("OK port ") + name);
    CloseLink();
  } else {
    ListBox1->addLine(QStringLiteral("error=%1 ").arg(code) + Utf8(err_initPort(code)));
  }
}

void TFmain::CBscorChange() {
  const int index = CBscor->itemIndex();
  if (index < 0) return;
  LinkSettings.baud = CBscor->itemText(index).toUInt();
  LinkSettings.speedCode = static_cast<uint8_t>(index + 1);
  // The open test still runs with MainLink's previous line settings.
  if (!TryOpenForSetting()) return;
  MainLink.baud = LinkSettings.baud;
  MainLink.speedCode = LinkSettings.speedCode;
  CloseLink();
}

void TFmain::CBparityChange() {
  const int index = CBparity->itemIndex();
  if (index < 0) return;
  LinkSettings.parity = static_cast<uint8_t>(index);
  if (!TryOpenForSetting()) return;
  MainLink.parity = LinkSettings.parity;
  CloseLink();
}

void TFmain::CBstopbitChange() {
  const int index = CBstopbit->itemIndex();
  if (index < 0) return;
  LinkSettings.stopBits = static_cast<uint8_t>(index + 1);
  if (!TryOpenForSetting()) return;
  MainLink.stopBits = LinkSettings.stopBits;
  CloseLink();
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
    if (ok && value == LinkSettings.address) return;
    ShowMessage("адрес должен быть от 1 до 247");
    return;
  }
  LinkSettings.address = static_cast<uint8_t>(value);
  Image.int_sysnum = LinkSettings.address;
}

void TFmain::EsysnumKeyPress(QChar& key) { DigitKeyPress(key); }

void TFmain::UpDown_adrChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  allowChange = true;
  if (newValue >= regtable::kFirstAddress && newValue <= regtable::kLastAddress) {
    LinkSettings.address = static_cast<uint8_t>(newValue);
    MainLink.address = static_cast<uint8_t>(newValue);
  }
}
