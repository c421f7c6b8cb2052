// PWM output calibration: the four duty points with their current values, new values,
// adjusters and save buttons, the EEPROM store, and the operating mode.
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "calibration/calibration_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/read_registers.h"
#include "platform/message_box.h"
#include "platform/sleep.h"
#include "widgets/statusbar.h"

namespace {

// The order of PendingDuty.
enum Point { L1 = 0, L2 = 1, H1 = 2, H2 = 3 };

struct PwmPoint {
  Point point;
  uint16_t reg;
  int channel;
  int testMode;     // the operating mode that holds this point's output
  uint32_t waitMs;  // after an immediate write, so the output settles before the next step
  Edit* current;
  Edit* next;
  UpDown* step;
  QToolButton* save;
};

PwmPoint PointOf(CalibrationPage& w, Point p) {
  switch (p) {
    case L1:
      return {
          L1, reg::HR_PWML1, 1, 1, 300, w.E_PWML1, w.E_PWML1_new, w.UpDown_PWML1, w.SB_save_PWML1};
    case L2:
      return {
          L2, reg::HR_PWML2, 2, 3, 500, w.E_PWML2, w.E_PWML2_new, w.UpDown_PWML2, w.SB_save_PWML2};
    case H1:
      return {
          H1, reg::HR_PWMH1, 1, 2, 400, w.E_PWMH1, w.E_PWMH1_new, w.UpDown_PWMH1, w.SB_save_PWMH1};
    case H2:
      break;
  }
  return {H2, reg::HR_PWMH2, 2, 4, 400, w.E_PWMH2, w.E_PWMH2_new, w.UpDown_PWMH2, w.SB_save_PWMH2};
}

uint16_t ImageDuty(const DeviceImage& image, Point p) {
  switch (p) {
    case L1:
      return image.PWML1;
    case L2:
      return image.PWML2;
    case H1:
      return image.PWMH1;
    case H2:
      break;
  }
  return image.PWMH2;
}

// The device's own bounds of a duty (HR 17-18, 20-21, 23-24, 26-27).
struct DutyLimits {
  uint16_t min;
  uint16_t max;
};

DutyLimits ImageLimits(const DeviceImage& image, Point p) {
  switch (p) {
    case L1:
      return {image.minPWM1L, image.maxPWM1L};
    case L2:
      return {image.minPWM2L, image.maxPWM2L};
    case H1:
      return {image.minPWM1H, image.maxPWM1H};
    case H2:
      break;
  }
  return {image.minPWM2H, image.maxPWM2H};
}

QString DutyText(Point p, uint16_t value) {
  return p == L1 ? QStringLiteral(" %1").arg(value) : QString::number(value);
}

void AddStatusLine(CalibrationPage& w, uint16_t status) {
  w.frame.ListBox1->addLine(QString::fromStdString(w.frame.connection().StatusText(status)));
}

// A refused point write is shown in a message box, not in the information list; a
// confirmed one is what the device now holds, and the current value shows it.
void SaveDuty(CalibrationPage& w, const PwmPoint& point, uint16_t value) {
  WriteRequest request;
  request.start = point.reg;
  request.values[0] = value;
  request.statusLine = false;
  const WriteResult result = WriteRegisters(w.frame, request);
  if (result.opened && result.status != 0)
    ShowMessage(w.frame.connection().StatusText(result.status));
  if (result.confirmed()) point.current->setText(DutyText(point.point, value));
}

// The duty with its two limits, read on a click on its current value.
void ReadCurrentDuty(CalibrationPage& w, Point p) {
  const PwmPoint point = PointOf(w, p);
  if (w.frame.connection().OpenLink() != 0) return;
  const uint16_t status = ReadRegisters(w.frame, reg::kReadHolding, point.reg, 3);
  if (status != 0) {
    AddStatusLine(w, status);
  } else {
    point.current->setText(DutyText(p, ImageDuty(w.frame.connection().Image, p)));
    w.AdoptDuty(p);
    // The point asked for can be set whatever the operating mode.
    point.step->setEnabled(w.DutyRead[p]);
    point.save->setEnabled(w.DutyRead[p]);
  }
  w.frame.connection().CloseLink();
}

// The pending value follows the edit while its text is a duty; anything else leaves it.
void TakeNewValue(CalibrationPage& w, Point p) {
  bool ok = false;
  const PwmPoint point = PointOf(w, p);
  const uint32_t value = point.next->text().trimmed().toUInt(&ok, 10);
  const regtable::Field& field = regtable::FieldOf(point.reg);
  if (ok && value >= field.min && value <= field.max) w.PendingDuty[p] = uint16_t(value);
}

// One step of an adjuster: the value after the step, kept within the up-down's range, is
// the pending value and, in the immediate mode, is written at once.
void StepDuty(CalibrationPage& w, Point p, bool& allowChange, int newValue) {
  const PwmPoint point = PointOf(w, p);
  if (!w.DutyRead[p]) {  // a duty not read from the device is never stepped
    allowChange = false;
    return;
  }
  const regtable::Field& field = regtable::FieldOf(point.reg);
  if (newValue < point.step->min() || newValue > point.step->max() || newValue < 0 ||
      static_cast<uint32_t>(newValue) < field.min || static_cast<uint32_t>(newValue) > field.max) {
    allowChange = false;
    return;
  }
  w.PendingDuty[p] = static_cast<uint16_t>(newValue);
  if (w.RGcalPWM_var_write->itemIndex() == 0) {
    SaveDuty(w, point, static_cast<uint16_t>(newValue));
    Sleep(point.waitMs);
  }
}

// Only a duty read from the device is saved, and only within the device's own limits.
void SaveClick(CalibrationPage& w, Point p) {
  const PwmPoint point = PointOf(w, p);
  if (!w.DutyRead[p]) return;
  const DutyLimits limits = ImageLimits(w.frame.connection().Image, p);
  const std::optional<int64_t> value =
      TypedInteger(regtable::FieldOf(point.reg).label, point.next->text(), EmptyText::AskForValue,
                   limits.min, limits.max);
  if (!value) return;
  w.PendingDuty[p] = static_cast<uint16_t>(*value);
  SaveDuty(w, point, static_cast<uint16_t>(*value));
}

// Each adjuster works in normal operation and in the test mode that holds its output.
void EnableAdjusters(CalibrationPage& w, int mode) {
  for (Point p : {L1, L2, H1, H2}) {
    const PwmPoint point = PointOf(w, p);
    const bool on = (mode == 0 || mode == point.testMode) && w.DutyRead[p];
    point.step->setEnabled(on);
    point.save->setEnabled(on);
  }
}

}  // namespace

