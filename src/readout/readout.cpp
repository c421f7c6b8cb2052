// Reading the device into the window: configuration, calibration block, PWM duties and
// the measured values.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "lib/device/register_map.h"
#include "lib/device/register_table.h"
#include "link/main_link.h"
#include "readout/value_text.h"
#include "shell/app_state.h"
#include "shell/read_registers.h"
#include "shell/tfmain.h"

namespace {

QString Number(uint32_t value) { return QString::number(value); }

// Puts the text StatusText gives for a failed read's status as a new line in ListBox1.
void AddStatusLine(TFmain& w, uint16_t status) {
  w.ListBox1->addLine(QString::fromStdString(StatusText(status)));
}

// Enabling of the two input-range groups and the range item of the one that matches.
void ShowInputKind(TFmain& w) {
  // typ_transformer 0 enables only the voltage group; any other value enables only the current
  // group.
  w.RGinp_voltage->setEnabled(Image.typ_transformer == 0);
  w.RGinp_current->setEnabled(Image.typ_transformer != 0);
  // A range of the other kind selects nothing rather than a neighbouring item.
  const int range = Image.inp_range;
  const int firstCurrent = regtable::kFirstCurrentRange;
  const int last = static_cast<int>(regtable::FieldOf(reg::HR_inp_range).max);
  // Current ranges follow the voltage ones in inp_range, so range kFirstCurrentRange + 2 selects
  // current item 2, and any range outside kFirstCurrentRange..max selects none (-1).
  if (Image.typ_transformer == 1) {
    w.RGinp_current->setItemIndex(range >= firstCurrent && range <= last ? range - firstCurrent
                                                                         : -1);
  } else {
    // In voltage mode any range from kFirstCurrentRange up clears the selection.
    w.RGinp_voltage->setItemIndex(range < firstCurrent ? range : -1);
  }
}

// Seven independent input-register reads; a failed one leaves its fields with their earlier text
// and adds no status line, and the next read still runs.
void ShowMeasuredValues(TFmain& w) {
  using namespace reg;
  // Only the values of successful reads go to the trends.
  MeasuredSample sample;
  // Stores the value in its slot and sets that slot's bit in valid, so a listener can tell fresh
  // values from slots left at their defaults.
  auto take = [&sample](int which, double value) {
    sample.value[which] = value;
    sample.valid |= 1u << which;
  };
  if (ReadRegisters(w, kReadInput, IR_izm_imp, 4) == 0) {
    w.LEizm_imp->setText(Number(Image.izm_imp));
    w.LEfreq->setText(FormatFixed("%10.1f", Image.freq));
    take(MeasuredSample::Frequency, Image.freq);
  }
  if (ReadRegisters(w, kReadInput, IR_voltage, 8) == 0) {
    w.LEcurrent->setText(FormatFixed("%8.3f", Image.current));
    w.LEvoltage->setText(FormatFixed("%8.3f", Image.voltage));
    take(MeasuredSample::Current, Image.current);
    take(MeasuredSample::Voltage, Image.voltage);
  }
  // The three timer registers are shown in decimal and hex but do not go into the trend sample.
  if (ReadRegisters(w, kReadInput, IR_OCR1A, 3) == 0) {
    w.LE_OCR1A->setText(DecimalWithHex(Image.OCR1A));
    w.LE_OCR1B->setText(DecimalWithHex(Image.OCR1B));
    w.LE_ICR1->setText(DecimalWithHex(Image.ICR1));
  }
  if (ReadRegisters(w, kReadInput, IR_outputI_1, 2) == 0) {
    w.LEoutputI_1->setText(FormatFixed("%10.4f", Image.outputI_1));
    take(MeasuredSample::Output1, Image.outputI_1);
  }
  if (ReadRegisters(w, kReadInput, IR_outputI_2, 2) == 0) {
    w.LEoutputI_2->setText(FormatFixed("%10.4f", Image.outputI_2));
    take(MeasuredSample::Output2, Image.outputI_2);
  }
  if (ReadRegisters(w, kReadInput, IR_kFreq_proc, 2) == 0) {
    w.LEkFreq_proc->setText(FormatFixed("%10.6f", Image.kFreq_proc));
    take(MeasuredSample::InputSignal, Image.kFreq_proc);
  }
  // izm_znSCL is shown only; it has no slot in the sample.
  if (ReadRegisters(w, kReadInput, IR_izm_znSCL, 2) == 0) {
    w.LEizm_znSCL->setText(FormatFixed("%10.4f", Image.izm_znSCL));
  }
  // The sample is emitted only when at least one trend value was read, stamped once after all
  // seven reads.
  if (sample.valid != 0) {
    sample.wallMs = QDateTime::currentMSecsSinceEpoch();
    emit w.measuredValuesRead(sample);
  }
}

}  // namespace

