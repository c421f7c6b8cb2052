// The page "параметры портов": its show, the read-all buttons, the new-value edits and
// up-downs, and the writes of the device's UART2 line settings.
#include "config/ports_page.h"

#include <QToolButton>

#include "config/line_settings_show.h"
#include "config/pending_settings.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/page_parts.h"
#include "frame/read_registers.h"
#include "widgets/statusbar.h"

// Converts a speed code to its baud rate as text through BaudOfCode. A code that BaudOfCode maps
// to 0 gives an empty string, so an unknown code leaves the field blank instead of showing "0".
QString BaudText(unsigned speedCode) {
  const uint32_t baud = BaudOfCode(speedCode);
  return baud ? QString::number(baud) : QString();
}

// Fills the three read-only timing edits from ByteGapMs, PauseBeforeMs and PauseAfterMs, indexed
// by the speed code. The tables are indexed only when BaudOfCode accepts the code; otherwise all
// three edits are cleared. Callers pass either the tool's link speed (on show) or the newly
// selected RS-485 speed, which has not been written yet.
void ShowLineTiming(PortsPage& w, unsigned speedCode) {
  const bool known = BaudOfCode(speedCode) != 0;
  w.Enastr_tout_bytes->setText(known ? QString::number(ByteGapMs[speedCode]) : QString());
  w.Enastr_tout_before->setText(known ? QString::number(PauseBeforeMs[speedCode]) : QString());
  w.Enastr_tout_after->setText(known ? QString::number(PauseAfterMs[speedCode]) : QString());
}

namespace {

// Copies the UART2 values from the connection's Image into the in-force edits: the speed as baud
// text, the others as raw numbers. Both callers run this only after a read returned 0, so Image
// holds fresh register values.
void ShowUart2InForce(PortsPage& w) {
  w.Euart2_cur_sysnum->setText(QString::number(w.frame.connection().Image.uart2_sysnum));
  w.Euart2_cur_scor->setText(BaudText(w.frame.connection().Image.uart2_scor));
  w.Euart2_cur_parity->setText(QString::number(w.frame.connection().Image.uart2_parity));
  w.Euart2_cur_stopbit->setText(QString::number(w.frame.connection().Image.uart2_stopbit));
  w.Euart2_cur_tUart->setText(QString::number(w.frame.connection().Image.uart2_tUart));
}

// The new values start from the device's line settings whenever these are read, so that
// a write button never sends a value the user did not choose.
void AdoptUart2Line(PortsPage& w) {
  // Both the pending values and the selectors are taken from Image, so they agree with the
  // in-force edits that ShowUart2InForce fills right after.
  PendingLineSettings& p = w.PendingUart2;
  p.speedCode = w.frame.connection().Image.uart2_scor;
  p.parity = w.frame.connection().Image.uart2_parity;
  p.stopBits = w.frame.connection().Image.uart2_stopbit;
  p.address = w.frame.connection().Image.uart2_sysnum;
  p.pause = w.frame.connection().Image.uart2_tUart;
  // SelectorItem turns a register value into the drop-down index for that register, which is the
  // reverse of the SelectorValue calls the write buttons use.
  w.CBuart2_scor->setItemIndex(SelectorItem(reg::HR_uart2_scor, p.speedCode));
  w.CBuart2_parity->setItemIndex(SelectorItem(reg::HR_uart2_parity, p.parity));
  w.CBuart2_stopbit->setItemIndex(SelectorItem(reg::HR_uart2_stopbit, p.stopBits));
  w.Euart2_sysnum->setText(QString::number(p.address));
  w.Euart2_tUart->setText(QString::number(p.pause));
}

// Does the same as AdoptUart2Line for the RS-485 group, but takes the values as arguments because
// they come from two places: the tool's LinkSettings on show, and Image after a read. This group
// has no pause field.
void AdoptInterfaceLine(PortsPage& w, uint8_t speedCode, uint8_t parity, uint8_t stopBits,
                        uint8_t address) {
  PendingLineSettings& p = w.PendingInterface;
  p.speedCode = speedCode;
  p.parity = parity;
  p.stopBits = stopBits;
  p.address = address;
  w.CBint_scor->setItemIndex(SelectorItem(reg::HR_int_scor, speedCode));
  w.CBint_parity->setItemIndex(SelectorItem(reg::HR_int_parity, parity));
  w.CBint_stopbit->setItemIndex(SelectorItem(reg::HR_int_stopbit, stopBits));
  w.Eint_sysnum->setText(QString::number(address));
}

// Checks a value against the register table's min and max for reg. Negatives are rejected before
// the casts, so -1 cannot wrap to a large unsigned value. Example: if a field's max were 255, then
// 300 fails and 12 passes.
bool InFieldRange(uint16_t reg, int value) {
  const regtable::Field& field = regtable::FieldOf(reg);
  return value >= 0 && static_cast<uint32_t>(value) >= field.min &&
         static_cast<uint32_t>(value) <= field.max;
}

// A typed number that fits the register, for the pending values while the user edits;
// anything else leaves the pending value as it was (the write button checks the text again).
bool EditedNumber(const Edit* edit, uint16_t reg, int* value) {
  bool ok = false;
  // Parses in base 10 after trimming, so " 12 " gives 12. Empty text or "1a" sets ok to false.
  const int typed = edit->text().trimmed().toInt(&ok, 10);
  if (!ok || !InFieldRange(reg, typed)) return false;
  *value = typed;
  return true;
}

}  // namespace