void CalibrationPage::ShowOperatingMode() {
  RG_st_main->setItemIndex(frame.connection().Image.st_main);
}

void CalibrationPage::ShowDuty(int channel, bool upper) {
  const Point p = channel == 1 ? (upper ? H1 : L1) : (upper ? H2 : L2);
  PointOf(*this, p).current->setText(QString::number(ImageDuty(frame.connection().Image, p)));
}

void CalibrationPage::AdoptDuty(int which) {
  const auto p = static_cast<Point>(which);
  const PwmPoint point = PointOf(*this, p);
  const uint16_t duty = ImageDuty(frame.connection().Image, p);
  const DutyLimits limits = ImageLimits(frame.connection().Image, p);
  if (limits.max < limits.min) {
    // No value lies within such limits: nothing can be saved until they are mended.
    DutyRead[p] = false;
    frame.ListBox1->addLine(QStringLiteral("%1: максимум %2 меньше минимума %3")
                                .arg(point.save->text())
                                .arg(limits.max)
                                .arg(limits.min));
  } else {
    point.step->setRange(limits.min, limits.max);
    point.step->setPosition(duty);  // its edit follows
    PendingDuty[p] = duty;
    DutyRead[p] = true;
  }
  EnableAdjusters(*this, RG_st_main->itemIndex());
}

void CalibrationPage::B_old_PWMClick() {
  if (frame.connection().OpenLink() != 0) return;
  uint16_t status = 0;
  for (uint16_t start : {reg::HR_PWML1, reg::HR_PWMH1, reg::HR_PWML2, reg::HR_PWMH2}) {
    status = ReadRegisters(frame, reg::kReadHolding, start, 3);
    if (status != 0) break;  // the four are shown together or not at all
  }
  if (status != 0) {
    AddStatusLine(*this, status);
  } else {
    E_PWMH1->setText(QString::number(frame.connection().Image.PWMH1));
    E_PWMH2->setText(QString::number(frame.connection().Image.PWMH2));
    E_PWML1->setText(QString::number(frame.connection().Image.PWML1));
    E_PWML2->setText(QString::number(frame.connection().Image.PWML2));
    for (Point p : {L1, L2, H1, H2}) AdoptDuty(p);
  }
  frame.connection().CloseLink();
}

void CalibrationPage::E_PWML1Click() { ReadCurrentDuty(*this, L1); }
void CalibrationPage::E_PWML2Click() { ReadCurrentDuty(*this, L2); }
void CalibrationPage::E_PWMH1Click() { ReadCurrentDuty(*this, H1); }
void CalibrationPage::E_PWMH2Click() { ReadCurrentDuty(*this, H2); }

void CalibrationPage::E_PWML1_newChange() { TakeNewValue(*this, L1); }
void CalibrationPage::E_PWML2_newChange() { TakeNewValue(*this, L2); }
void CalibrationPage::E_PWMH1_newChange() { TakeNewValue(*this, H1); }
void CalibrationPage::E_PWMH2_newChange() { TakeNewValue(*this, H2); }

void CalibrationPage::UpDown_PWML1ChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  StepDuty(*this, L1, allowChange, newValue);
}
void CalibrationPage::UpDown_PWML2ChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  StepDuty(*this, L2, allowChange, newValue);
}
void CalibrationPage::UpDown_PWMH1ChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  StepDuty(*this, H1, allowChange, newValue);
}
void CalibrationPage::UpDown_PWMH2ChangingEx(bool& allowChange, int newValue, int /*direction*/) {
  StepDuty(*this, H2, allowChange, newValue);
}

void CalibrationPage::SB_save_PWML1Click() { SaveClick(*this, L1); }
void CalibrationPage::SB_save_PWML2Click() { SaveClick(*this, L2); }
void CalibrationPage::SB_save_PWMH1Click() { SaveClick(*this, H1); }
void CalibrationPage::SB_save_PWMH2Click() { SaveClick(*this, H2); }

void CalibrationPage::SBwr_PWMsToEpromClick() {
  WriteRegister(frame, reg::HR_eprom_cmd, reg::kEepromStoreCommand);
}

void CalibrationPage::RG_st_mainClick() {
  int mode = RG_st_main->itemIndex();
  if (frame.WritesArmed == 1 &&
      !WriteRegister(frame, reg::HR_st_main, static_cast<uint16_t>(mode)).confirmed()) {
    // The device stays in the mode it had; the selector and the adjusters show that one.
    frame.WritesArmed = 0;
    const int deviceMode = frame.connection().Image.st_main < RG_st_main->count()
                               ? frame.connection().Image.st_main
                               : -1;
    RG_st_main->setItemIndex(deviceMode);
    frame.WritesArmed = 1;
    mode = deviceMode;
  }
  EnableAdjusters(*this, mode);
}
