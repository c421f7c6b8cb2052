// "сетевой шлюз...": adds, edits and removes the network gateways the port list offers.
#pragma once

#include <QDialog>
#include <vector>

#include "frame/gateways.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class GatewayDialog : public QDialog {
  Q_OBJECT

 public:
  explicit GatewayDialog(std::vector<Gateway> gateways, QWidget* parent = nullptr);

  const std::vector<Gateway>& gateways() const { return gateways_; }

  QListWidget* list;
  QLineEdit* nameEdit;
  QLineEdit* hostEdit;
  QSpinBox* portEdit;
  QComboBox* kindList;  // "Modbus TCP", "RTU поверх TCP"
  QPushButton* addButton;
  QPushButton* changeButton;
  QPushButton* removeButton;
  QPushButton* okButton;
  QPushButton* cancelButton;

 private:
  void fillList();
  void showSelected();
  // The gateway the fields describe; false (with a box) when the host is missing.
  bool fromFields(Gateway* gateway);
  void add();
  void change();
  void remove();

  std::vector<Gateway> gateways_;
};
