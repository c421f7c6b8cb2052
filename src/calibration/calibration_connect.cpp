// Attaches the calibration page's handlers to its controls.
#include <QPushButton>
#include <QToolButton>

#include "calibration/calibration_page.h"
#include "frame/frame.h"
#include "frame/page_parts.h"
#include "widgets/pagecontrol.h"
#include "widgets/statusbar.h"

// Only wires controls that build has already created, so it must run after build. The PWM2 buttons
// SB_writePWM1L/H and SB_writePWM2L/H get no handler here; build leaves them disabled.
void CalibrationPage::Connect() {
  connect(BreadDiapFreq, &QPushButton::clicked, this, &CalibrationPage::BreadDiapFreqClick);
  connect(BreadNewCal0, &QPushButton::clicked, this, &CalibrationPage::BreadNewCal0Click);
  connect(BreadNewCal100, &QPushButton::clicked, this, &CalibrationPage::BreadNewCal100Click);
  // changingEx is a callback member, not a signal, so it is set by assignment, and a second
  // assignment would replace this handler. The allow flag is passed by reference into the page's
  // handler.
  UpDown_cal0Freq->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_cal0FreqChangingEx(allow, value, direction);
  };
  UpDown_cal100Freq->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_cal100FreqChangingEx(allow, value, direction);
  };
  // keyPress is another assigned callback; the four new-value edits all get DigitKeyPress.
  for (Edit* e : {E_PWML1_new, E_PWML2_new, E_PWMH1_new, E_PWMH2_new}) e->keyPress = DigitKeyPress;
  connect(SB_writeMinFreq, &QToolButton::clicked, this, &CalibrationPage::SB_writeMinFreqClick);
  connect(SB_writeMaxFreq, &QToolButton::clicked, this, &CalibrationPage::SB_writeMaxFreqClick);

  // B_old_PWM and the clicks on the four current-value edits belong to the PWM output calibration
  // group.
  connect(B_old_PWM, &QPushButton::clicked, this, &CalibrationPage::B_old_PWMClick);
  connect(E_PWML1, &Edit::click, this, &CalibrationPage::E_PWML1Click);
  connect(E_PWML2, &Edit::click, this, &CalibrationPage::E_PWML2Click);
  connect(E_PWMH1, &Edit::click, this, &CalibrationPage::E_PWMH1Click);
  connect(E_PWMH2, &Edit::click, this, &CalibrationPage::E_PWMH2Click);
  // Edit::change fires for the new-value edits whose UpDowns build tied to them as buddies.
  connect(E_PWML1_new, &Edit::change, this, &CalibrationPage::E_PWML1_newChange);
  connect(E_PWML2_new, &Edit::change, this, &CalibrationPage::E_PWML2_newChange);
  connect(E_PWMH1_new, &Edit::change, this, &CalibrationPage::E_PWMH1_newChange);
  connect(E_PWMH2_new, &Edit::change, this, &CalibrationPage::E_PWMH2_newChange);
  // Same callback pattern as the input calibration trims, one handler for each of the four PWM
  // adjusters.
  UpDown_PWML1->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_PWML1ChangingEx(allow, value, direction);
  };
  UpDown_PWML2->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_PWML2ChangingEx(allow, value, direction);
  };
  UpDown_PWMH1->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_PWMH1ChangingEx(allow, value, direction);
  };
  UpDown_PWMH2->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_PWMH2ChangingEx(allow, value, direction);
  };
  // One save button for each of the four duty points: low and high for each of the two channels.
  connect(SB_save_PWML1, &QToolButton::clicked, this, &CalibrationPage::SB_save_PWML1Click);
  connect(SB_save_PWML2, &QToolButton::clicked, this, &CalibrationPage::SB_save_PWML2Click);
  connect(SB_save_PWMH1, &QToolButton::clicked, this, &CalibrationPage::SB_save_PWMH1Click);
  connect(SB_save_PWMH2, &QToolButton::clicked, this, &CalibrationPage::SB_save_PWMH2Click);
  // A separate button from the four per-point saves above.
  connect(SBwr_PWMsToEprom, &QToolButton::clicked, this, &CalibrationPage::SBwr_PWMsToEpromClick);
  // RadioGroup::click is the group's own signal for choosing an operating mode.
  connect(RG_st_main, &RadioGroup::click, this, &CalibrationPage::RG_st_mainClick);

  // TabSheet3Show runs each time this page's tab is shown.
  connect(sheet, &TabSheet::pageShow, this, &CalibrationPage::TabSheet3Show);
  // Each channel has one read button for its duty range group.
  connect(SB_readPWM1, &QToolButton::clicked, this, &CalibrationPage::SB_readPWM1Click);
  connect(SB_readPWM2, &QToolButton::clicked, this, &CalibrationPage::SB_readPWM2Click);
  // One write button for each minimum and maximum limit, in the order build places them: low
  // minimum, low maximum, high minimum, high maximum.
  connect(SB_write_minPWM1L, &QToolButton::clicked, this, &CalibrationPage::SB_write_minPWM1LClick);
  connect(SB_write_maxPWM1L, &QToolButton::clicked, this, &CalibrationPage::SB_write_maxPWM1LClick);
  connect(SB_write_minPWM1H, &QToolButton::clicked, this, &CalibrationPage::SB_write_minPWM1HClick);
  connect(SB_write_maxPWM1H, &QToolButton::clicked, this, &CalibrationPage::SB_write_maxPWM1HClick);
  connect(SB_write_minPWM2L, &QToolButton::clicked, this, &CalibrationPage::SB_write_minPWM2LClick);
  connect(SB_write_maxPWM2L, &QToolButton::clicked, this, &CalibrationPage::SB_write_maxPWM2LClick);
  connect(SB_write_minPWM2H, &QToolButton::clicked, this, &CalibrationPage::SB_write_minPWM2HClick);
  connect(SB_write_maxPWM2H, &QToolButton::clicked, this, &CalibrationPage::SB_write_maxPWM2HClick);
}
