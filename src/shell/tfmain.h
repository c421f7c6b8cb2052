// The main window: every control is a public member so that the handlers of each
// subsystem (and the tests) reach it by its name.
#pragma once

#include <QMainWindow>
#include <cstdint>

#include "shell/measured_sample.h"
#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/pagecontrol.h"
#include "widgets/radiogroup.h"
#include "widgets/statusbar.h"
#include "widgets/updown.h"

class QAction;
class QChar;
class QEvent;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class ExchangeJournal;
class JournalWindow;
class TrendStore;
class TrendWindow;

class TFmain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFmain(QWidget* parent = nullptr);
  ~TFmain() override;

  // ----- frame: menu, tool bar, link controls, information list, packet view -----
  QMenu* N_file;  // "файл"
  QAction* N_poisk_pribor;
  QAction* N_poisk_num;
  QAction* N_poisk_scor;
  QAction* N_yes_otvet;
  QAction* N_close;   // "выход"
  QMenu* N_settings;  // "НАСТРОЙКИ"
  QAction* N_config;
  QAction* N_paramPorts;
  QAction* N_calibr;
  QMenu* N_view;  // "вид"
  QAction* N_trends;
  QAction* N_journal;
  QMenu* N_help;  // "помощь"
  QAction* N_spravka;
  QAction* N_about;
  QAction* N_close1;  // "ВЫХОД" on the menu bar

  QToolBar* ToolBar1;
  CheckToolButton* ToolButton_Pusk;
  QToolButton* ToolButton_stop;
  QToolButton* ToolButton_config;
  QToolButton* ToolButton_paramPorts;
  QToolButton* ToolButton_calibr;
  QToolButton* ToolButton_spravka;
  QToolButton* ToolButton_close;

  QLabel* L_comp;
  GroupBox* GB_R740;
  QLabel* Lport;
  DropDownList* CBports;
  QLabel* Lscor;
  DropDownList* CBscor;
  QLabel* Lparity;
  DropDownList* CBparity;
  QLabel* Lstopbit;
  DropDownList* CBstopbit;
  QLabel* L_pribor;
  QLabel* Lsysnum;
  Edit* Esysnum;
  UpDown* UpDown_adr;
  QLabel* Ltime_opros;
  DropDownList* CBtime_opros;
  Edit* Edit_cur_date;
  Edit* Edit_cur_time;
  Edit* Ed_name;
  Edit* Ed_version;

  ListBox* ListBox1;
  QLabel* Ltuda;
  ListBox* LBtuda;
  QLabel* Lsuda;
  ListBox* LBsuda;
  StatusBar* StatusBar1;
  PageControl* PageControl1;
  TabSheet* TabSheet1;  // "конфигурирование"
  TabSheet* TabSheet2;  // "параметры портов"
  TabSheet* TabSheet3;  // "калибровка"
  QTimer* Timer_opros;
  QTimer* Timer_system;

  // ----- page "конфигурирование" -----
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

  // ----- page "параметры портов": RS-485 and UART2 line settings -----
  QGroupBox* GB_int_pars;
  QLabel* Lintscor;
  Edit* Eint_cur_scor;
  QToolButton* SBint_read_scor;
  DropDownList* CBint_scor;
  QToolButton* SBint_write_scor;
  QLabel* Lintparity;
  Edit* Eint_cur_parity;
  QToolButton* SBint_read_parity;
  DropDownList* CBint_parity;
  QToolButton* SBint_write_parity;
  QLabel* Lintstopbit;
  Edit* Eint_cur_stopbit;
  QToolButton* SBint_read_stopbit;
  DropDownList* CBint_stopbit;
  QToolButton* SBint_write_stopbit;
  QLabel* Lintsysnum;
  Edit* Eint_cur_sysnum;
  QToolButton* SBint_read_sysnum;
  Edit* Eint_sysnum;
  UpDown* UpDown_int_adr;
  QToolButton* SBint_write_sysnum;
  QLabel* Ltout_bytes;
  Edit* Enastr_tout_bytes;
  QLabel* Ltout_before;
  Edit* Enastr_tout_before;
  QLabel* Ltout_after;
  Edit* Enastr_tout_after;

  QGroupBox* GB_parsUart2;
  QLabel* Luart2_scor;
  Edit* Euart2_cur_scor;
  QToolButton* SB_read_scorUart2;
  DropDownList* CBuart2_scor;
  QToolButton* SBuart2_scor;
  QLabel* Luart2_parity;
  Edit* Euart2_cur_parity;
  QToolButton* SB_read_parityUart2;
  DropDownList* CBuart2_parity;
  QToolButton* SBuart2_parity;
  QLabel* Luart2_stopbit;
  Edit* Euart2_cur_stopbit;
  QToolButton* SB_read_stopbitUart2;
  DropDownList* CBuart2_stopbit;
  QToolButton* SBuart2_stopbit;
  QLabel* Luart2_sysnum;
  Edit* Euart2_cur_sysnum;
  QToolButton* SB_read_sysnumUart2;
  Edit* Euart2_sysnum;
  UpDown* UpDown_sysnumUart2;
  QToolButton* SBuart2_sysnum;
  QLabel* Luart2_tUart;
  Edit* Euart2_cur_tUart;
  QToolButton* SB_read_tUart;
  Edit* Euart2_tUart;
  UpDown* UpDown_tUart;
  QToolButton* SBuart2_tUart;

  // ----- page "параметры портов": UART2 forwarding -----
  QGroupBox* GBparsUart2;
  QToolButton* SB_read_parsUart2;
  RadioGroup* RG_enableUart2;
  RadioGroup* RGdeviceUart2;
  RadioGroup* RGpacketUart2_Tablo;
  RadioGroup* RGpacketUart2_MI;
  GroupBox* GB_NUMparMI;
  QLabel* LnumparMI_forInput;
  Edit* Enum_parMI_forInput;
  UpDown* UpDown_num_parMI_forInput;
  QToolButton* SBwr_num_parMI_forInput;
  QLabel* LnumparMI_forOutput1;
  Edit* Enum_parMI_forOutput1;
  UpDown* UpDown_num_parMI_forOutput1;
  QToolButton* SBwr_num_parMI_forOutput1;
  QLabel* LnumparMI_forOutput2;
  Edit* Enum_parMI_forOutput2;
  UpDown* UpDown_num_parMI_forOutput2;
  QToolButton* SBwr_num_parMI_forOutput2;
  QGroupBox* GBkTrans;
  LabeledEdit* LEkTransI;
  QToolButton* SB_write_kTransI;
  LabeledEdit* LEkTransU;
  QToolButton* SB_write_kTransU;
  QGroupBox* GBresolution;
  LabeledEdit* LEresI;
  QToolButton* SB_writeResI;
  LabeledEdit* LEresU;
  QToolButton* SB_writeResU;

  // ----- page "параметры портов": UART2 check on the monitor port -----
  CheckBox* ChBox_1;
  QGroupBox* GB_R740_simulUart2;
  QLabel* LportUart2;
  DropDownList* CBports_simulUart2;
  QLabel* LscorUart2;
  DropDownList* CBscor_simulUart2;
  QLabel* LparityUart2;
  DropDownList* CBparity_simulUart2;
  QLabel* LstopbitUart2;
  DropDownList* CBstopbit_simulUart2;
  QLabel* Label3;
  Edit* Esysnum_simulUart2;
  UpDown* UpDown_adr_simulUart2;
  Edit* edComPort;
  QPushButton* B_prov_simulUart2;
  Edit* Ed_dataUart2;
  CheckBox* ChBox_2;
  RadioGroup* RG_numCI_MI;
  QFrame* Panel_ThreadUart2;
  QLabel* lbSend;
  QLabel* LbRecv;
  Memo* Memo1;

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

  // ===== Handlers of the frame, the link controls and the read-out =====
  // Defined in the subsystems' files; other handler declarations may join this block.
  void FormCreate();
  void FormActivate();
  void FormDeactivate();
  void FormClose();
  void CBportsChange();
  void CBscorChange();
  void CBparityChange();
  void CBstopbitChange();
  void EsysnumChange();
  // Key filter shared by the numeric edits: set key to QChar() to discard it.
  void EsysnumKeyPress(QChar& key);
  void UpDown_adrChangingEx(bool& allowChange, int newValue, int direction);
  void ToolButton_configClick();
  void N_configClick();
  void ToolButton_paramPortsClick();
  void N_paramPortsClick();
  void ToolButton_calibrClick();
  void N_closeClick();
  void N_close1Click();
  void N_spravkaClick();
  void N_aboutClick();
  void Ed_nameClick();
  void Ed_versionClick();
  void Timer_systemTimer();
  void ListBox1Click();
  void ListBox1DblClick();
  void LBsudaClick();
  void ShowPacket();
  void ReadDevice(bool full);
  void ReadConfiguration();
  uint16_t ReadCalibrationBlock();
  uint16_t ReadPwmDuties(int channel);
  void BzaprosClick();
  void LEizm_impClick();
  // Poll modes and periodic polling.
  void RGtyp_oprosClick();
  void ToolButton_PuskClick();
  void ApplyStartButton();
  void CBtime_oprosChange();
  void Timer_oprosTimer();
  void TabSheet1Show();
  void TabSheet1Hide();
  // Searches and the answer check; SearchDevices gives the count of devices adopted.
  int SearchDevices(bool currentSpeedOnly);
  void N_poisk_priborClick();
  void N_poisk_numClick();
  void N_poisk_scorClick();
  void N_yes_otvetClick();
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
  // The device's RS-485 and UART2 line settings (page "параметры портов").
  void TabSheet2Show();
  uint16_t ReadUart2Line();
  void SBint_read_sysnumClick();
  void SB_read_sysnumUart2Click();
  void SBint_write_sysnumClick();
  void SBint_write_scorClick();
  void SBint_write_parityClick();
  void SBint_write_stopbitClick();
  void SBuart2_sysnumClick();
  void SBuart2_scorClick();
  void SBuart2_parityClick();
  void SBuart2_stopbitClick();
  void SBuart2_tUartClick();
  void CBint_scorChange();
  void CBuart2_scorChange();
  void Eint_sysnumChange();
  void UpDown_int_adrChanging(bool& allowChange);
  void UpDown_int_adrChangingEx(bool& allowChange, int newValue, int direction);
  void Euart2_sysnumChange();
  void UpDown_sysnumUart2Changing(bool& allowChange);
  void UpDown_sysnumUart2ChangingEx(bool& allowChange, int newValue, int direction);
  void Euart2_tUartChange();
  void UpDown_tUartChanging(bool& allowChange);
  void UpDown_tUartChangingEx(bool& allowChange, int newValue, int direction);
  // UART2 forwarding.
  uint16_t ReadUart2Forwarding();
  void RG_enableUart2Click();
  void RGdeviceUart2Click();
  void RGpacketUart2_TabloClick();
  void RGpacketUart2_MIClick();
  void SB_write_kTransIClick();
  void SB_write_kTransUClick();
  void SB_writeResIClick();
  void SB_writeResUClick();
  void SBwr_num_parMI_forInputClick();
  void SBwr_num_parMI_forOutput1Click();
  void SBwr_num_parMI_forOutput2Click();
  void SB_read_parsUart2Click();
  void GB_NUMparMIClick();
  // Attaches the handlers above to the controls' events.
  void ConnectFrameHandlers();
  void ConnectPollingHandlers();
  void ConnectSearchHandlers();
  // The UART2 check on the monitor port; StartMonitor is false when no thread started.
  void ChBox_1Click();
  void ChBox_2Click();
  void CBports_simulUart2Change();
  void Memo1DblClick();
  void B_prov_simulUart2Click();
  bool StartMonitor();
  void StopMonitor();
  void MonitorReport();
  void OpenMonitorAtActivation();
  void ConnectMonitorHandlers();
  void ConnectConfigHandlers();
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
  void ConnectCalibrationHandlers();
  // The trend and exchange-journal windows: recording from the start, windows on demand.
  void N_trendsClick();
  void N_journalClick();
  void ConnectViewHandlers();
  TrendStore* Trends = nullptr;
  ExchangeJournal* Journal = nullptr;
  TrendWindow* TrendsWindow = nullptr;
  JournalWindow* JournalView = nullptr;
  // Pending input calibration points (0 % and 100 %) and duties (L1, L2, H1, H2).
  uint32_t PendingMinFreq = 0;
  uint32_t PendingMaxFreq = 0;
  uint16_t PendingDuty[4] = {300, 300, 2300, 2300};
  // ===== end of the handler block =====

 signals:
  // After each read of the measured values that brought at least one of them.
  void measuredValuesRead(const MeasuredSample& sample);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildFrame();
  void buildMenu();
  void buildToolBar();
  QWidget* buildLinkPanel();
  void buildPageConfig();
  void buildPagePorts();
  void buildPageCalibration();
  void onApplicationStateChanged(Qt::ApplicationState state);
  // The poll timer at the end of a search: running in the periodic mode, else stopped.
  void EndSearch();

  // Set while the window's own popup or menu holds the activation.
  bool popupHoldsActivation_ = false;
  // Set once the first show has fitted the window to its screen.
  bool placedOnScreen_ = false;
};
