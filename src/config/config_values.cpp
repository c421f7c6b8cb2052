// The value boxes of the page "конфигурирование": nominal current, ordered-range limits and
// reject count with their write buttons, the boxes that read their value on a click, the
// group box's read-back and the two panels' check boxes.
#include <QLabel>
#include <QToolButton>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "config/config_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/read_registers.h"
#include "frame/value_text.h"
#include "platform/message_box.h"
#include "widgets/statusbar.h"

namespace {

// An ordered-range limit: a single-precision float in two registers, high word first.
void WriteScaleLimit(ConfigPage& w, const LabeledEdit* box, uint16_t reg) {
  const char* label = regtable::FieldOf(reg).label;
  const std::optional<double> typed = TypedNumber(label, box->text(), EmptyText::AskForValue);
  if (!typed) return;
  const auto limit = static_cast<int64_t>(regtable::kScaleLimit);
  if (std::fabs(*typed) > regtable::kScaleLimit) {
    ShowMessage(RangeMessage(label, -limit, limit));
    return;
  }
  const float value = static_cast<float>(*typed);
  const bool isMin = reg == reg::HR_minSCL;
  const float other = isMin ? w.frame.connection().Image.maxSCL : w.frame.connection().Image.minSCL;
  if (isMin ? !(value < other) : !(value > other)) {
    ShowMessage(FieldMessage(label, (isMin ? QStringLiteral("значение должно быть меньше max (%1)")
                                           : QStringLiteral("значение должно быть больше min (%1)"))
                                        .arg(QString::number(other, 'g', 7))));
    return;
  }
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WriteRequest request;
  request.start = reg;
  request.count = 2;
  request.values[0] = static_cast<uint16_t>(bits >> 16);
  request.values[1] = static_cast<uint16_t>(bits & 0xFFFF);
  WriteRegisters(w.frame, request);
}

// One read on its own opening of the link; true when the image holds the registers.
bool ReadOnClick(ConfigPage& w, uint8_t function, uint16_t start, uint16_t count,
                 bool showPacket = true) {
  if (w.frame.connection().OpenLink() != 0) return false;
  const uint16_t status = ReadRegisters(w.frame, function, start, count, showPacket);
  w.frame.connection().CloseLink();
  return status == 0;
}

void ShowRejectCount(ConfigPage& w, uint8_t count) {
  w.Ekol_rejectbits->setText(QString::number(count));
  w.Lkol_rejectbits->setVisible(!w.Ekol_rejectbits->isHidden());
}

}  // namespace

void ConfigPage::SBwr_nominalI_for75mBClick() {
  const regtable::Field& field = regtable::FieldOf(reg::HR_nominalI_for75mB);
  const std::optional<int64_t> value = TypedInteger(field.label, LEnominalI_for75mB->text(),
                                                    EmptyText::AskForValue, field.min, field.max);
  if (!value) return;
  WriteRequest request;
  request.start = reg::HR_nominalI_for75mB;
  request.values[0] = static_cast<uint16_t>(*value);
  request.statusLine = false;  // this write reports with a line of its own
  const WriteResult result = WriteRegisters(frame, request);
  if (result.opened && result.status != 0) {
    frame.ListBox1->addLine(QStringLiteral("w=%1").arg(result.status));
  }
}

void ConfigPage::SBwr_minSCLClick() { WriteScaleLimit(*this, LEminSCL, reg::HR_minSCL); }
void ConfigPage::SBwr_maxSCLClick() { WriteScaleLimit(*this, LEmaxSCL, reg::HR_maxSCL); }

// What is written is what the edit shows; its up-down steps the edit.
void ConfigPage::SBwr_kol_rejectbitsClick() {
  const regtable::Field& field = regtable::FieldOf(reg::HR_kol_rejectbits);
  const std::optional<int64_t> typed = TypedInteger(field.label, Ekol_rejectbits->text(),
                                                    EmptyText::AskForValue, field.min, field.max);
  if (!typed) return;
  const auto count = static_cast<uint16_t>(*typed);
  if (WriteRegister(frame, reg::HR_kol_rejectbits, count).confirmed()) {
    UpDown_kol_rejectbits->setPosition(count);
    ShowRejectCount(*this, static_cast<uint8_t>(count));
  }
}

void ConfigPage::LEminSCLClick() {
  // The packet view keeps the exchange before this one.
  if (ReadOnClick(*this, reg::kReadHolding, reg::HR_minSCL, 2, false)) {
    LEminSCL->setText(FormatFixed("%10.3f", frame.connection().Image.minSCL));
  }
}

void ConfigPage::LEmaxSCLClick() {
  if (ReadOnClick(*this, reg::kReadHolding, reg::HR_maxSCL, 2)) {
    LEmaxSCL->setText(FormatFixed("%10.3f", frame.connection().Image.maxSCL));
  }
}

void ConfigPage::LEfreqClick() {
  if (ReadOnClick(*this, reg::kReadInput, reg::IR_freq, 2)) {
    LEfreq->setText(FormatFixed("%10.3f", frame.connection().Image.freq));
  }
}

void ConfigPage::LEizm_znSCLClick() {
  if (ReadOnClick(*this, reg::kReadInput, reg::IR_izm_znSCL, 2)) {
    LEizm_znSCL->setText(FormatFixed("%10.3f", frame.connection().Image.izm_znSCL));
  }
}

void ConfigPage::Ekol_rejectbitsClick() {
  if (ReadOnClick(*this, reg::kReadHolding, reg::HR_kol_rejectbits, 1)) {
    UpDown_kol_rejectbits->setPosition(frame.connection().Image.kol_rejectbits);
    ShowRejectCount(*this, frame.connection().Image.kol_rejectbits);
  }
}

// The click before has read the box; the double click leaves it empty for a new value.
void ConfigPage::LEminSCLDblClick() { LEminSCL->setText(QString()); }
void ConfigPage::LEmaxSCLDblClick() { LEmaxSCL->setText(QString()); }

// The limits are shown with a point; a point or a comma both mark the decimals.
void ConfigPage::LEminSCLKeyPress(QChar& key) {
  const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
  if (digit || key == QLatin1Char('\b') || key == QLatin1Char('+') || key == QLatin1Char(',') ||
      key == QLatin1Char('.') || key == QLatin1Char('-')) {
    return;
  }
  key = QChar();
}

void ConfigPage::GBtyp_IOClick() {
  if (frame.connection().OpenLink() != 0) return;
  frame.ReadConfiguration();
  frame.connection().CloseLink();
}

void ConfigPage::ChBox_panel1Click() {
  Panel_calcFreq->setVisible(ChBox_panel1->isChecked());
  Panel_calcFreq->setEnabled(ChBox_dop->isChecked());
}

void ConfigPage::ChBox_dopClick() {
  const bool on = ChBox_dop->isChecked();
  Panel_dop->setVisible(on);
  LEizm_imp->setVisible(on);
  Panel_calcFreq->setEnabled(on);
}
