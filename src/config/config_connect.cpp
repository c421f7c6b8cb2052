// Attaches the configuration page's handlers to its controls.
#include <QPushButton>
#include <QToolButton>

#include "config/config_page.h"
#include "frame/frame.h"
#include "frame/page_parts.h"

// Needs the widgets that build() creates, since every pointer here is dereferenced. A second call
// would connect every handler twice.
void ConfigPage::Connect() {
  connect(RGtyp_transformer, &RadioGroup::click, this, &ConfigPage::RGtyp_transformerClick);
  connect(RGinp_voltage, &RadioGroup::click, this, &ConfigPage::RGinp_voltageClick);
  connect(RGinp_current, &RadioGroup::click, this, &ConfigPage::RGinp_currentClick);
  connect(RGtyp_output1, &RadioGroup::click, this, &ConfigPage::RGtyp_output1Click);
  connect(RGtyp_output2, &RadioGroup::click, this, &ConfigPage::RGtyp_output2Click);
  connect(RG_varDiapFreq, &RadioGroup::click, this, &ConfigPage::RG_varDiapFreqClick);
  connect(RG_varCalcFreq, &RadioGroup::click, this, &ConfigPage::RG_varCalcFreqClick);
  connect(RG_vartFreqUpdate, &RadioGroup::click, this, &ConfigPage::RG_vartFreqUpdateClick);
  connect(RGfAverPWM, &RadioGroup::click, this, &ConfigPage::RGfAverPWMClick);
  connect(SBwr_nominalI_for75mB, &QToolButton::clicked, this,
          &ConfigPage::SBwr_nominalI_for75mBClick);
  connect(SBwr_minSCL, &QToolButton::clicked, this, &ConfigPage::SBwr_minSCLClick);
  connect(SBwr_maxSCL, &QToolButton::clicked, this, &ConfigPage::SBwr_maxSCLClick);
  connect(SBwr_kol_rejectbits, &QToolButton::clicked, this, &ConfigPage::SBwr_kol_rejectbitsClick);
  connect(LEminSCL, &LabeledEdit::click, this, &ConfigPage::LEminSCLClick);
  connect(LEmaxSCL, &LabeledEdit::click, this, &ConfigPage::LEmaxSCLClick);
  connect(LEfreq, &LabeledEdit::click, this, &ConfigPage::LEfreqClick);
  connect(LEizm_znSCL, &LabeledEdit::click, this, &ConfigPage::LEizm_znSCLClick);
  connect(Ekol_rejectbits, &Edit::click, this, &ConfigPage::Ekol_rejectbitsClick);
  connect(LEminSCL, &LabeledEdit::dblClick, this, &ConfigPage::LEminSCLDblClick);
  connect(LEmaxSCL, &LabeledEdit::dblClick, this, &ConfigPage::LEmaxSCLDblClick);
  // One key handler serves both range edits; the max edit uses LEminSCLKeyPress as well.
  auto scaleKeys = [this](QChar& key) { LEminSCLKeyPress(key); };
  LEminSCL->setKeyPress(scaleKeys);
  LEmaxSCL->setKeyPress(scaleKeys);
  connect(GBtyp_IO, &GroupBox::click, this, &ConfigPage::GBtyp_IOClick);
  connect(ChBox_panel1, &CheckBox::click, this, &ConfigPage::ChBox_panel1Click);
  connect(ChBox_dop, &CheckBox::click, this, &ConfigPage::ChBox_dopClick);
  // The nominal current edit gets the shared DigitKeyPress filter rather than a page handler.
  LEnominalI_for75mB->setKeyPress(DigitKeyPress);
  connect(RGtyp_opros, &RadioGroup::click, this, &ConfigPage::RGtyp_oprosClick);
  // The read-outs are the frame's: it also polls them.
  connect(Bzapros, &QPushButton::clicked, this, [this] { frame.ReadOnRequest(true); });
  connect(LEizm_imp, &LabeledEdit::click, this, [this] { frame.ReadOnRequest(false); });
}
