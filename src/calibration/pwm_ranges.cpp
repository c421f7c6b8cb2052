// PWM duty ranges: the six duty registers of each channel, read when the calibration page
// shows, and the eight limit writes, each of which also bounds its adjuster.
#include <QToolButton>
#include <optional>

#include "calibration/calibration_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/read_registers.h"
#include "platform/message_box.h"
#include "widgets/statusbar.h"

namespace {

// The points of AdoptDuty and DutyRead.
constexpr int kL1 = 0;
// These indexes must follow the point order of the PWM calibration code: 1 is channel 2's lower
// duty, and channel 1's upper duty is 2.
constexpr int kL2 = 1;
constexpr int kH1 = 2;
constexpr int kH2 = 3;

// Reads one channel's six registers and, on success, fills the range group, the calibration
// group's current values and both adjusters. A failed read only adds the status line, and every
// edit keeps its old text. If the link does not open, nothing is read or shown.
void ShowRanges(CalibrationPage& w, int channel) {
  if (w.frame.connection().OpenLink() != 0) return;
  const uint16_t status = w.ReadPwmRanges(channel);
  // The packet is shown whether the read succeeded or failed.
  w.frame.ShowPacket();
  if (status != 0) {
    w.frame.ListBox1->addLine(QString::fromStdString(w.frame.connection().StatusText(status)));
  } else if (channel == 1) {
    w.E_PWM1L_w->setText(QString::number(w.frame.connection().Image.PWML1));
    w.LE_minPWM1L->setText(QString::number(w.frame.connection().Image.minPWM1L));
    w.LE_maxPWM1L->setText(QString::number(w.frame.connection().Image.maxPWM1L));
    w.E_PWM1H_w->setText(QString::number(w.frame.connection().Image.PWMH1));
    w.LE_minPWM1H->setText(QString::number(w.frame.connection().Image.minPWM1H));
    w.LE_maxPWM1H->setText(QString::number(w.frame.connection().Image.maxPWM1H));
    w.ShowDuty(1, false);
    w.ShowDuty(1, true);
    // AdoptDuty takes its duty and limits from the image that this read has just filled, so it
    // must come after the read. It sets the adjuster's range and position and re-enables the
    // adjusters for the current mode.
    w.AdoptDuty(kL1);
    w.AdoptDuty(kH1);
  } else {
    w.E_PWM2L_w->setText(QString::number(w.frame.connection().Image.PWML2));
    w.LE_minPWM2L->setText(QString::number(w.frame.connection().Image.minPWM2L));
    w.LE_maxPWM2L->setText(QString::number(w.frame.connection().Image.maxPWM2L));
    w.E_PWM2H_w->setText(QString::number(w.frame.connection().Image.PWMH2));
    w.LE_minPWM2H->setText(QString::number(w.frame.connection().Image.minPWM2H));
    w.LE_maxPWM2H->setText(QString::number(w.frame.connection().Image.maxPWM2H));
    w.ShowDuty(2, false);
    w.ShowDuty(2, true);
    w.AdoptDuty(kL2);
    w.AdoptDuty(kH2);
  }
  w.frame.connection().CloseLink();
}

// Which end of the adjuster a limit write moves.
enum class Bound { Min, Max };

// A confirmed limit becomes the bound of the adjuster it limits; a refused one changes
// nothing. Once the device's limits are known, a minimum above the maximum or a maximum
// below the minimum is refused with the reason before anything is sent.
void WriteLimit(CalibrationPage& w, LabeledEdit* edit, uint16_t reg, int point, UpDown* adjuster,
                Bound bound) {
  // The register table bounds only the typed number. The cross-check below compares it with the
  // adjuster's opposite end, which AdoptDuty or an earlier confirmed write has set. For example,
  // with the adjuster at 300..2300, a minimum of 2400 is refused with "минимум 2400 больше
  // максимума 2300".
  const regtable::Field& field = regtable::FieldOf(reg);
  const std::optional<int64_t> value =
      TypedInteger(field.label, edit->text(), EmptyText::AskForValue, field.min, field.max);
  if (!value) return;
  // Before the duty has been read, or after AdoptDuty found max below min, there is no cross-check
  // and the value goes straight to the device.
  if (w.DutyRead[point]) {
    const int other = bound == Bound::Min ? adjuster->max() : adjuster->min();
    if (bound == Bound::Min && *value > other) {
      ShowMessage(QStringLiteral("минимум %1 больше максимума %2").arg(*value).arg(other));
      return;
    }
    if (bound == Bound::Max && *value < other) {
      ShowMessage(QStringLiteral("максимум %1 меньше минимума %2").arg(*value).arg(other));
      return;
    }
  }
  // Only a confirmed write moves the adjuster's end. The edit keeps the typed text whatever the
  // result.
  if (!WriteRegister(w.frame, reg, static_cast<uint16_t>(*value)).confirmed()) return;
  if (bound == Bound::Min) {
    adjuster->setMin(static_cast<int>(*value));
  } else {
    adjuster->setMax(static_cast<int>(*value));
  }
}

}  // namespace