// WritesArmed stays 0 while the selectors are set from Image, and every path reaches the line that
// restores its earlier value, since nothing returns early.
void TFmain::ReadConfiguration() {
  using namespace reg;
  const uint8_t armed = WritesArmed;
  WritesArmed = 0;

  // Only this first block's failure goes to ListBox1; a later block that fails just leaves its
  // widgets unchanged.
  const uint16_t status = ReadRegisters(*this, kReadHolding, HR_typ_transformer, 5);
  if (status != 0) {
    AddStatusLine(*this, status);
  } else {
    ShowInputKind(*this);
    RGtyp_output1->setItemIndex(Image.typ_output1);
    RGtyp_output2->setItemIndex(Image.typ_output2);
    LEnominalI_for75mB->setText(Number(Image.nominalI_for75mB));
  }
  if (ReadRegisters(*this, kReadHolding, HR_varDiapFreq, 2) == 0) {
    RG_st_main->setItemIndex(Image.st_main);
    RG_varDiapFreq->setItemIndex(Image.varDiapFreq);
  }
  if (ReadRegisters(*this, kReadHolding, HR_varCalcFreq, 4) == 0) {
    RG_varCalcFreq->setItemIndex(Image.varCalcFreq);
    RG_vartFreqUpdate->setItemIndex(Image.vartFreqUpdate);
    UpDown_kol_rejectbits->setPosition(Image.kol_rejectbits);
    Ekol_rejectbits->setText(Number(Image.kol_rejectbits));
    // The reject count matters only with the noise filter.
    const bool filter = Image.varCalcFreq == 2;
    UpDown_kol_rejectbits->setVisible(filter);
    Ekol_rejectbits->setVisible(filter);
    Lkol_rejectbits->setVisible(filter);
    SBwr_kol_rejectbits->setVisible(filter);
  }
  if (ReadRegisters(*this, kReadHolding, HR_fAverPWM, 1) == 0) {
    RGfAverPWM->setItemIndex(Image.fAverPWM);
  }
  if (ReadRegisters(*this, kReadHolding, HR_minSCL, 4) == 0) {
    LEminSCL->setText(FormatFixed("%15.2f", Image.minSCL));
    LEmaxSCL->setText(FormatFixed("%15.2f", Image.maxSCL));
  }
  WritesArmed = armed;
}

// The reads pass false, so no packet is shown here; ReadDevice shows one packet afterwards, that
// of the last exchange. A 0 result means all three reads succeeded.
uint16_t TFmain::ReadCalibrationBlock() {
  using namespace reg;
  // The first failure ends the block: its status and its reply are what the caller reports,
  // and no later success can pass the block's values off as fresh.
  uint16_t status = ReadRegisters(*this, kReadHolding, HR_MinFreq, 4, false);
  if (status == 0) status = ReadRegisters(*this, kReadHolding, HR_typ_transformer, 5, false);
  if (status == 0) status = ReadRegisters(*this, kReadHolding, HR_minSCL, 4, false);
  return status;
}

uint16_t TFmain::ReadPwmDuties(int channel) {
  // Channel 1 reads HR_PWML1 and HR_PWMH1; channel 2 adds 6 to both addresses.
  const uint16_t offset = static_cast<uint16_t>(6 * (channel - 1));
  // The first failure ends the pair, so the status line shows the reply that failed.
  const uint16_t lower = ReadRegisters(*this, reg::kReadHolding, reg::HR_PWML1 + offset, 1);
  if (lower != 0) return lower;
  return ReadRegisters(*this, reg::kReadHolding, reg::HR_PWMH1 + offset, 1);
}

// full reads configuration, calibration block and PWM duties before the measured values; without
// it only the measured values are read.
void TFmain::ReadDevice(bool full) {
  if (full) {
    ReadConfiguration();

    const uint16_t calibration = ReadCalibrationBlock();
    ShowPacket();
    if (calibration != 0) {
      AddStatusLine(*this, calibration);
    } else {
      LE_MinFreq->setText(Number(Image.MinFreq));
      LEminFreq_r->setText(Number(Image.MinFreq));
      LE_MaxFreq->setText(Number(Image.MaxFreq));
      LEmaxFreq_r->setText(Number(Image.MaxFreq));
      // The selectors are set with WritesArmed at 0, and it is left at 1 afterwards whatever it
      // held before.
      WritesArmed = 0;
      RGtyp_transformer->setItemIndex(Image.typ_transformer);
      ShowInputKind(*this);
      RGtyp_output1->setItemIndex(Image.typ_output1);
      RGtyp_output2->setItemIndex(Image.typ_output2);
      WritesArmed = 1;
    }

    // Both channels must be fresh before any of the four values is shown.
    uint16_t duties = ReadPwmDuties(1);
    // When channel 1 fails, channel 2 is not read, so the status line reports channel 1's failing
    // reply.
    ShowPacket();
    if (duties == 0) {
      duties = ReadPwmDuties(2);
      ShowPacket();
    }
    if (duties != 0) {
      AddStatusLine(*this, duties);
    } else {
      E_PWML1->setText(Number(Image.PWML1));
      LE_min1->setText(Number(Image.PWML1));
      E_PWMH1->setText(Number(Image.PWMH1));
      LE_max1->setText(Number(Image.PWMH1));
      E_PWML2->setText(Number(Image.PWML2));
      LE_min2->setText(Number(Image.PWML2));
      E_PWMH2->setText(Number(Image.PWMH2));
      LE_max2->setText(Number(Image.PWMH2));
    }
  }
  ShowMeasuredValues(*this);
}

void TFmain::BzaprosClick() {
  // ListBox1 is shown before the link opens, so the status lines the read adds are visible; when
  // OpenLink fails nothing is read and CloseLink is not called.
  ListBox1->show();
  if (OpenLink() != 0) return;
  ReadDevice(true);
  CloseLink();
}

// Reads only the measured values, with the link opened and closed around them.
void TFmain::LEizm_impClick() {
  if (OpenLink() != 0) return;
  ReadDevice(false);
  CloseLink();
}
