// Attaches the handlers of the configuration and port-parameter pages, and sets the new-value
// selections of the device's line settings as the window starts.
#include <QToolButton>

#include "config/pending_settings.h"
#include "shell/tfmain.h"

PendingLineSettings PendingInterface;
PendingLineSettings PendingUart2;
uint16_t LastPauseWritten = 0;

void TFmain::ConnectConfigHandlers() {
  // The new values of the device's line settings at start: address 1, 9600 baud, no parity,
  // one stop bit; the page's lists show them when the page is shown.
  PendingInterface = PendingLineSettings{};
  PendingUart2 = PendingLineSettings{};
  LastPauseWritten = 0;

  // Page "конфигурирование".
  connect(RGtyp_transformer, &RadioGroup::click, this, &TFmain::RGtyp_transformerClick);
  connect(RGinp_voltage, &RadioGroup::click, this, &TFmain::RGinp_voltageClick);
  connect(RGinp_current, &RadioGroup::click, this, &TFmain::RGinp_currentClick);
  connect(RGtyp_output1, &RadioGroup::click, this, &TFmain::RGtyp_output1Click);
  connect(RGtyp_output2, &RadioGroup::click, this, &TFmain::RGtyp_output2Click);
  connect(RG_varDiapFreq, &RadioGroup::click, this, &TFmain::RG_varDiapFreqClick);
  connect(RG_varCalcFreq, &RadioGroup::click, this, &TFmain::RG_varCalcFreqClick);
  connect(RG_vartFreqUpdate, &RadioGroup::click, this, &TFmain::RG_vartFreqUpdateClick);
  connect(RGfAverPWM, &RadioGroup::click, this, &TFmain::RGfAverPWMClick);
  connect(SBwr_nominalI_for75mB, &QToolButton::clicked, this, &TFmain::SBwr_nominalI_for75mBClick);
  connect(SBwr_minSCL, &QToolButton::clicked, this, &TFmain::SBwr_minSCLClick);
  connect(SBwr_maxSCL, &QToolButton::clicked, this, &TFmain::SBwr_maxSCLClick);
  connect(SBwr_kol_rejectbits, &QToolButton::clicked, this, &TFmain::SBwr_kol_rejectbitsClick);
  connect(LEminSCL, &LabeledEdit::click, this, &TFmain::LEminSCLClick);
  connect(LEmaxSCL, &LabeledEdit::click, this, &TFmain::LEmaxSCLClick);
  connect(LEfreq, &LabeledEdit::click, this, &TFmain::LEfreqClick);
  connect(LEizm_znSCL, &LabeledEdit::click, this, &TFmain::LEizm_znSCLClick);
  connect(Ekol_rejectbits, &Edit::click, this, &TFmain::Ekol_rejectbitsClick);
  connect(LEminSCL, &LabeledEdit::dblClick, this, &TFmain::LEminSCLDblClick);
  connect(LEmaxSCL, &LabeledEdit::dblClick, this, &TFmain::LEmaxSCLDblClick);
  auto scaleKeys = [this](QChar& key) { LEminSCLKeyPress(key); };
  LEminSCL->setKeyPress(scaleKeys);
  LEmaxSCL->setKeyPress(scaleKeys);
  connect(GBtyp_IO, &GroupBox::click, this, &TFmain::GBtyp_IOClick);
  connect(ChBox_panel1, &CheckBox::click, this, &TFmain::ChBox_panel1Click);
  connect(ChBox_dop, &CheckBox::click, this, &TFmain::ChBox_dopClick);

  // Page "параметры портов": line settings.
  connect(TabSheet2, &TabSheet::pageShow, this, &TFmain::TabSheet2Show);
  connect(SBint_read_sysnum, &QToolButton::clicked, this, &TFmain::SBint_read_sysnumClick);
  connect(SB_read_sysnumUart2, &QToolButton::clicked, this, &TFmain::SB_read_sysnumUart2Click);
  connect(SBint_write_sysnum, &QToolButton::clicked, this, &TFmain::SBint_write_sysnumClick);
  connect(SBint_write_scor, &QToolButton::clicked, this, &TFmain::SBint_write_scorClick);
  connect(SBint_write_parity, &QToolButton::clicked, this, &TFmain::SBint_write_parityClick);
  connect(SBint_write_stopbit, &QToolButton::clicked, this, &TFmain::SBint_write_stopbitClick);
  connect(SBuart2_sysnum, &QToolButton::clicked, this, &TFmain::SBuart2_sysnumClick);
  connect(SBuart2_scor, &QToolButton::clicked, this, &TFmain::SBuart2_scorClick);
  connect(SBuart2_parity, &QToolButton::clicked, this, &TFmain::SBuart2_parityClick);
  connect(SBuart2_stopbit, &QToolButton::clicked, this, &TFmain::SBuart2_stopbitClick);
  connect(SBuart2_tUart, &QToolButton::clicked, this, &TFmain::SBuart2_tUartClick);
  connect(CBint_scor, &DropDownList::change, this, &TFmain::CBint_scorChange);
  connect(CBuart2_scor, &DropDownList::change, this, &TFmain::CBuart2_scorChange);
  connect(Eint_sysnum, &Edit::change, this, &TFmain::Eint_sysnumChange);
  connect(Euart2_sysnum, &Edit::change, this, &TFmain::Euart2_sysnumChange);
  connect(Euart2_tUart, &Edit::change, this, &TFmain::Euart2_tUartChange);
  UpDown_int_adr->changing = [this](bool& allow) { UpDown_int_adrChanging(allow); };
  UpDown_int_adr->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_int_adrChangingEx(allow, value, direction);
  };
  UpDown_sysnumUart2->changing = [this](bool& allow) { UpDown_sysnumUart2Changing(allow); };
  UpDown_sysnumUart2->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_sysnumUart2ChangingEx(allow, value, direction);
  };
  UpDown_tUart->changing = [this](bool& allow) { UpDown_tUartChanging(allow); };
  UpDown_tUart->changingEx = [this](bool& allow, int value, int direction) {
    UpDown_tUartChangingEx(allow, value, direction);
  };

  // Page "параметры портов": UART2 forwarding.
  connect(RG_enableUart2, &RadioGroup::click, this, &TFmain::RG_enableUart2Click);
  connect(RGdeviceUart2, &RadioGroup::click, this, &TFmain::RGdeviceUart2Click);
  connect(RGpacketUart2_Tablo, &RadioGroup::click, this, &TFmain::RGpacketUart2_TabloClick);
  connect(RGpacketUart2_MI, &RadioGroup::click, this, &TFmain::RGpacketUart2_MIClick);
  connect(SB_write_kTransI, &QToolButton::clicked, this, &TFmain::SB_write_kTransIClick);
  connect(SB_write_kTransU, &QToolButton::clicked, this, &TFmain::SB_write_kTransUClick);
  connect(SB_writeResI, &QToolButton::clicked, this, &TFmain::SB_writeResIClick);
  connect(SB_writeResU, &QToolButton::clicked, this, &TFmain::SB_writeResUClick);
  connect(SBwr_num_parMI_forInput, &QToolButton::clicked, this,
          &TFmain::SBwr_num_parMI_forInputClick);
  connect(SBwr_num_parMI_forOutput1, &QToolButton::clicked, this,
          &TFmain::SBwr_num_parMI_forOutput1Click);
  connect(SBwr_num_parMI_forOutput2, &QToolButton::clicked, this,
          &TFmain::SBwr_num_parMI_forOutput2Click);
  connect(SB_read_parsUart2, &QToolButton::clicked, this, &TFmain::SB_read_parsUart2Click);
  connect(GB_NUMparMI, &GroupBox::click, this, &TFmain::GB_NUMparMIClick);
}
