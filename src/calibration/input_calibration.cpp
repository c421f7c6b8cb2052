// Input signal calibration: the stored 0 % and 100 % points, their measurement from the
// counter results, the endless trim, and the two-word writes.
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <optional>

#include "calibration/calibration_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/read_registers.h"
#include "platform/sleep.h"
#include "widgets/statusbar.h"

namespace {

constexpr uint16_t kCountWords = 14;  // seven 32-bit counter results
constexpr uint32_t kPauseBeforeZeroMs = 200;

// Counts per second for one counter result, by the count-interval setting (HR 9);
// 0 where there is no factor and the plain sum is taken.
uint32_t CountIntervalFactor(uint8_t interval) {
  static const uint32_t factors[8] = {10, 5, 4, 2, 10, 5, 4, 2};
  return interval < 8 ? factors[interval] : 0;
}

uint32_t SumOfCounts(const DeviceImage& image) {
  uint32_t sum = 0;
  for (int i = 0; i < 7; ++i) sum += image.freqCounts[i];
  return sum;
}

void AddStatusLine(CalibrationPage& w, uint16_t status) {
  w.frame.ListBox1->addLine(QString::fromStdString(w.frame.connection().StatusText(status)));
}

// One point: its pending value, the edit that shows it, the up-down that trims it, the write
// button, its registers and the display of the stored value (the frame shows it once more).
struct InputPoint {
  uint32_t& pending;
  Edit* edit;
  UpDown* trim;
  QToolButton* write;
  uint16_t start;
  LabeledEdit* stored;
  bool zero;  // the 0 % point, else the 100 % point
};

InputPoint ZeroPoint(CalibrationPage& w) {
  return {w.PendingMinFreq, w.EminFreq_w, w.UpDown_cal0Freq, w.SB_writeMinFreq, reg::HR_MinFreq,
          w.LEminFreq_r,    true};
}

InputPoint FullPoint(CalibrationPage& w) {
  return {w.PendingMaxFreq, w.EmaxFreq_w, w.UpDown_cal100Freq, w.SB_writeMaxFreq, reg::HR_MaxFreq,
          w.LEmaxFreq_r,    false};
}

void Measure(CalibrationPage& w, const InputPoint& point, bool zero) {
  if (w.frame.connection().OpenLink() != 0) return;
  uint32_t frequency = 0;
  const uint16_t status = w.MeasureInputFrequency(zero, frequency);
  w.frame.ShowPacket();
  if (status != 0) {
    // A failed read must not become a value that could be written as calibration.
    AddStatusLine(w, status);
  } else {
    point.pending = frequency;
    point.edit->setText(QString::number(frequency));
    point.write->setEnabled(true);
  }
  w.frame.connection().CloseLink();
}

// The up-down's own position means nothing: each step moves the pending value by the
// increment, and a step that reaches either end puts the up-down back to its middle so that
// further steps keep arriving.
void Trim(const InputPoint& point, bool& allowChange, int newValue, int direction) {
  const uint32_t step = static_cast<uint32_t>(std::max(point.trim->increment(), 0));
  constexpr uint32_t top = std::numeric_limits<uint32_t>::max();
  if (direction == UpDown::Up) {
    point.pending = point.pending > top - step ? top : point.pending + step;
  } else if (direction == UpDown::Down) {
    point.pending = point.pending < step ? 0 : point.pending - step;
  }
  if (newValue <= point.trim->min() || newValue >= point.trim->max()) {
    allowChange = false;  // the step would otherwise move the position onto the end
    point.trim->setPosition((point.trim->min() + point.trim->max()) / 2);
  }
  point.edit->setText(QString::number(point.pending));
}

void WritePoint(CalibrationPage& w, const InputPoint& point) {
  const regtable::Field& field = regtable::FieldOf(point.start);
  const std::optional<int64_t> typed =
      TypedInteger(field.label, point.edit->text(), EmptyText::AskForValue, field.min, field.max);
  if (!typed) return;
  const uint32_t value = static_cast<uint32_t>(*typed);
  WriteRequest request;
  request.start = point.start;
  request.count = 2;
  request.values[0] = static_cast<uint16_t>(value >> 16);
  request.values[1] = static_cast<uint16_t>(value & 0xFFFF);
  if (!WriteRegisters(w.frame, request).confirmed()) return;
  const QString text = QString::number(value);
  point.stored->setText(text);
  w.frame.ShowStoredInputPoint(point.zero, text);
}

}  // namespace

uint16_t CalibrationPage::MeasureInputFrequency(bool pauseFirst, uint32_t& frequency) {
  using namespace reg;
  uint16_t status = ReadRegisters(frame, kReadInput, IR_freqCounts, kCountWords, false);
  if (status != 0) return status;
  uint32_t sum = SumOfCounts(frame.connection().Image);
  if (pauseFirst) Sleep(kPauseBeforeZeroMs);
  status = ReadRegisters(frame, kReadInput, IR_freqCounts, kCountWords, false);
  if (status != 0) return status;
  sum += SumOfCounts(frame.connection().Image);
  const uint32_t factor = CountIntervalFactor(frame.connection().Image.vartFreqUpdate);
  if (factor == 0) {
    frequency = sum;
    return 0;
  }
  // The device's own arithmetic: a 32-bit product, divided as a real number and truncated.
  const uint32_t product = sum * factor;
  frequency = static_cast<uint32_t>(static_cast<double>(product) / kCountWords);
  return 0;
}

void CalibrationPage::BreadDiapFreqClick() {
  if (frame.connection().OpenLink() != 0) return;
  const uint16_t status = ReadCalibrationBlock(frame);
  frame.ShowPacket();
  if (status != 0) {
    AddStatusLine(*this, status);
  } else {
    LEminFreq_r->setText(QString::number(frame.connection().Image.MinFreq));
    LEmaxFreq_r->setText(QString::number(frame.connection().Image.MaxFreq));
  }
  frame.connection().CloseLink();
}

void CalibrationPage::ShowInputPoint(bool zero, const QString& text) {
  (zero ? ZeroPoint(*this) : FullPoint(*this)).stored->setText(text);
}

void CalibrationPage::BreadNewCal0Click() {
  ComputeTimeouts(frame.connection().LinkSettings.speedCode, 32,
                  frame.connection().MainLink.timeouts);
  Measure(*this, ZeroPoint(*this), true);
}

void CalibrationPage::BreadNewCal100Click() { Measure(*this, FullPoint(*this), false); }

void CalibrationPage::UpDown_cal0FreqChangingEx(bool& allowChange, int newValue, int direction) {
  Trim(ZeroPoint(*this), allowChange, newValue, direction);
}

void CalibrationPage::UpDown_cal100FreqChangingEx(bool& allowChange, int newValue, int direction) {
  Trim(FullPoint(*this), allowChange, newValue, direction);
}

void CalibrationPage::SB_writeMinFreqClick() { WritePoint(*this, ZeroPoint(*this)); }
void CalibrationPage::SB_writeMaxFreqClick() { WritePoint(*this, FullPoint(*this)); }