// Runs when the page is shown. It puts a hint in status panel 5, reads the forwarding settings,
// reads the UART2 line over its own link, and then fills the RS-485 group from the tool's link
// settings.
void PortsPage::TabSheet2Show() {
  frame.StatusBar1->setPanelText(5, QString::fromUtf8(" Здесь можно менять параметры ИНТЕРФЕЙСов"));
  // The forwarding settings are read through the same handler as their read button, before this
  // method opens its link for the UART2 read.
  SB_read_parsUart2Click();

  // OpenLink returns 0 on success. If it fails, the UART2 read is skipped completely, and the
  // UART2 in-force edits and pending values keep what they had.
  if (frame.connection().OpenLink() == 0) {
    const uint16_t status = ReadUart2Line();
    // Shows the exchange whatever the result. On failure, the status text is added to ListBox1 and
    // nothing is adopted.
    frame.ShowPacket();
    if (status != 0) {
      frame.ListBox1->addLine(QString::fromStdString(frame.connection().StatusText(status)));
    } else {
      AdoptUart2Line(*this);
      ShowUart2InForce(*this);
    }
    // Closed only on this path, because the link was opened only here.
    frame.connection().CloseLink();
  }

  // The RS-485 group shows the tool's own link, at which the device answers, without a
  // request; the new values start from it.
  AdoptInterfaceLine(
      *this, frame.connection().LinkSettings.speedCode, frame.connection().LinkSettings.parity,
      frame.connection().LinkSettings.stopBits, frame.connection().LinkSettings.address);
  // The in-force RS-485 edits also come from LinkSettings, not from the device, so they match the
  // link the tool is really using.
  Eint_cur_parity->setText(QString::number(frame.connection().LinkSettings.parity));
  Eint_cur_stopbit->setText(QString::number(frame.connection().LinkSettings.stopBits));
  Eint_cur_scor->setText(BaudText(frame.connection().LinkSettings.speedCode));
  Eint_cur_sysnum->setText(QString::number(frame.connection().LinkSettings.address));
  // The timing shown at first belongs to the link's speed. CBint_scorChange later switches it to
  // the selected speed.
  ShowLineTiming(*this, frame.connection().LinkSettings.speedCode);
  frame.ListBox1->show();
}

// Reads five holding registers from HR_uart2_sysnum in one request. These fill the Image fields
// that ShowUart2InForce and AdoptUart2Line read. A return of 0 means success for both callers.
uint16_t PortsPage::ReadUart2Line() {
  return ReadRegisters(frame, reg::kReadHolding, reg::HR_uart2_sysnum, 5, false);
}

