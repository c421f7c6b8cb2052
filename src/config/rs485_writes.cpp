// Writes of the device's RS-485 line settings. The device confirms under the old settings;
// the tool then takes the new one for its own link, so the next request reaches the device.
#include <QToolButton>

#include "config/line_settings_show.h"
#include "config/pending_settings.h"
#include "config/ports_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/page_parts.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "widgets/statusbar.h"

namespace {

// Converts a UTF-8 literal, so the Cyrillic labels of the status bar keep their letters.
QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Fills status-bar panels 1 to 4 from the connection's LinkSettings. A parity of 3 or more has no
// entry in ParityNames, so that panel shows only its label.
void ShowLinkInStatusBar(PortsPage& w) {
  const Connection& c = w.frame.connection();
  const uint8_t parity = c.LinkSettings.parity;
  w.frame.StatusBar1->setPanelText(1, Utf8(" Адрес: ") + QString::number(c.LinkSettings.address));
  w.frame.StatusBar1->setPanelText(2, Utf8(" Скорость: ") + QString::number(c.LinkSettings.baud));
  w.frame.StatusBar1->setPanelText(
      3, Utf8(" паритет: ") + (parity < 3 ? Utf8(ParityNames[parity]) : QString()));
  w.frame.StatusBar1->setPanelText(4, Utf8(" стопбит:") + QString::number(c.LinkSettings.stopBits));
}

// The port opened once more with the adopted settings, as a check.
void CheckReopen(Connection& c) {
  // A non-zero code from OpenLink is shown as a port-initialisation message and nothing more is
  // done. On success the link is closed again at once, so the check leaves no port open.
  const uint32_t code = c.OpenLink();
  if (code != 0) {
    ShowMessage(err_initPort(code));
    return;
  }
  c.CloseLink();
}

void RememberSpeedOf(Connection& c, uint8_t address, uint8_t speedCode) {
  // Address 0 and any address not below sizeof the table leave the table unchanged, so nothing is
  // written outside it.
  if (address >= 1 && address < sizeof c.AddressSpeedTable)
    c.AddressSpeedTable[address] = speedCode;
}

// Builds a one-value write at reg and sends it through WriteRegisters. The parity and stop-bit
// writes pass true for noteLastRequest; the address and speed writes pass false.
WriteResult WriteLineSetting(PortsPage& w, uint16_t reg, uint16_t value, bool noteRequest) {
  WriteRequest request;
  request.start = reg;
  request.values[0] = value;
  request.noteLastRequest = noteRequest;
  return WriteRegisters(w.frame, request);
}

}  // namespace

void PortsPage::SBint_write_sysnumClick() {
  const regtable::Field& field = regtable::FieldOf(reg::HR_int_sysnum);
  // TypedInteger checks the text against the field's min and max, and here an empty edit counts as
  // a conversion error. Any rejected text ends the click with nothing sent.
  const std::optional<int64_t> typed = TypedInteger(
      field.label, Eint_sysnum->text(), EmptyText::ConversionError, field.min, field.max);
  if (!typed) return;
  const auto address = static_cast<uint8_t>(*typed);
  // PendingInterface takes the requested address even when the write below is not confirmed.
  PendingInterface.address = address;
  // The device confirms under its old address. Only after that confirmation does the tool's own
  // link move to the new one; otherwise the link keeps the address it had.
  if (!WriteLineSetting(*this, reg::HR_int_sysnum, address, false).confirmed()) return;
  frame.connection().SetAddress(address);
  // Polling looks the device up at its new address.
  RememberSpeedOf(frame.connection(), address, frame.connection().MainLink.speedCode);
  Eint_cur_sysnum->setText(QString::number(address));
  frame.UpDown_adr->setPosition(address);  // its edit Esysnum follows
  ShowLinkInStatusBar(*this);
}

void PortsPage::SBint_write_scorClick() {
  const int index = CBint_scor->itemIndex();
  if (index < 0) return;
  // SelectorValue turns the list position into the register's speed code.
  const auto code = static_cast<uint8_t>(SelectorValue(reg::HR_int_scor, index));
  PendingInterface.speedCode = code;
  // The request goes out at the link's own speed, whatever a search left in the time-outs.
  if (BaudOfCode(frame.connection().MainLink.speedCode) != 0)
    ComputeTimeouts(frame.connection().MainLink.speedCode, 32,
                    frame.connection().MainLink.timeouts);
  // The request is written at the old speed. The link switches to the new code only after the
  // device confirms.
  if (!WriteLineSetting(*this, reg::HR_int_scor, code, false).confirmed()) return;
  frame.connection().SetSpeed(code);
  Eint_cur_scor->setText(BaudText(code));
  frame.CBscor->setItemIndex(index);
  // The time-outs are recomputed for the new code, with the same 32 as before the write, so the
  // next request waits as that speed needs.
  ComputeTimeouts(code, 32, frame.connection().MainLink.timeouts);
  // The new speed is stored for the current address, so a later lookup of that address finds it.
  RememberSpeedOf(frame.connection(), frame.connection().MainLink.address, code);
  ShowLinkInStatusBar(*this);
  // The port is reopened once with the new settings; a failure here is only reported and the
  // adopted settings stay.
  CheckReopen(frame.connection());
}

void PortsPage::SBint_write_parityClick() {
  const int index = CBint_parity->itemIndex();
  if (index < 0) return;
  const auto parity = static_cast<uint8_t>(SelectorValue(reg::HR_int_parity, index));
  PendingInterface.parity = parity;
  if (!WriteLineSetting(*this, reg::HR_int_parity, parity, true).confirmed()) return;
  frame.connection().SetParity(parity);
  // The current-value edit shows the raw parity number, while the status bar shows its name.
  Eint_cur_parity->setText(QString::number(parity));
  frame.CBparity->setItemIndex(index);
  ShowLinkInStatusBar(*this);
  CheckReopen(frame.connection());
}

void PortsPage::SBint_write_stopbitClick() {
  const int index = CBint_stopbit->itemIndex();
  if (index < 0) return;
  const auto stopBits = static_cast<uint8_t>(SelectorValue(reg::HR_int_stopbit, index));
  PendingInterface.stopBits = stopBits;
  if (!WriteLineSetting(*this, reg::HR_int_stopbit, stopBits, true).confirmed()) return;
  frame.connection().SetStopBits(stopBits);
  Eint_cur_stopbit->setText(QString::number(stopBits));
  frame.CBstopbit->setItemIndex(index);
  ShowLinkInStatusBar(*this);
  CheckReopen(frame.connection());
}
