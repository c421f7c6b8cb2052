// The window's accuracy check after a calibration: the proposed points, a measurement per
// point, the reference meter's readings typed in, the verdicts, the protocol saved, and the
// device's earlier protocols.
#pragma once

#include <QDialog>

#include "verify/protocol.h"

class Frame;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTableWidget;

class AccuracyDialog : public QDialog {
  Q_OBJECT

 public:
  AccuracyDialog(Frame& frame, QWidget* parent);

  QLineEdit* LEengineer;
  QLineEdit* LEambient;
  QSpinBox* SEpoints;
  QDoubleSpinBox* SElimit;
  QDoubleSpinBox* SEsettle;  // the settling interval of a point, s
  QSpinBox* SEreads;         // reads spread over it
  QPushButton* BreadSetup;   // reads the device and proposes the points
  QLabel* Lsetup;            // the device and its ranges, or why the check cannot start
  QTableWidget* TBpoints;
  QPushButton* Bmeasure;  // measures the current row
  QPushButton* Bsave;
  QLabel* Lverdict;
  QListWidget* LWearlier;  // the device's earlier protocols, newest first

  void BreadSetupClick();
  void BmeasureClick();
  void BsaveClick();
  const verify::Protocol& protocol() const { return protocol_; }

 private:
  void cellEdited(int row, int column);
  void takePercent(int row);
  void takeReference(int row, int column);
  void takeLimit();
  void showRow(int row);
  void showVerdict();
  void listEarlier();
  void openEarlier(QListWidgetItem* item);
  void loadSettings();
  void saveSettings();

  Frame& frame_;
  verify::Protocol protocol_;
  bool ready_ = false;
  bool filling_ = false;  // rows being filled by the program, not typed
};

// Opens the check for the frame's device. There is one window at a time, and closing it
// only hides it: a check that was stopped resumes where it was.
void ShowAccuracyCheck(Frame& frame);
