// PWM duty ranges: the six duty registers of each channel, read when the calibration page
// shows, and the eight limit writes, each of which also bounds its adjuster.
#include <QToolButton>
#include <optional>

#include "calibration/calibration_page.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/read_registers.h"
#include "lib/device/register_map.h"
#include "lib/device/register_table.h"
#include "link/main_link.h"
#include "widgets/statusbar.h"

namespace {

void ShowRanges(CalibrationPage& w, int channel) {
  if (OpenLink() != 0) return;
  const uint16_t status = w.ReadPwmRanges(channel);
  w.frame.ShowPacket();
  if (status != 0) {
    w.frame.ListBox1->addLine(QString::fromStdString(StatusText(status)));
  } else if (channel == 1) {
    w.E_PWM1L_w->setText(QString::number(Image.PWML1));
    w.LE_minPWM1L->setText(QString::number(Image.minPWM1L));
    w.LE_maxPWM1L->setText(QString::number(Image.maxPWM1L));
    w.E_PWM1H_w->setText(QString::number(Image.PWMH1));
    w.LE_minPWM1H->setText(QString::number(Image.minPWM1H));
    w.LE_maxPWM1H->setText(QString::number(Image.maxPWM1H));
  } else {
    w.E_PWM2L_w->setText(QString::number(Image.PWML2));
    w.LE_minPWM2L->setText(QString::number(Image.minPWM2L));
    w.LE_maxPWM2L->setText(QString::number(Image.maxPWM2L));
    w.E_PWM2H_w->setText(QString::number(Image.PWMH2));
    w.LE_minPWM2H->setText(QString::number(Image.minPWM2H));
    w.LE_maxPWM2H->setText(QString::number(Image.maxPWM2H));
  }
  CloseLink();
}

enum class Bound { Min, Max };

// A confirmed limit becomes the bound of the adjuster it limits; a refused one changes
// nothing.
void WriteLimit(CalibrationPage& w, LabeledEdit* edit, uint16_t reg, UpDown* adjuster,
                Bound bound) {
  const regtable::Field& field = regtable::FieldOf(reg);
  const std::optional<int64_t> value =
      TypedInteger(edit->text(), EmptyText::AskForValue, field.min, field.max);
  if (!value) return;
  if (!WriteRegister(w.frame, reg, static_cast<uint16_t>(*value)).confirmed()) return;
  if (bound == Bound::Min) {
    adjuster->setMin(static_cast<int>(*value));
  } else {
    adjuster->setMax(static_cast<int>(*value));
  }
}

}  // namespace

uint16_t CalibrationPage::ReadPwmRanges(int channel) {
  const uint16_t start = static_cast<uint16_t>(reg::HR_PWML1 + 6 * (channel - 1));
  return ReadRegisters(frame, reg::kReadHolding, start, 6, false);
}

void CalibrationPage::TabSheet3Show() {
  frame.StatusBar1->setPanelText(5, QString::fromUtf8(" Здесь можно откалибровать прибор"));
  SB_readPWM1Click();
  SB_readPWM2Click();
}

void CalibrationPage::SB_readPWM1Click() { ShowRanges(*this, 1); }
void CalibrationPage::SB_readPWM2Click() { ShowRanges(*this, 2); }

void CalibrationPage::SB_write_minPWM1LClick() {
  WriteLimit(*this, LE_minPWM1L, reg::HR_minPWM1L, UpDown_PWML1, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM1LClick() {
  WriteLimit(*this, LE_maxPWM1L, reg::HR_maxPWM1L, UpDown_PWML1, Bound::Max);
}
void CalibrationPage::SB_write_minPWM1HClick() {
  WriteLimit(*this, LE_minPWM1H, reg::HR_minPWM1H, UpDown_PWMH1, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM1HClick() {
  WriteLimit(*this, LE_maxPWM1H, reg::HR_maxPWM1H, UpDown_PWMH1, Bound::Max);
}
void CalibrationPage::SB_write_minPWM2LClick() {
  WriteLimit(*this, LE_minPWM2L, reg::HR_minPWM2L, UpDown_PWML2, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM2LClick() {
  WriteLimit(*this, LE_maxPWM2L, reg::HR_maxPWM2L, UpDown_PWML2, Bound::Max);
}
void CalibrationPage::SB_write_minPWM2HClick() {
  WriteLimit(*this, LE_minPWM2H, reg::HR_minPWM2H, UpDown_PWMH2, Bound::Min);
}
void CalibrationPage::SB_write_maxPWM2HClick() {
  WriteLimit(*this, LE_maxPWM2H, reg::HR_maxPWM2H, UpDown_PWMH2, Bound::Max);
}
