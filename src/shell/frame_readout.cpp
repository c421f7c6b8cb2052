// Reading the device into the window: configuration, calibration block, PWM duties and
// the measured values.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "frame/app_state.h"
#include "frame/read_registers.h"
#include "lib/device/register_map.h"
#include "lib/device/register_table.h"
#include "link/main_link.h"
#include "readout/value_text.h"
#include "shell/tfmain.h"

namespace {

QString Number(uint32_t value) { return QString::number(value); }

void AddStatusLine(TFmain& w, uint16_t status) {
  w.ListBox1->addLine(QString::fromStdString(StatusText(status)));
}

// Enabling of the two input-range groups and the range item of the one that matches.
void ShowInputKind(TFmain& w) {
  w.config->RGinp_voltage->setEnabled(Image.typ_transformer == 0);
  w.config->RGinp_current->setEnabled(Image.typ_transformer != 0);
  // A range of the other kind selects nothing rather than a neighbouring item.
  const int range = Image.inp_range;
  const int firstCurrent = regtable::kFirstCurrentRange;
  const int last = static_cast<int>(regtable::FieldOf(reg::HR_inp_range).max);
  if (Image.typ_transformer == 1) {
    w.config->RGinp_current->setItemIndex(
        range >= firstCurrent && range <= last ? range - firstCurrent : -1);
  } else {
    w.config->RGinp_voltage->setItemIndex(range < firstCurrent ? range : -1);
  }
}

void ShowMeasuredValues(TFmain& w) {
  using namespace reg;
  // Only the values of successful reads go to the trends.
  MeasuredSample sample;
  auto take = [&sample](int which, double value) {
    sample.value[which] = value;
    sample.valid |= 1u << which;
  };
  if (ReadRegisters(w, kReadInput, IR_izm_imp, 4) == 0) {
    w.config->LEizm_imp->setText(Number(Image.izm_imp));
    w.config->LEfreq->setText(FormatFixed("%10.1f", Image.freq));
    take(MeasuredSample::Frequency, Image.freq);
  }
  if (ReadRegisters(w, kReadInput, IR_voltage, 8) == 0) {
    w.config->LEcurrent->setText(FormatFixed("%8.3f", Image.current));
    w.config->LEvoltage->setText(FormatFixed("%8.3f", Image.voltage));
    take(MeasuredSample::Current, Image.current);
    take(MeasuredSample::Voltage, Image.voltage);
  }
  if (ReadRegisters(w, kReadInput, IR_OCR1A, 3) == 0) {
    w.config->LE_OCR1A->setText(DecimalWithHex(Image.OCR1A));
    w.config->LE_OCR1B->setText(DecimalWithHex(Image.OCR1B));
    w.config->LE_ICR1->setText(DecimalWithHex(Image.ICR1));
  }
  if (ReadRegisters(w, kReadInput, IR_outputI_1, 2) == 0) {
    w.config->LEoutputI_1->setText(FormatFixed("%10.4f", Image.outputI_1));
    take(MeasuredSample::Output1, Image.outputI_1);
  }
  if (ReadRegisters(w, kReadInput, IR_outputI_2, 2) == 0) {
    w.config->LEoutputI_2->setText(FormatFixed("%10.4f", Image.outputI_2));
    take(MeasuredSample::Output2, Image.outputI_2);
  }
  if (ReadRegisters(w, kReadInput, IR_kFreq_proc, 2) == 0) {
    w.config->LEkFreq_proc->setText(FormatFixed("%10.6f", Image.kFreq_proc));
    take(MeasuredSample::InputSignal, Image.kFreq_proc);
  }
  if (ReadRegisters(w, kReadInput, IR_izm_znSCL, 2) == 0) {
    w.config->LEizm_znSCL->setText(FormatFixed("%10.4f", Image.izm_znSCL));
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
    config->RGtyp_output1->setItemIndex(Image.typ_output1);
    config->RGtyp_output2->setItemIndex(Image.typ_output2);
    config->LEnominalI_for75mB->setText(Number(Image.nominalI_for75mB));
  }
  if (ReadRegisters(*this, kReadHolding, HR_varDiapFreq, 2) == 0) {
    calibration->RG_st_main->setItemIndex(Image.st_main);
    config->RG_varDiapFreq->setItemIndex(Image.varDiapFreq);
  }
  if (ReadRegisters(*this, kReadHolding, HR_varCalcFreq, 4) == 0) {
    config->RG_varCalcFreq->setItemIndex(Image.varCalcFreq);
    config->RG_vartFreqUpdate->setItemIndex(Image.vartFreqUpdate);
    config->UpDown_kol_rejectbits->setPosition(Image.kol_rejectbits);
    config->Ekol_rejectbits->setText(Number(Image.kol_rejectbits));
    // The reject count matters only with the noise filter.
    const bool filter = Image.varCalcFreq == 2;
    config->UpDown_kol_rejectbits->setVisible(filter);
    config->Ekol_rejectbits->setVisible(filter);
    config->Lkol_rejectbits->setVisible(filter);
    config->SBwr_kol_rejectbits->setVisible(filter);
  }
  if (ReadRegisters(*this, kReadHolding, HR_fAverPWM, 1) == 0) {
    config->RGfAverPWM->setItemIndex(Image.fAverPWM);
  }
  if (ReadRegisters(*this, kReadHolding, HR_minSCL, 4) == 0) {
    config->LEminSCL->setText(FormatFixed("%15.2f", Image.minSCL));
    config->LEmaxSCL->setText(FormatFixed("%15.2f", Image.maxSCL));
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
      config->LE_MinFreq->setText(Number(Image.MinFreq));
      calibration->LEminFreq_r->setText(Number(Image.MinFreq));
      config->LE_MaxFreq->setText(Number(Image.MaxFreq));
      calibration->LEmaxFreq_r->setText(Number(Image.MaxFreq));
      WritesArmed = 0;
      config->RGtyp_transformer->setItemIndex(Image.typ_transformer);
      ShowInputKind(*this);
      config->RGtyp_output1->setItemIndex(Image.typ_output1);
      config->RGtyp_output2->setItemIndex(Image.typ_output2);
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
      calibration->E_PWML1->setText(Number(Image.PWML1));
      config->LE_min1->setText(Number(Image.PWML1));
      calibration->E_PWMH1->setText(Number(Image.PWMH1));
      config->LE_max1->setText(Number(Image.PWMH1));
      calibration->E_PWML2->setText(Number(Image.PWML2));
      config->LE_min2->setText(Number(Image.PWML2));
      calibration->E_PWMH2->setText(Number(Image.PWMH2));
      config->LE_max2->setText(Number(Image.PWMH2));
    }
  }
  ShowMeasuredValues(*this);
}

void TFmain::ShowStoredInputPoint(bool zero, const QString& text) {
  (zero ? config->LE_MinFreq : config->LE_MaxFreq)->setText(text);
}

void TFmain::BzaprosClick() {
  ListBox1->show();
  if (OpenLink() != 0) return;
  ReadDevice(true);
  CloseLink();
}

void TFmain::LEizm_impClick() {
  if (OpenLink() != 0) return;
  ReadDevice(false);
  CloseLink();
}
