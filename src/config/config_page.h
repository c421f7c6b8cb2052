// Page "конфигурирование": input, outputs, ordered range, the measured values, the poll
// mode, the frequency-counting panel and the additional read-outs.
#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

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

class ConfigPage : public QObject {
  Q_OBJECT

 public:
  // Lays the page out on its sheet; Connect attaches the handlers.
  ConfigPage(Frame& around, TabSheet* own, QObject* parent);
  void Connect();

  Frame& frame;
  TabSheet* sheet;

  GroupBox* GBtyp_IO;
  RadioGroup* RGtyp_transformer;
  RadioGroup* RGinp_voltage;
  RadioGroup* RGinp_current;
  RadioGroup* RGtyp_output1;
  RadioGroup* RGtyp_output2;
  LabeledEdit* LEnominalI_for75mB;
  QToolButton* SBwr_nominalI_for75mB;
  QLabel* Lzakadiap;
  LabeledEdit* LEminSCL;
  QToolButton* SBwr_minSCL;
  LabeledEdit* LEmaxSCL;
  QToolButton* SBwr_maxSCL;
  RadioGroup* RGtyp_opros;
  QPushButton* Bzapros;
  LabeledEdit* LEizm_imp;
  LabeledEdit* LEfreq;
  LabeledEdit* LEcurrent;
  LabeledEdit* LEvoltage;
  LabeledEdit* LEoutputI_1;
  LabeledEdit* LEoutputI_2;
  LabeledEdit* LEkFreq_proc;
  LabeledEdit* LEizm_znSCL;
  CheckBox* ChBox_panel1;
  CheckBox* ChBox_dop;
  QFrame* Panel_calcFreq;
  RadioGroup* RG_vartFreqUpdate;
  RadioGroup* RG_varCalcFreq;
  Edit* Ekol_rejectbits;
  UpDown* UpDown_kol_rejectbits;
  QToolButton* SBwr_kol_rejectbits;
  QLabel* Lkol_rejectbits;
  RadioGroup* RG_varDiapFreq;
  RadioGroup* RGfAverPWM;
  QFrame* Panel_dop;
  QGroupBox* GB_diapFreq;  // "диапазон частот ПНЧ (Гц)"
  LabeledEdit* LE_MinFreq;
  LabeledEdit* LE_MaxFreq;
  QGroupBox* GB_diapPWM;
  LabeledEdit* LE_min1;
  LabeledEdit* LE_max1;
  LabeledEdit* LE_min2;
  LabeledEdit* LE_max2;
  QGroupBox* GB_timers;
  LabeledEdit* LE_OCR1A;
  LabeledEdit* LE_OCR1B;
  LabeledEdit* LE_ICR1;

  // Input, output and scale configuration (page "конфигурирование").
  void RGtyp_transformerClick();
  void RGinp_voltageClick();
  void RGinp_currentClick();
  void RGtyp_output1Click();
  void RGtyp_output2Click();
  void RG_varDiapFreqClick();
  void RG_varCalcFreqClick();
  void RG_vartFreqUpdateClick();
  void RGfAverPWMClick();
  void SBwr_nominalI_for75mBClick();
  void SBwr_minSCLClick();
  void SBwr_maxSCLClick();
  void SBwr_kol_rejectbitsClick();
  void LEminSCLClick();
  void LEmaxSCLClick();
  void LEfreqClick();
  void LEizm_znSCLClick();
  void Ekol_rejectbitsClick();
  void LEminSCLDblClick();
  void LEmaxSCLDblClick();
  void LEminSCLKeyPress(QChar& key);
  void GBtyp_IOClick();
  void ChBox_panel1Click();
  void ChBox_dopClick();
  // The poll mode: the frame polls or waits for «запрос».
  void RGtyp_oprosClick();
  // Puts the poll mode on request; its click runs as the user's would.
  void SelectRequestPolling();

  // What the frame's read-outs show here, from the device image, each after its read.
  // The input kind and range and the output types; the transformer's type too when asked.
  void ShowInputAndOutputs(bool transformerToo);
  void ShowNominalCurrent();
  void ShowFrequencyRangeKind();
  // The counting mode, the update period and the reject count with its controls.
  void ShowFrequencyCounting();
  void ShowPwmAveraging();
  void ShowScale();
  // A stored input calibration point: the 0 % one when zero, else the 100 % one.
  void ShowInputPoint(bool zero, const QString& text);
  // A PWM channel's (1 or 2) lower or upper duty.
  void ShowDuty(int channel, bool upper);
  // The measured values in the groups the read-out reads them in, in its order.
  enum class Measured {
    Pulses,
    CurrentAndVoltage,
    Timers,
    Output1,
    Output2,
    InputSignal,
    ScaleValue
  };
  // The group's values when its read succeeded; else they are greyed as not current.
  void ShowMeasured(Measured group, bool read);
  // Every measured value came from the last read: the device answered it.
  bool MeasuredValuesFresh() const;
  // Greys the measured values: none of them comes from the last read.
  void MarkValuesStale();
  // A confirmed write of count registers from start: the controls that show them take the
  // device's values, and the measured values that depend on them are greyed until read.
  void ShowWritten(uint16_t start, uint16_t count);

 private:
  void build();
  // The unit beside each measured box, from the register table under the input range the
  // device image holds.
  void ShowMeasuredUnits();
  struct MeasuredUnit {
    QLabel* label;
    uint16_t reg;
  };
  std::vector<MeasuredUnit> measuredUnits_;
  bool unitsKnown_ = false;  // a read has brought the input range's values
};