// The read-all button of the RS-485 group. It reads four holding registers from HR_int_sysnum,
// then shows them and makes them the new values.
void PortsPage::SBint_read_sysnumClick() {
  if (frame.connection().OpenLink() != 0) return;
  // The request is recorded in MainLink before the read is sent.
  frame.connection().MainLink.lastRequest = LastRequestRec{reg::kReadHolding, reg::HR_int_sysnum};
  if (ReadRegisters(frame, reg::kReadHolding, reg::HR_int_sysnum, 4) == 0) {
    Eint_cur_sysnum->setText(QString::number(frame.connection().Image.int_sysnum));
    Eint_cur_scor->setText(BaudText(frame.connection().Image.int_scor));
    Eint_cur_parity->setText(QString::number(frame.connection().Image.int_parity));
    Eint_cur_stopbit->setText(QString::number(frame.connection().Image.int_stopbit));
    // Image values replace the LinkSettings values adopted at show time, so the write buttons then
    // start from what the device reported.
    AdoptInterfaceLine(*this, frame.connection().Image.int_scor,
                       frame.connection().Image.int_parity, frame.connection().Image.int_stopbit,
                       frame.connection().Image.int_sysnum);
  }
  // Closed whether or not the read succeeded. Unlike TabSheet2Show, this handler shows no packet
  // or status text.
  frame.connection().CloseLink();
}

// The read-all button of the UART2 group: the same five registers as ReadUart2Line, then adopt and
// show.
void PortsPage::SB_read_sysnumUart2Click() {
  if (frame.connection().OpenLink() != 0) return;
  if (ReadRegisters(frame, reg::kReadHolding, reg::HR_uart2_sysnum, 5) == 0) {
    AdoptUart2Line(*this);
    ShowUart2InForce(*this);
  }
  frame.connection().CloseLink();
}

// TypedInteger checks the text against the register's label and range, and treats empty text as a
// conversion error. When it yields nothing, nothing is written.
void PortsPage::SBuart2_sysnumClick() {
  const regtable::Field& field = regtable::FieldOf(reg::HR_uart2_sysnum);
  const std::optional<int64_t> address = TypedInteger(
      field.label, Euart2_sysnum->text(), EmptyText::ConversionError, field.min, field.max);
  if (!address) return;
  // The pending address changes before the write, so it keeps the typed value even if the device
  // does not confirm it.
  PendingUart2.address = static_cast<uint8_t>(*address);
  // The in-force edit changes only on a confirmed write, so it keeps showing what the device
  // holds.
  if (WriteRegister(frame, reg::HR_uart2_sysnum, PendingUart2.address).confirmed()) {
    Euart2_cur_sysnum->setText(QString::number(PendingUart2.address));
  }
}

void PortsPage::SBuart2_scorClick() {
  // An index below 0 means nothing is selected, and nothing is written.
  const int index = CBuart2_scor->itemIndex();
  if (index < 0) return;
  // SelectorValue turns the drop-down index back into the register value for HR_uart2_scor.
  PendingUart2.speedCode = static_cast<uint8_t>(SelectorValue(reg::HR_uart2_scor, index));
  if (WriteRegister(frame, reg::HR_uart2_scor, PendingUart2.speedCode).confirmed()) {
    Euart2_cur_scor->setText(BaudText(PendingUart2.speedCode));
  }
}

void PortsPage::SBuart2_parityClick() {
  const int index = CBuart2_parity->itemIndex();
  if (index < 0) return;
  // Follows the same pattern as the speed write: index to register value, write, and update the
  // in-force edit only on confirmation.
  PendingUart2.parity = static_cast<uint8_t>(SelectorValue(reg::HR_uart2_parity, index));
  if (WriteRegister(frame, reg::HR_uart2_parity, PendingUart2.parity).confirmed()) {
    Euart2_cur_parity->setText(QString::number(PendingUart2.parity));
  }
}

