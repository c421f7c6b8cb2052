// Page "параметры портов": the device's RS-485 and UART2 line settings, UART2 forwarding,
// and the UART2 check on the monitor port (its handlers are in monitor/).
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/pending_settings.h"
#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/radiogroup.h"
#include "widgets/updown.h"

class Frame;
struct MonitorRecords;
class QChar;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class TabSheet;

class PortsPage : public QObject {
  Q_OBJECT

 public:
  // Lays the page out on its sheet; Connect attaches the handlers.
  PortsPage(Frame& around, TabSheet* own, QObject* parent);
  void Connect();

  Frame& frame;
  TabSheet* sheet;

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
  // The UART2 check on the monitor port; StartMonitor is false when no thread started.
  void ChBox_1Click();
  void ChBox_2Click();
  void CBports_simulUart2Change();
  // The monitor line's speed, parity, stop bits and address, from the check's selectors.
  void CBscor_simulUart2Change();
  void CBparity_simulUart2Change();
  void CBstopbit_simulUart2Change();
  void Esysnum_simulUart2Change();
  void UpDown_adr_simulUart2ChangingEx(bool& allowChange, int newValue, int direction);
  void ApplyMonitorLine();
  void Memo1DblClick();
  void B_prov_simulUart2Click();
  bool StartMonitor();
  void StopMonitor();
  void MonitorReport();
  // Opens the monitor port at an activation of the frame, unless it is open already.
  void OpenMonitorAtActivation();
  void ConnectMonitorHandlers();
  // The monitor's port list as the frame fills it: one port added at start-up, or the list
  // made anew with wanted selected (see FillPortList); the second gives the port selected.
  void AddMonitorPort(const QString& name);
  QString ListMonitorPorts(const std::vector<std::string>& serial, const QString& wanted);
  // The monitor line's settings and port name from MonitorSettings.
  void ShowMonitorSettings();
  void ShowMonitorPortName(const QString& name);

  // What the RS-485 write buttons send.
  PendingLineSettings PendingInterface;
  // What the UART2 write buttons send.
  PendingLineSettings PendingUart2;
  // The last UART2 pause that the device confirmed in this run; 0 before any.
  uint16_t LastPauseWritten = 0;
  // The monitor port is open (it stays open once opened).
  bool MonitorOpen = false;
  // What the last UART2 check received and decoded; made by the first check (the UART2
  // check's code, which alone knows the records, deletes them too).
  struct RecordsDeleter {
    void operator()(MonitorRecords* records) const;
  };
  std::unique_ptr<MonitorRecords, RecordsDeleter> Uart2Records;

 private:
  void build();
};
