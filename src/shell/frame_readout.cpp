// Reading the device into the window: configuration, calibration block, PWM duties and
// the measured values; the pages show what each read brought.
#include <QDateTime>

#include "calibration/calibration_page.h"
#include "config/config_page.h"
#include "device/register_map.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/read_registers.h"
#include "portlib/portlib.h"
#include "shell/tfmain.h"

namespace {

QString Number(uint32_t value) { return QString::number(value); }

void AddStatusLine(TFmain& w, uint16_t status) {
  w.ListBox1->addLine(QString::fromStdString(w.connection().StatusText(status)));
}

void ShowMeasuredValues(TFmain& w) {
  using namespace reg;
  using Measured = ConfigPage::Measured;
  ConfigPage& page = *w.config;
  // Only the values of successful reads go to the trends.
  MeasuredSample sample;
  auto take = [&sample](int which, double value) {
    sample.value[which] = value;
    sample.valid |= 1u << which;
  };
  auto read = [&w, &page](Measured group, uint16_t start, uint16_t count) {
    const bool fresh = ReadRegisters(w, kReadInput, start, count) == 0;
    page.ShowMeasured(group, fresh);
    return fresh;
  };
  if (read(Measured::Pulses, IR_izm_imp, 4)) {
    take(MeasuredSample::Frequency, w.connection().Image.freq);
  }
  if (read(Measured::CurrentAndVoltage, IR_voltage, 8)) {
    take(MeasuredSample::Current, w.connection().Image.current);
    take(MeasuredSample::Voltage, w.connection().Image.voltage);
  }
  read(Measured::Timers, IR_OCR1A, 3);
  if (read(Measured::Output1, IR_outputI_1, 2)) {
    take(MeasuredSample::Output1, w.connection().Image.outputI_1);
  }
  if (read(Measured::Output2, IR_outputI_2, 2)) {
    take(MeasuredSample::Output2, w.connection().Image.outputI_2);
  }
  if (read(Measured::InputSignal, IR_kFreq_proc, 2)) {
    take(MeasuredSample::InputSignal, w.connection().Image.kFreq_proc);
  }
  read(Measured::ScaleValue, IR_izm_znSCL, 2);
  if (sample.valid != 0) {
    // An address that answers here answers at this speed, as a search would record it.
    w.RememberLinkSpeed();
  }
  // A read-out without any value still goes: the trends break their curves there.
  sample.wallMs = QDateTime::currentMSecsSinceEpoch();
  // The voltage and current are in the unit of the range the device image knows.
  sample.inputRange = w.connection().Image.inp_range;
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
    config->ShowInputAndOutputs(false);
    config->ShowNominalCurrent();
  }
  if (ReadRegisters(*this, kReadHolding, HR_varDiapFreq, 2) == 0) {
    calibration->ShowOperatingMode();
    config->ShowFrequencyRangeKind();
  }
  if (ReadRegisters(*this, kReadHolding, HR_varCalcFreq, 4) == 0) {
    config->ShowFrequencyCounting();
  }
  if (ReadRegisters(*this, kReadHolding, HR_fAverPWM, 1) == 0) {
    config->ShowPwmAveraging();
  }
  if (ReadRegisters(*this, kReadHolding, HR_minSCL, 4) == 0) {
    config->ShowScale();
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
      for (const bool zero : {true, false}) {
        const QString text = Number(zero ? connection().Image.MinFreq : connection().Image.MaxFreq);
        config->ShowInputPoint(zero, text);
        calibration->ShowInputPoint(zero, text);
      }
      WritesArmed = 0;
      config->ShowInputAndOutputs(true);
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
      for (const int channel : {1, 2}) {
        for (const bool upper : {false, true}) {
          calibration->ShowDuty(channel, upper);
          config->ShowDuty(channel, upper);
        }
      }
    }
  }
  ShowMeasuredValues(*this);
}

void TFmain::ShowStoredInputPoint(bool zero, const QString& text) {
  config->ShowInputPoint(zero, text);
}

void TFmain::ShowWritten(uint16_t start, uint16_t count) {
  config->ShowWritten(start, count);
  calibration->ShowWritten(start, count);
}

void TFmain::MarkValuesStale() { config->MarkValuesStale(); }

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

void TFmain::ReadOnRequest(bool full) {
  if (!TakeTypedAddress(true)) return;
  if (full) {
    BzaprosClick();
  } else {
    LEizm_impClick();
  }
}

void TFmain::BzaprosClick() {
  ListBox1->show();
  if (!OpenForReadout()) return;
  ReadDevice(true);
  connection().CloseLink();
  if (config->MeasuredValuesFresh()) ClearPollStop();
}

void TFmain::LEizm_impClick() {
  if (!OpenForReadout()) return;
  ReadDevice(false);
  connection().CloseLink();
  if (config->MeasuredValuesFresh()) ClearPollStop();
}
