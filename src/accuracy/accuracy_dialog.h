// The window's accuracy check after a calibration: the unit's identity, the reference
// instruments picked from the register, the proposed points, a measurement per point, the
// reference meter's readings typed in, the verdicts, the protocol saved, and the unit's
// earlier protocols.
#pragma once

#include <QDialog>
#include <vector>

#include "verify/protocol.h"
#include "verify/references.h"

class Frame;
class QComboBox;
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

  QLineEdit* LEserial;  // the unit's serial number: the protocol and its history go by it
  QLineEdit* LEtag;     // its place in the plant, optional
  QLineEdit* LEengineer;
  QLineEdit* LEapprover;
  QLineEdit* LEambient;
  QComboBox* CBstage;        // before adjustment (as found) or after it (as left)
  QComboBox* CBsource;       // the reference source of the input, from the register
  QComboBox* CBmeter;        // the reference meter of the outputs
  QPushButton* Breferences;  // edits the register
  QLabel* Lreferences;       // what the references picked make of the check
  QSpinBox* SEpoints;
  QDoubleSpinBox* SElimit;
  QDoubleSpinBox* SEsettle;     // the settling interval of a point, s
  QSpinBox* SEreads;            // reads spread over it
  QDoubleSpinBox* SEtolerance;  // how far the device's input may be off the level, % of span
  QComboBox* CBrule;            // simple acceptance or a guard band
  QSpinBox* SEinterval;         // months to the next check
  QPushButton* BreadSetup;      // reads the device and proposes the points
  QLabel* Lsetup;               // the device and its ranges, or why the check cannot start
  QTableWidget* TBpoints;
  QPushButton* Bmeasure;  // measures the current row
  QPushButton* Bsave;
  QLabel* Lverdict;
  QListWidget* LWearlier;  // the unit's earlier protocols, newest first

  void BreadSetupClick();
  void BmeasureClick();
  void BsaveClick();
  void BreferencesClick();
  // Drops the run on the screen: the window opens on a new check. An as-found run measured
  // here is kept for the as-left check of the same unit.
  void StartNew();
  const verify::Protocol& protocol() const { return protocol_; }

 signals:
  // A protocol was written: the unit's serial number and the protocol's number.
  void protocolSaved(const QString& serial, const QString& number);

 private:
  verify::Run& run() { return protocol_.runs.back(); }
  void cellEdited(int row, int column);
  void takePercent(int row);
  void takeReference(int row, int column);
  void rejudge();
  void showRow(int row);
  void showVerdict();
  void listEarlier();
  void openEarlier(QListWidgetItem* item);
  void loadSettings();
  void saveSettings();
  void fillReferences();
  void showReferences();
  // The entry picked in box, nullptr for none.
  const verify::Reference* picked(const QComboBox* box) const;
  // Adds the uses of ref for units to p; false with the reason when it may not be used.
  bool use(const verify::Reference* ref, const char* role, const std::vector<std::string>& units,
           verify::Protocol* p, QString* reason) const;

  Frame& frame_;
  verify::Protocol protocol_;
  std::vector<verify::Reference> references_;
  bool ready_ = false;
  bool filling_ = false;  // rows being filled by the program, not typed
  bool saved_ = false;    // the run on the screen is in a protocol already
  // The last as-found run measured here, with the unit, ranges and references it was run on.
  bool hasAsFound_ = false;
  verify::Run asFound_;
  std::string asFoundSerial_;
  verify::Setup asFoundSetup_;
  std::vector<verify::ReferenceUse> asFoundReferences_;
};

// Opens the check for the frame's device. There is one window at a time; opening it always
// begins a new check.
// Opens the check (one at a time); a serial number given is typed in for the unit.
AccuracyDialog* ShowAccuracyCheck(Frame& frame, const QString& serial = QString());
