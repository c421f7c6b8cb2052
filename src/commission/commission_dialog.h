// "пакетная настройка…": a batch of new units, one connected after another at its factory
// line, each given the template's configuration and the next address of the batch, with a
// row per unit and a line in the commissioning log. Each unit runs through the same
// commissioning as `r740tm-cli commission`.
#pragma once

#include <QDialog>
#include <memory>

#include "config/commission_log.h"

class Frame;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class CommissionDialog : public QDialog {
  Q_OBJECT

 public:
  CommissionDialog(Frame& frame, QWidget* parent);

  QLineEdit* LEtemplate;
  QPushButton* BchooseTemplate;
  QSpinBox* SEfirstAddress;    // the first target address; then the next of the batch
  QSpinBox* SEfactoryAddress;  // where a new unit answers
  QComboBox* CBfactoryBaud;
  QLineEdit* LEserial;  // typed per unit
  QLineEdit* LElog;
  QPushButton* BchooseLog;
  QCheckBox* CHverify;  // "проверка точности"
  QTableWidget* TBbatch;
  QLabel* Lnext;   // the next address
  QLabel* Lstate;  // what happened last, and what to do next
  QPushButton* Bcommission;

  // Commissions the unit connected now; a row is added whatever the result.
  void BcommissionClick();
  ~CommissionDialog() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void chooseTemplate();
  void chooseLog();
  void showNext();
  void addRow(const config::CommissionEntry& entry);
  // A unit whose check is still open has its log line held until the check files its
  // protocol, so that the line names it; it is written without one when the batch moves on
  // or the dialog closes first.
  void takeProtocol(const QString& serial, const QString& number);
  void writePending(const std::string& why);
  void record(const config::CommissionEntry& entry);

  Frame& frame_;
  config::CommissionLog log_;
  bool pending_ = false;
  config::CommissionEntry pendingEntry_;
  int pendingRow_ = -1;
};

// Opens the batch dialog; one at a time, and closing it only hides it, so a batch goes on
// where it was.
void ShowCommissioning(Frame& frame);
