// The window's accuracy check after a calibration: the proposed points, a measurement per
// point, the reference meter's readings typed in, the verdicts, and the protocol saved.
#pragma once

#include <QDialog>

#include "verify/protocol.h"

class Frame;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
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
  QPushButton* BreadSetup;  // reads the device and proposes the points
  QLabel* Lsetup;           // the device and its ranges, or why the check cannot start
  QTableWidget* TBpoints;
  QPushButton* Bmeasure;  // measures the current row
  QPushButton* Bsave;
  QLabel* Lverdict;

  void BreadSetupClick();
  void BmeasureClick();
  void BsaveClick();
  const verify::Protocol& protocol() const { return protocol_; }

 private:
  void takeReference(int row, int column);
  void showRow(int row);
  void showVerdict();

  Frame& frame_;
  verify::Protocol protocol_;
  bool ready_ = false;
  bool filling_ = false;  // rows being filled by the program, not typed
};

// Opens the check for the frame's device (one window at a time).
void ShowAccuracyCheck(Frame& frame);