uint16_t CalibrationPage::ReadPwmRanges(int channel) {
  // Channel 1 starts at HR_PWML1 and channel 2 starts six registers later. Each read covers a duty
  // with its two limits, twice.
  const uint16_t start = static_cast<uint16_t>(reg::HR_PWML1 + 6 * (channel - 1));
  return ReadRegisters(frame, reg::kReadHolding, start, 6, false);
}

void CalibrationPage::TabSheet3Show() {
  // Both channels are read, and each opens and closes its own link. A failure on channel 1 still
  // lets channel 2 be read.
  frame.StatusBar1->setPanelText(5, QString::fromUtf8(" Здесь можно откалибровать прибор"));
  SB_readPWM1Click();
  SB_readPWM2Click();
}

void CalibrationPage::SB_readPWM1Click() { ShowRanges(*this, 1); }
void CalibrationPage::SB_readPWM2Click() { ShowRanges(*this, 2); }

void CalibrationPage::SB_write_minPWM1LClick() {
  WriteLimit(*this, LE_minPWM1L, reg::HR_minPWM1L, kL1, UpDown_PWML1, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM1LClick() {
  WriteLimit(*this, LE_maxPWM1L, reg::HR_maxPWM1L, kL1, UpDown_PWML1, Bound::Max);
}
void CalibrationPage::SB_write_minPWM1HClick() {
  WriteLimit(*this, LE_minPWM1H, reg::HR_minPWM1H, kH1, UpDown_PWMH1, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM1HClick() {
  WriteLimit(*this, LE_maxPWM1H, reg::HR_maxPWM1H, kH1, UpDown_PWMH1, Bound::Max);
}
void CalibrationPage::SB_write_minPWM2LClick() {
  WriteLimit(*this, LE_minPWM2L, reg::HR_minPWM2L, kL2, UpDown_PWML2, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM2LClick() {
  WriteLimit(*this, LE_maxPWM2L, reg::HR_maxPWM2L, kL2, UpDown_PWML2, Bound::Max);
}
void CalibrationPage::SB_write_minPWM2HClick() {
  WriteLimit(*this, LE_minPWM2H, reg::HR_minPWM2H, kH2, UpDown_PWMH2, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM2HClick() {
  WriteLimit(*this, LE_maxPWM2H, reg::HR_maxPWM2H, kH2, UpDown_PWMH2, Bound::Max);
}

// Only the image values are shown, never the typed ones. For example, a write of one register at
// HR_minPWM1L refreshes LE_minPWM1L alone.
void CalibrationPage::ShowWritten(uint16_t start, uint16_t count) {
  const DeviceImage& image = frame.connection().Image;
  struct Shown {
    uint16_t reg;
    QWidget* box;
    uint16_t value;
  };
  // Both edit types are kept as QWidget so that one table can hold them; the casts below pick
  // whichever type matches.
  const Shown shown[] = {
      {reg::HR_PWML1, E_PWM1L_w, image.PWML1},
      {reg::HR_minPWM1L, LE_minPWM1L, image.minPWM1L},
      {reg::HR_maxPWM1L, LE_maxPWM1L, image.maxPWM1L},
      {reg::HR_PWMH1, E_PWM1H_w, image.PWMH1},
      {reg::HR_minPWM1H, LE_minPWM1H, image.minPWM1H},
      {reg::HR_maxPWM1H, LE_maxPWM1H, image.maxPWM1H},
      {reg::HR_PWML2, E_PWM2L_w, image.PWML2},
      {reg::HR_minPWM2L, LE_minPWM2L, image.minPWM2L},
      {reg::HR_maxPWM2L, LE_maxPWM2L, image.maxPWM2L},
      {reg::HR_PWMH2, E_PWM2H_w, image.PWMH2},
      {reg::HR_minPWM2H, LE_minPWM2H, image.minPWM2H},
      {reg::HR_maxPWM2H, LE_maxPWM2H, image.maxPWM2H},
  };
  for (const Shown& s : shown) {
    // This is a half-open range [start, start + count), so a count of 0 shows nothing.
    if (s.reg < start || s.reg >= start + count) continue;
    if (auto* edit = qobject_cast<Edit*>(s.box)) edit->setText(QString::number(s.value));
    if (auto* edit = qobject_cast<LabeledEdit*>(s.box)) edit->setText(QString::number(s.value));
  }
  for (int channel : {1, 2}) {
    const uint16_t lower = static_cast<uint16_t>(reg::HR_PWML1 + 6 * (channel - 1));
    if (lower >= start && lower < start + count) ShowDuty(channel, false);
    // lower + 3 is taken as the channel's upper duty register, the same offset the table above
    // follows.
    if (lower + 3 >= start && lower + 3 < start + count) ShowDuty(channel, true);
  }
  if (reg::HR_st_main >= start && reg::HR_st_main < start + count) {
    // The previous value is restored rather than set to 1, so a frame that was not armed stays
    // unarmed.
    const uint8_t armed = frame.WritesArmed;
    frame.WritesArmed = 0;  // showing the device's mode writes nothing back
    ShowOperatingMode();
    frame.WritesArmed = armed;
  }
}
