// The main window: every control is a public member so that the handlers of each
// subsystem (and the tests) reach it by its name.
#pragma once

#include <QMainWindow>
#include <cstdint>

class QAction;
class QChar;
class QEvent;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

class TFmain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFmain(QWidget* parent = nullptr);
  ~TFmain() override;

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
  // Attaches the handlers above to the controls' events.
  void ConnectFrameHandlers();
  // ===== end of the handler block =====

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};