void PortsPage::SBuart2_stopbitClick() {
  const int index = CBuart2_stopbit->itemIndex();
  if (index < 0) return;
  PendingUart2.stopBits = static_cast<uint8_t>(SelectorValue(reg::HR_uart2_stopbit, index));
  // Unlike the other UART2 writes, the stop bits go through a WriteRequest built here with
  // secondExport set.
  WriteRequest request;
  request.start = reg::HR_uart2_stopbit;
  request.values[0] = PendingUart2.stopBits;
  request.secondExport = true;
  if (WriteRegisters(frame, request).confirmed()) {
    Euart2_cur_stopbit->setText(QString::number(PendingUart2.stopBits));
  }
}

void PortsPage::SBuart2_tUartClick() {
  const regtable::Field& field = regtable::FieldOf(reg::HR_uart2_tUart);
  const std::optional<int64_t> pause = TypedInteger(
      field.label, Euart2_tUart->text(), EmptyText::ConversionError, field.min, field.max);
  if (!pause) return;
  PendingUart2.pause = static_cast<uint16_t>(*pause);
  if (WriteRegister(frame, reg::HR_uart2_tUart, PendingUart2.pause).confirmed()) {
    // Updated only on confirmation, so LastPauseWritten always holds the last pause the device
    // accepted in this run.
    LastPauseWritten = PendingUart2.pause;
    Euart2_cur_tUart->setText(QString::number(LastPauseWritten));
  }
}

// Changes only the pending RS-485 speed; nothing is sent. The timing edits follow the selection at
// once.
void PortsPage::CBint_scorChange() {
  const int index = CBint_scor->itemIndex();
  if (index < 0) return;
  PendingInterface.speedCode = static_cast<uint8_t>(SelectorValue(reg::HR_int_scor, index));
  ShowLineTiming(*this, PendingInterface.speedCode);
}

// Changes only the pending UART2 speed. UART2 has no timing display.
void PortsPage::CBuart2_scorChange() {
  const int index = CBuart2_scor->itemIndex();
  if (index >= 0) {
    PendingUart2.speedCode = static_cast<uint8_t>(SelectorValue(reg::HR_uart2_scor, index));
  }
}

// Text that does not parse, or is out of range, leaves the pending address unchanged. The write
// button checks the text again.
void PortsPage::Eint_sysnumChange() {
  int value = 0;
  if (EditedNumber(Eint_sysnum, reg::HR_int_sysnum, &value))
    PendingInterface.address = uint8_t(value);
}

void PortsPage::Euart2_sysnumChange() {
  int value = 0;
  if (EditedNumber(Euart2_sysnum, reg::HR_uart2_sysnum, &value))
    PendingUart2.address = uint8_t(value);
}

// As for the addresses, only a valid, in-range pause replaces the pending value.
void PortsPage::Euart2_tUartChange() {
  int value = 0;
  if (EditedNumber(Euart2_tUart, reg::HR_uart2_tUart, &value)) PendingUart2.pause = uint16_t(value);
}

// Each of these re-parses its buddy edit's text through the matching change handler and leaves
// allowChange as given.
void PortsPage::UpDown_int_adrChanging(bool& /*allowChange*/) { Eint_sysnumChange(); }
void PortsPage::UpDown_sysnumUart2Changing(bool& /*allowChange*/) { Euart2_sysnumChange(); }
void PortsPage::UpDown_tUartChanging(bool& /*allowChange*/) { Euart2_tUartChange(); }

// These variants use the up-down's newValue directly, checked against the same register range as
// the typed text.
void PortsPage::UpDown_int_adrChangingEx(bool& /*allowChange*/, int newValue, int /*direction*/) {
  if (InFieldRange(reg::HR_int_sysnum, newValue)) PendingInterface.address = uint8_t(newValue);
}

void PortsPage::UpDown_sysnumUart2ChangingEx(bool& /*allowChange*/, int newValue,
                                             int /*direction*/) {
  if (InFieldRange(reg::HR_uart2_sysnum, newValue)) PendingUart2.address = uint8_t(newValue);
}

void PortsPage::UpDown_tUartChangingEx(bool& /*allowChange*/, int newValue, int /*direction*/) {
  if (InFieldRange(reg::HR_uart2_tUart, newValue)) PendingUart2.pause = uint16_t(newValue);
}
