// What the frame's read-outs show on the page "конфигурирование": the configuration, the
// stored input points and duties, and the measured values, greyed while not current; and
// the poll mode, which decides whether the frame polls.
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTime>
#include <QToolButton>
#include <vector>

#include "config/config_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "frame/value_text.h"

namespace {

QString Number(uint32_t value) { return QString::number(value); }

// Polling does not read these again: the box says when its value came from the device.
void MarkReadTime(QWidget* box) {
  box->setToolTip(QStringLiteral("прочитано из прибора в ") +
                  QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

// Enabling of the two input-range groups and the range item of the one that matches.
void ShowInputKind(ConfigPage& w) {
  w.RGinp_voltage->setEnabled(w.frame.connection().Image.typ_transformer == 0);
  w.RGinp_current->setEnabled(w.frame.connection().Image.typ_transformer != 0);
  // A range of the other kind selects nothing rather than a neighbouring item.
  const int range = w.frame.connection().Image.inp_range;
  const int firstCurrent = regtable::kFirstCurrentRange;
  const int last = static_cast<int>(regtable::FieldOf(reg::HR_inp_range).max);
  if (w.frame.connection().Image.typ_transformer == 1) {
    w.RGinp_current->setItemIndex(range >= firstCurrent && range <= last ? range - firstCurrent
                                                                         : -1);
  } else {
    w.RGinp_voltage->setItemIndex(range < firstCurrent ? range : -1);
  }
}

// A measured value that did not come from the last read is greyed until a read brings it.
void SetStale(LabeledEdit* box, bool stale) {
  box->setProperty("stale", stale);
  QPalette palette = box->edit()->palette();
  palette.setColor(QPalette::Text,
                   stale ? QColor(Qt::gray) : QApplication::palette().color(QPalette::Text));
  box->edit()->setPalette(palette);
}

void ShowFresh(LabeledEdit* box, const QString& text) {
  box->setText(text);
  SetStale(box, false);
}

// The boxes of each group of measured values, in the order of ConfigPage::Measured.
std::vector<std::vector<LabeledEdit*>> MeasuredBoxes(const ConfigPage& c) {
  return {{c.LEizm_imp, c.LEfreq},
          {c.LEcurrent, c.LEvoltage},
          {c.LE_OCR1A, c.LE_OCR1B, c.LE_ICR1},
          {c.LEoutputI_1},
          {c.LEoutputI_2},
          {c.LEkFreq_proc},
          {c.LEizm_znSCL}};
}

// The texts of a group's boxes, from the device image.
std::vector<QString> MeasuredTexts(const DeviceImage& image, ConfigPage::Measured group) {
  using Measured = ConfigPage::Measured;
  switch (group) {
    case Measured::Pulses:
      return {Number(image.izm_imp), FormatFixed("%10.1f", image.freq)};
    case Measured::CurrentAndVoltage:
      return {FormatFixed("%8.3f", image.current), FormatFixed("%8.3f", image.voltage)};
    case Measured::Timers:
      return {DecimalWithHex(image.OCR1A), DecimalWithHex(image.OCR1B), DecimalWithHex(image.ICR1)};
    case Measured::Output1:
      return {FormatFixed("%10.4f", image.outputI_1)};
    case Measured::Output2:
      return {FormatFixed("%10.4f", image.outputI_2)};
    case Measured::InputSignal:
      return {FormatFixed("%10.6f", image.kFreq_proc)};
    case Measured::ScaleValue:
      break;
  }
  return {FormatFixed("%10.4f", image.izm_znSCL)};
}

}  // namespace

void ConfigPage::ShowInputAndOutputs(bool transformerToo) {
  if (transformerToo) RGtyp_transformer->setItemIndex(frame.connection().Image.typ_transformer);
  ShowInputKind(*this);
  RGtyp_output1->setItemIndex(frame.connection().Image.typ_output1);
  RGtyp_output2->setItemIndex(frame.connection().Image.typ_output2);
}

void ConfigPage::ShowNominalCurrent() {
  LEnominalI_for75mB->setText(Number(frame.connection().Image.nominalI_for75mB));
  MarkReadTime(LEnominalI_for75mB);
}

void ConfigPage::ShowFrequencyRangeKind() {
  RG_varDiapFreq->setItemIndex(frame.connection().Image.varDiapFreq);
}

void ConfigPage::ShowFrequencyCounting() {
  RG_varCalcFreq->setItemIndex(frame.connection().Image.varCalcFreq);
  RG_vartFreqUpdate->setItemIndex(frame.connection().Image.vartFreqUpdate);
  UpDown_kol_rejectbits->setPosition(frame.connection().Image.kol_rejectbits);
  Ekol_rejectbits->setText(Number(frame.connection().Image.kol_rejectbits));
  // The reject count matters only with the noise filter.
  const bool filter = frame.connection().Image.varCalcFreq == 2;
  UpDown_kol_rejectbits->setVisible(filter);
  Ekol_rejectbits->setVisible(filter);
  Lkol_rejectbits->setVisible(filter);
  SBwr_kol_rejectbits->setVisible(filter);
}

void ConfigPage::ShowPwmAveraging() { RGfAverPWM->setItemIndex(frame.connection().Image.fAverPWM); }

void ConfigPage::ShowScale() {
  LEminSCL->setText(FormatFixed("%15.2f", frame.connection().Image.minSCL));
  LEmaxSCL->setText(FormatFixed("%15.2f", frame.connection().Image.maxSCL));
  MarkReadTime(LEminSCL);
  MarkReadTime(LEmaxSCL);
}

void ConfigPage::ShowInputPoint(bool zero, const QString& text) {
  (zero ? LE_MinFreq : LE_MaxFreq)->setText(text);
}

void ConfigPage::ShowDuty(int channel, bool upper) {
  LabeledEdit* box = channel == 1 ? (upper ? LE_max1 : LE_min1) : (upper ? LE_max2 : LE_min2);
  const DeviceImage& image = frame.connection().Image;
  box->setText(Number(channel == 1 ? (upper ? image.PWMH1 : image.PWML1)
                                   : (upper ? image.PWMH2 : image.PWML2)));
  MarkReadTime(box);
}

void ConfigPage::ShowMeasured(Measured group, bool read) {
  const std::vector<LabeledEdit*> boxes = MeasuredBoxes(*this)[static_cast<size_t>(group)];
  if (!read) {
    for (LabeledEdit* box : boxes) SetStale(box, true);
    return;
  }
  const std::vector<QString> texts = MeasuredTexts(frame.connection().Image, group);
  for (size_t i = 0; i < boxes.size(); ++i) ShowFresh(boxes[i], texts[i]);
  unitsKnown_ = true;
  ShowMeasuredUnits();
}

void ConfigPage::ShowMeasuredUnits() {
  const int range = frame.connection().Image.inp_range;
  for (const MeasuredUnit& m : measuredUnits_) {
    const regtable::InputField& field = regtable::InputFieldOf(m.reg);
    // Before the range is known a range-bound unit would be a guess.
    const bool known = field.unitSource == regtable::UnitSource::Own || unitsKnown_;
    m.label->setText(known ? QString::fromStdString(regtable::ValueUnit(field, range)) : QString());
  }
}

bool ConfigPage::MeasuredValuesFresh() const {
  for (const auto& group : MeasuredBoxes(*this)) {
    for (LabeledEdit* box : group) {
      if (box->property("stale").toBool()) return false;
    }
  }
  return true;
}

void ConfigPage::MarkValuesStale() {
  for (const auto& group : MeasuredBoxes(*this)) {
    for (LabeledEdit* box : group) SetStale(box, true);
  }
}

void ConfigPage::RGtyp_oprosClick() {
  const bool periodic = RGtyp_opros->itemIndex() == 0;
  frame.ChoosePollMode(periodic);
  // The button reads on request; polling reads by itself.
  Bzapros->setVisible(!periodic);
}

void ConfigPage::SelectRequestPolling() { RGtyp_opros->setItemIndex(1); }

void ConfigPage::ShowWritten(uint16_t start, uint16_t count) {
  const auto covers = [start, count](uint16_t first, uint16_t last) {
    return start <= last && first < start + count;
  };
  // Showing the device's values must write nothing back.
  const uint8_t armed = frame.WritesArmed;
  frame.WritesArmed = 0;
  if (covers(reg::HR_typ_transformer, reg::HR_typ_output2)) ShowInputAndOutputs(true);
  if (covers(reg::HR_nominalI_for75mB, reg::HR_nominalI_for75mB)) ShowNominalCurrent();
  if (covers(reg::HR_varDiapFreq, reg::HR_varDiapFreq)) ShowFrequencyRangeKind();
  if (covers(reg::HR_varCalcFreq, reg::HR_kol_rejectbits)) ShowFrequencyCounting();
  if (covers(reg::HR_fAverPWM, reg::HR_fAverPWM)) ShowPwmAveraging();
  // Only the written limit: the other box may hold what the user is typing.
  if (covers(reg::HR_minSCL, reg::HR_minSCL + 1)) {
    LEminSCL->setText(FormatFixed("%15.2f", frame.connection().Image.minSCL));
    MarkReadTime(LEminSCL);
  }
  if (covers(reg::HR_maxSCL, reg::HR_maxSCL + 1)) {
    LEmaxSCL->setText(FormatFixed("%15.2f", frame.connection().Image.maxSCL));
    MarkReadTime(LEmaxSCL);
  }
  for (int channel : {1, 2}) {
    const uint16_t lower = static_cast<uint16_t>(reg::HR_PWML1 + 6 * (channel - 1));
    if (covers(lower, lower)) ShowDuty(channel, false);
    if (covers(lower + 3, lower + 3)) ShowDuty(channel, true);
  }
  frame.WritesArmed = armed;

  // What the device measures after the change is not what the boxes show.
  using M = Measured;
  std::vector<M> stale;
  if (covers(reg::HR_typ_transformer, reg::HR_inp_range) ||
      covers(reg::HR_nominalI_for75mB, reg::HR_nominalI_for75mB)) {
    stale = {M::CurrentAndVoltage, M::InputSignal, M::ScaleValue, M::Output1, M::Output2};
  }
  if (covers(reg::HR_typ_output1, reg::HR_typ_output1) ||
      covers(reg::HR_st_main, reg::HR_st_main) || covers(reg::HR_PWML1, reg::HR_PWML1 + 5)) {
    stale.push_back(M::Output1);
  }
  if (covers(reg::HR_typ_output2, reg::HR_typ_output2) ||
      covers(reg::HR_st_main, reg::HR_st_main) || covers(reg::HR_PWML2, reg::HR_PWML2 + 5)) {
    stale.push_back(M::Output2);
  }
  if (covers(reg::HR_varDiapFreq, reg::HR_varDiapFreq) ||
      covers(reg::HR_varCalcFreq, reg::HR_kol_rejectbits)) {
    stale.push_back(M::Pulses);
    stale.push_back(M::InputSignal);
  }
  if (covers(reg::HR_minSCL, reg::HR_maxSCL + 1)) stale.push_back(M::ScaleValue);
  const std::vector<std::vector<LabeledEdit*>> boxes = MeasuredBoxes(*this);
  for (M group : stale) {
    for (LabeledEdit* box : boxes[static_cast<size_t>(group)]) SetStale(box, true);
  }
}
