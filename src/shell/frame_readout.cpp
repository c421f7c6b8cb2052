// Reading the device into the window: configuration, calibration block, PWM duties and
// the measured values.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/read_registers.h"
#include "frame/value_text.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"

namespace {

QString Number(uint32_t value) { return QString::number(value); }

void AddStatusLine(TFmain& w, uint16_t status) {
  w.ListBox1->addLine(QString::fromStdString(w.connection().StatusText(status)));
}

// Enabling of the two input-range groups and the range item of the one that matches.
void ShowInputKind(TFmain& w) {
  w.config->RGinp_voltage->setEnabled(w.connection().Image.typ_transformer == 0);
  w.config->RGinp_current->setEnabled(w.connection().Image.typ_transformer != 0);
  // A range of the other kind selects nothing rather than a neighbouring item.
  const int range = w.connection().Image.inp_range;
  const int firstCurrent = regtable::kFirstCurrentRange;
  const int last = static_cast<int>(regtable::FieldOf(reg::HR_inp_range).max);
  if (w.connection().Image.typ_transformer == 1) {
    w.config->RGinp_current->setItemIndex(
        range >= firstCurrent && range <= last ? range - firstCurrent : -1);
  } else {
    w.config->RGinp_voltage->setItemIndex(range < firstCurrent ? range : -1);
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

// The boxes each measured read fills, in the order of the reads.
std::vector<std::vector<LabeledEdit*>> MeasuredBoxes(TFmain& w) {
  ConfigPage& c = *w.config;
  return {{c.LEizm_imp, c.LEfreq},
          {c.LEcurrent, c.LEvoltage},
          {c.LE_OCR1A, c.LE_OCR1B, c.LE_ICR1},
          {c.LEoutputI_1},
          {c.LEoutputI_2},
          {c.LEkFreq_proc},
          {c.LEizm_znSCL}};
}

// Every measured value came from the last read: the device answered it.
bool MeasuredValuesFresh(TFmain& w) {
  for (const auto& block : MeasuredBoxes(w)) {
    for (LabeledEdit* box : block) {
      if (box->property("stale").toBool()) return false;
    }
  }
  return true;
}

void ShowMeasuredValues(TFmain& w) {
  const auto boxes = MeasuredBoxes(w);
  using namespace reg;
  // Only the values of successful reads go to the trends.
  MeasuredSample sample;
  auto take = [&sample](int which, double value) {
    sample.value[which] = value;
    sample.valid |= 1u << which;
  };
  if (ReadRegisters(w, kReadInput, IR_izm_imp, 4) == 0) {
    ShowFresh(w.config->LEizm_imp, Number(w.connection().Image.izm_imp));
    ShowFresh(w.config->LEfreq, FormatFixed("%10.1f", w.connection().Image.freq));
    take(MeasuredSample::Frequency, w.connection().Image.freq);
  } else {
    for (LabeledEdit* box : boxes[0]) SetStale(box, true);
  }
  if (ReadRegisters(w, kReadInput, IR_voltage, 8) == 0) {
    ShowFresh(w.config->LEcurrent, FormatFixed("%8.3f", w.connection().Image.current));
    ShowFresh(w.config->LEvoltage, FormatFixed("%8.3f", w.connection().Image.voltage));
    take(MeasuredSample::Current, w.connection().Image.current);
    take(MeasuredSample::Voltage, w.connection().Image.voltage);
  } else {
    for (LabeledEdit* box : boxes[1]) SetStale(box, true);
  }
  if (ReadRegisters(w, kReadInput, IR_OCR1A, 3) == 0) {
    ShowFresh(w.config->LE_OCR1A, DecimalWithHex(w.connection().Image.OCR1A));
    ShowFresh(w.config->LE_OCR1B, DecimalWithHex(w.connection().Image.OCR1B));
    ShowFresh(w.config->LE_ICR1, DecimalWithHex(w.connection().Image.ICR1));
  } else {
    for (LabeledEdit* box : boxes[2]) SetStale(box, true);
  }
  if (ReadRegisters(w, kReadInput, IR_outputI_1, 2) == 0) {
    ShowFresh(w.config->LEoutputI_1, FormatFixed("%10.4f", w.connection().Image.outputI_1));
    take(MeasuredSample::Output1, w.connection().Image.outputI_1);
  } else {
    for (LabeledEdit* box : boxes[3]) SetStale(box, true);
  }
  if (ReadRegisters(w, kReadInput, IR_outputI_2, 2) == 0) {
    ShowFresh(w.config->LEoutputI_2, FormatFixed("%10.4f", w.connection().Image.outputI_2));
    take(MeasuredSample::Output2, w.connection().Image.outputI_2);
  } else {
    for (LabeledEdit* box : boxes[4]) SetStale(box, true);
  }
  if (ReadRegisters(w, kReadInput, IR_kFreq_proc, 2) == 0) {
    ShowFresh(w.config->LEkFreq_proc, FormatFixed("%10.6f", w.connection().Image.kFreq_proc));
    take(MeasuredSample::InputSignal, w.connection().Image.kFreq_proc);
  } else {
    for (LabeledEdit* box : boxes[5]) SetStale(box, true);
  }
  if (ReadRegisters(w, kReadInput, IR_izm_znSCL, 2) == 0) {
    ShowFresh(w.config->LEizm_znSCL, FormatFixed("%10.4f", w.connection().Image.izm_znSCL));
  } else {
    for (LabeledEdit* box : boxes[6]) SetStale(box, true);
  }
  if (sample.valid != 0) {
    // An address that answers here answers at this speed, as a search would record it.
    w.RememberLinkSpeed();
  }
  // A read-out without any value still goes: the trends break their curves there.
  sample.wallMs = QDateTime::currentMSecsSinceEpoch();
  emit w.measuredValuesRead(sample);
}

}  // namespace

void TFmain::ReadConfiguration() {
  using namespace reg;
  const uint8_t armed = WritesArmed;
  WritesArmed = 0;

  const uint16_t status = ReadRegisters(*this, kReadHolding, HR_typ_transformer, 5);
  if (status != 0) {
    AddStatusLine(*this, status);
  } else {
    ShowInputKind(*this);
    config->RGtyp_output1->setItemIndex(connection().Image.typ_output1);
    config->RGtyp_output2->setItemIndex(connection().Image.typ_output2);
    config->LEnominalI_for75mB->setText(Number(connection().Image.nominalI_for75mB));
  }
  if (ReadRegisters(*this, kReadHolding, HR_varDiapFreq, 2) == 0) {
    calibration->RG_st_main->setItemIndex(connection().Image.st_main);
    config->RG_varDiapFreq->setItemIndex(connection().Image.varDiapFreq);
  }
  if (ReadRegisters(*this, kReadHolding, HR_varCalcFreq, 4) == 0) {
    config->RG_varCalcFreq->setItemIndex(connection().Image.varCalcFreq);
    config->RG_vartFreqUpdate->setItemIndex(connection().Image.vartFreqUpdate);
    config->UpDown_kol_rejectbits->setPosition(connection().Image.kol_rejectbits);
    config->Ekol_rejectbits->setText(Number(connection().Image.kol_rejectbits));
    // The reject count matters only with the noise filter.
    const bool filter = connection().Image.varCalcFreq == 2;
    config->UpDown_kol_rejectbits->setVisible(filter);
    config->Ekol_rejectbits->setVisible(filter);
    config->Lkol_rejectbits->setVisible(filter);
    config->SBwr_kol_rejectbits->setVisible(filter);
  }
  if (ReadRegisters(*this, kReadHolding, HR_fAverPWM, 1) == 0) {
    config->RGfAverPWM->setItemIndex(connection().Image.fAverPWM);
  }
  if (ReadRegisters(*this, kReadHolding, HR_minSCL, 4) == 0) {
    config->LEminSCL->setText(FormatFixed("%15.2f", connection().Image.minSCL));
    config->LEmaxSCL->setText(FormatFixed("%15.2f", connection().Image.maxSCL));
  }
  WritesArmed = armed;
}

void TFmain::ReadDevice(bool full) {
  if (full) {
    ReadConfiguration();

    const uint16_t block = ReadCalibrationBlock(*this);
    ShowPacket();
    if (block != 0) {
      AddStatusLine(*this, block);
    } else {
      config->LE_MinFreq->setText(Number(connection().Image.MinFreq));
      calibration->LEminFreq_r->setText(Number(connection().Image.MinFreq));
      config->LE_MaxFreq->setText(Number(connection().Image.MaxFreq));
      calibration->LEmaxFreq_r->setText(Number(connection().Image.MaxFreq));
      WritesArmed = 0;
      config->RGtyp_transformer->setItemIndex(connection().Image.typ_transformer);
      ShowInputKind(*this);
      config->RGtyp_output1->setItemIndex(connection().Image.typ_output1);
      config->RGtyp_output2->setItemIndex(connection().Image.typ_output2);
      WritesArmed = 1;
    }

    // Both channels must be fresh before any of the four values is shown.
    uint16_t duties = ReadPwmDuties(*this, 1);
    ShowPacket();
    if (duties == 0) {
      duties = ReadPwmDuties(*this, 2);
      ShowPacket();
    }
    if (duties != 0) {
      AddStatusLine(*this, duties);
    } else {
      calibration->E_PWML1->setText(Number(connection().Image.PWML1));
      config->LE_min1->setText(Number(connection().Image.PWML1));
      calibration->E_PWMH1->setText(Number(connection().Image.PWMH1));
      config->LE_max1->setText(Number(connection().Image.PWMH1));
      calibration->E_PWML2->setText(Number(connection().Image.PWML2));
      config->LE_min2->setText(Number(connection().Image.PWML2));
      calibration->E_PWMH2->setText(Number(connection().Image.PWMH2));
      config->LE_max2->setText(Number(connection().Image.PWMH2));
    }
  }
  ShowMeasuredValues(*this);
}

void TFmain::ShowStoredInputPoint(bool zero, const QString& text) {
  (zero ? config->LE_MinFreq : config->LE_MaxFreq)->setText(text);
}

void TFmain::MarkValuesStale() {
  for (const auto& block : MeasuredBoxes(*this)) {
    for (LabeledEdit* box : block) SetStale(box, true);
  }
}

void TFmain::RememberLinkSpeed() {
  const uint8_t address = connection().LinkSettings.address;
  const uint8_t code = connection().LinkSettings.speedCode;
  if (address >= 1 && address < sizeof connection().AddressSpeedTable && code >= 1 && code <= 6) {
    connection().AddressSpeedTable[address] = code;
  }
}

// A port that does not open is said, and the values on screen are no longer current.
bool TFmain::OpenForReadout() {
  const uint32_t code = connection().OpenLink();
  if (code == 0) return true;
  ListBox1->show();
  ListBox1->addLine(QString::fromUtf8(err_initPort(code)));
  MarkValuesStale();
  return false;
}

void TFmain::BzaprosClick() {
  ListBox1->show();
  if (!OpenForReadout()) return;
  ReadDevice(true);
  connection().CloseLink();
  if (MeasuredValuesFresh(*this)) ClearPollStop();
}

void TFmain::LEizm_impClick() {
  if (!OpenForReadout()) return;
  ReadDevice(false);
  connection().CloseLink();
  if (MeasuredValuesFresh(*this)) ClearPollStop();
}
