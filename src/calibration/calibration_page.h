// Page "калибровка": the input signal's calibration points, the PWM outputs' points with
// the operating mode, and the PWM duty ranges.
#pragma once

#include <QObject>
#include <cstdint>

#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/radiogroup.h"
#include "widgets/updown.h"

class Frame;
class QChar;
class QFrame;
class QLabel;
class QPushButton;
class QString;
class QToolButton;
class TabSheet;

class CalibrationPage : public QObject {
  Q_OBJECT

 public:
  // Lays the page out on its sheet; Connect attaches the handlers.
  CalibrationPage(Frame& around, TabSheet* own, QObject* parent);
  void Connect();

  Frame& frame;
  TabSheet* sheet;

  // ----- page "калибровка": input signal -----
  QGroupBox* GB_calFreq;
  QPushButton* BreadDiapFreq;
  LabeledEdit* LEminFreq_r;
  LabeledEdit* LEmaxFreq_r;
  QPushButton* BreadNewCal0;
  Edit* EminFreq_w;
  UpDown* UpDown_cal0Freq;
  Edit* Eupdowncal0;
  QToolButton* SB_writeMinFreq;
  QPushButton* BreadNewCal100;
  Edit* EmaxFreq_w;
  UpDown* UpDown_cal100Freq;
  Edit* Eupdowncal100;
  QToolButton* SB_writeMaxFreq;

  // ----- page "калибровка": PWM outputs -----
  QGroupBox* GB_calPWM1;
  QPushButton* B_old_PWM;
  RadioGroup* RGcalPWM_var_write;
  QLabel* LcalAL;
  QLabel* LcalAH;
  Edit* E_PWML1;
  Edit* E_PWML2;
  Edit* E_PWMH1;
  Edit* E_PWMH2;
  Edit* E_PWML1_new;
  Edit* E_PWML2_new;
  Edit* E_PWMH1_new;
  Edit* E_PWMH2_new;
  UpDown* UpDown_PWML1;
  UpDown* UpDown_PWML2;
  UpDown* UpDown_PWMH1;
  UpDown* UpDown_PWMH2;
  QToolButton* SB_save_PWML1;
  QToolButton* SB_save_PWML2;
  QToolButton* SB_save_PWMH1;
  QToolButton* SB_save_PWMH2;
  QToolButton* SBwr_PWMsToEprom;
  RadioGroup* RG_st_main;

  // ----- page "калибровка": PWM duty ranges, one group per channel -----
  QGroupBox* GB_PWM1_w;
  QToolButton* SB_readPWM1;
  QLabel* L_PWM1Lw;
  QLabel* L_PWM1Hw;
  Edit* E_PWM1L_w;
  Edit* E_PWM1H_w;
  QToolButton* SB_writePWM1L;
  QToolButton* SB_writePWM1H;
  LabeledEdit* LE_minPWM1L;
  LabeledEdit* LE_maxPWM1L;
  LabeledEdit* LE_minPWM1H;
  LabeledEdit* LE_maxPWM1H;
  QToolButton* SB_write_minPWM1L;
  QToolButton* SB_write_maxPWM1L;
  QToolButton* SB_write_minPWM1H;
  QToolButton* SB_write_maxPWM1H;
  QGroupBox* GB_PWM2_w;
  QToolButton* SB_readPWM2;
  QLabel* L_PWM2Lw;
  QLabel* L_PWM2Hw;
  Edit* E_PWM2L_w;
  Edit* E_PWM2H_w;
  QToolButton* SB_writePWM2L;
  QToolButton* SB_writePWM2H;
  LabeledEdit* LE_minPWM2L;
  LabeledEdit* LE_maxPWM2L;
  LabeledEdit* LE_minPWM2H;
  LabeledEdit* LE_maxPWM2H;
  QToolButton* SB_write_minPWM2L;
  QToolButton* SB_write_maxPWM2L;
  QToolButton* SB_write_minPWM2H;
  QToolButton* SB_write_maxPWM2H;

  // Calibration: input signal points, PWM points with the operating mode, duty ranges.
  void BreadDiapFreqClick();
  void BreadNewCal0Click();
  void BreadNewCal100Click();
  // The counter results averaged to hertz; 0 when both reads succeeded, else the failure.
  uint16_t MeasureInputFrequency(bool pauseFirst, uint32_t& frequency);
  void UpDown_cal0FreqChangingEx(bool& allowChange, int newValue, int direction);
  void UpDown_cal100FreqChangingEx(bool& allowChange, int newValue, int direction);
  void SB_writeMinFreqClick();
  void SB_writeMaxFreqClick();
  void B_old_PWMClick();
  void E_PWML1Click();
  void E_PWML2Click();
  void E_PWMH1Click();
  void E_PWMH2Click();
  void E_PWML1_newChange();
  void E_PWML2_newChange();
  void E_PWMH1_newChange();
  void E_PWMH2_newChange();
  void UpDown_PWML1ChangingEx(bool& allowChange, int newValue, int direction);
  void UpDown_PWML2ChangingEx(bool& allowChange, int newValue, int direction);
  void UpDown_PWMH1ChangingEx(bool& allowChange, int newValue, int direction);
  void UpDown_PWMH2ChangingEx(bool& allowChange, int newValue, int direction);
  void SB_save_PWML1Click();
  void SB_save_PWML2Click();
  void SB_save_PWMH1Click();
  void SB_save_PWMH2Click();
  void SBwr_PWMsToEpromClick();
  void RG_st_mainClick();
  uint16_t ReadPwmRanges(int channel);
  void TabSheet3Show();
  void SB_readPWM1Click();
  void SB_readPWM2Click();
  void SB_write_minPWM1LClick();
  void SB_write_maxPWM1LClick();
  void SB_write_minPWM1HClick();
  void SB_write_maxPWM1HClick();
  void SB_write_minPWM2LClick();
  void SB_write_maxPWM2LClick();
  void SB_write_minPWM2HClick();
  void SB_write_maxPWM2HClick();
  // Pending input calibration points (0 % and 100 %) and duties (L1, L2, H1, H2).
  uint32_t PendingMinFreq = 0;
  uint32_t PendingMaxFreq = 0;
  uint16_t PendingDuty[4] = {300, 300, 2300, 2300};
  // Set once a duty and its limits have been read from the device: only then can it be
  // stepped or saved.
  bool DutyRead[4] = {false, false, false, false};
  // Takes the duty (0 L1, 1 L2, 2 H1, 3 H2) and its limits from the device image into the
  // new value and its adjuster.
  void AdoptDuty(int point);

  // What the frame's read-outs show here, from the device image, each after its read.
  void ShowOperatingMode();
  // A stored input calibration point: the 0 % one when zero, else the 100 % one.
  void ShowInputPoint(bool zero, const QString& text);
  // The current value of a PWM channel's (1 or 2) lower or upper duty.
  void ShowDuty(int channel, bool upper);
  // A confirmed write of count registers from start: every control here that shows one of
  // them takes the device's value.
  void ShowWritten(uint16_t start, uint16_t count);

 private:
  void build();
};
