// The main window: every control is a public member so that the handlers of each
// subsystem (and the tests) reach it by its name.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/connection.h"
#include "frame/frame.h"
#include "frame/gateways.h"
#include "frame/measured_sample.h"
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
class ConfigPage;
class PortsPage;
class CalibrationPage;

class TFmain : public QMainWindow, public Frame {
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
  QAction* N_gateways;  // "сетевой шлюз..."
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
  QLabel* Lparity;
  QLabel* Lstopbit;
  QLabel* L_pribor;
  QLabel* Lsysnum;
  QLabel* Ltime_opros;
  DropDownList* CBtime_opros;
  Edit* Edit_cur_date;
  Edit* Edit_cur_time;
  Edit* Ed_name;
  Edit* Ed_version;

  QLabel* Ltuda;
  QLabel* Lsuda;
  PageControl* PageControl1;
  TabSheet* TabSheet1;  // "конфигурирование"
  TabSheet* TabSheet2;  // "параметры портов"
  TabSheet* TabSheet3;  // "калибровка"

  // The pages, each with its controls and handlers.
  ConfigPage* config = nullptr;            // "конфигурирование"
  PortsPage* ports = nullptr;              // "параметры портов"
  CalibrationPage* calibration = nullptr;  // "калибровка"

  // ===== Handlers of the frame, the link controls and the read-out =====
  // Defined in the subsystems' files; other handler declarations may join this block.
  void FormCreate();
  QWidget* frameWidget() override { return this; }
  void FormActivate() override;
  void FormDeactivate();
  void FormClose();
  // Offers to return a device left in a test mode to normal operation before closing.
  void OfferWorkingMode();
  void CBportsChange();
  void CBscorChange();
  void CBparityChange();
  void CBstopbitChange();
  void EsysnumChange();
  // The address edit's key filter (DigitKeyPress): set key to QChar() to discard it.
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
  void ReadDevice(bool full) override;
  void ReadConfiguration() override;
  void ShowStoredInputPoint(bool zero, const QString& text) override;
  void ShowWritten(uint16_t start, uint16_t count) override;
  IniFile* settingsFile() override;
  Connection& connection() override { return connection_; }
  const Connection& connection() const { return connection_; }
  void ReadOnRequest(bool full) override;
  // The read-outs on request: everything («запрос»), or the measured values.
  void BzaprosClick();
  void LEizm_impClick();
  // Poll modes and periodic polling.
  void ChoosePollMode(bool periodic) override;
  void ToolButton_PuskClick();
  void ApplyStartButton();
  void CBtime_oprosChange();
  void Timer_oprosTimer();
  // Back to the on-request mode, with the reason in the information list and status panel 5.
  void StopPolling(const QString& reason);
  // The port or the gateway failed during polling: said once, polling goes on trying.
  void LinkFailed(const QString& reason);
  // A read that reached the device ends what a stop left in status panel 5.
  void ClearPollStop();
  // "шлюзом NAME (HOST:PORT)" or "адаптером PORT", as the lost and back lines name the link.
  QString LinkName() const;
  // Why the main link's last exchange failed with a port failure, for the lost line.
  QString PortFailureReason(uint16_t status) const;
  // Greys the measured values: none of them comes from the last read.
  void MarkValuesStale();
  // Records that the configured address answers at the link's speed.
  void RememberLinkSpeed();
  // Opens the main link for a read-out; false, with the reason shown, when it does not open.
  bool OpenForReadout();
  void TabSheet1Show();
  void TabSheet1Hide();
  // Searches and the answer check; SearchDevices gives the count of devices adopted.
  int SearchDevices(bool currentSpeedOnly);
  void N_poisk_priborClick();
  void N_poisk_numClick();
  void N_poisk_scorClick();
  void N_yes_otvetClick();
  // Attaches the handlers above to the controls' events.
  void ConnectFrameHandlers();
  void ConnectPollingHandlers();
  void ConnectSearchHandlers();
  // The trend and exchange-journal windows: recording from the start, windows on demand.
  void N_trendsClick();
  void N_journalClick();
  void ConnectViewHandlers();
  TrendStore* Trends = nullptr;
  ExchangeJournal* Journal = nullptr;
  TrendWindow* TrendsWindow = nullptr;
  JournalWindow* JournalView = nullptr;
  // Network gateways: the dialog, the port lists rebuilt when dropped down.
  void N_gatewaysClick();
  void RefreshPortLists() override;
  void ConnectGatewayHandlers();
  // The gateway the main link uses; null on a serial port.
  const Gateway* GatewayInUse() const;
  // The status bar's port panel: the port, or the gateway's name and address.
  QString PortPanelText() const;
  // Status panels 0 to 4 and 6: the main link's port or gateway, the address of its last
  // exchange (or, with none yet, the one the next takes), its speed, parity and stop bits, and
  // the time of the last intact reply. Runs after every exchange and every change of them.
  void ShowLinkStatus();
  // The address typed into «Адрес(Номер)» becomes the link's. False, with the reason shown
  // when showProblem is set, while the box holds no address a device can have.
  bool TakeTypedAddress(bool showProblem);
  // ===== end of the handler block =====

  // The configured address answered at an activation; never cleared during a run.
  bool LinkConfirmed = false;
  uint8_t PeriodicMode = 0;     // "тип опроса" is on "периодический"
  uint8_t PollingRunning = 0;   // periodic polling started with "пуск"
  uint8_t PollPeriodIndex = 1;  // item of CBtime_opros
  uint32_t PollPeriod = 2;      // seconds
  // Ticks in a row at which the configured address had no known speed.
  uint8_t LostSpeedCount = 0;
  // Polling lost the port or the gateway and has not reached it again.
  bool LinkLost = false;
  // Status panel 5 shows why polling stopped.
  bool PollStopShown = false;
  // The serial port names listed last (at start-up and whenever a port list drops down).
  std::vector<std::string> PortList;
  // The gateways added with "сетевой шлюз...", as in the settings file.
  std::vector<Gateway> Gateways;

 signals:
  // After each read of the measured values that brought at least one of them.
  void measuredValuesRead(const MeasuredSample& sample);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The links, their settings and the device image; the window's journal watches MainLink.
  Connection connection_;

  void buildFrame();
  void buildMenu();
  void buildToolBar();
  QWidget* buildLinkPanel();
  void onApplicationStateChanged(Qt::ApplicationState state);
  // The poll timer at the end of a search: running in the periodic mode, else stopped.
  void EndSearch();

  // True when the activation has gone to one of the program's own dialogs or message boxes.
  bool ActivationLeftForDialog() const;

  // Set while the window's own popup or menu holds the activation.
  bool popupHoldsActivation_ = false;
  // Set while the activation is with another application or a window that is no dialog.
  bool awayFromDialogs_ = false;
  // Set once the first show has fitted the window to its screen.
  bool placedOnScreen_ = false;
};
