/*
 * A modal list editor for network gateways that works on its own copy of the vector passed in; the
 * caller can read the result through gateways(). Choosing a row copies that gateway into the
 * fields through showSelected. add and change build a gateway from the fields with fromFields,
 * which refuses a bad host, and every edit rebuilds the list through fillList. Cancel only rejects
 * the dialog; the copy keeps any edits already made.
 */
#include "shell/gateway_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/message_box.h"
#include "platform/window_title.h"

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

GatewayDialog::GatewayDialog(std::vector<Gateway> gateways, QWidget* parent)
    : QDialog(parent), gateways_(std::move(gateways)) {
  setObjectName(QStringLiteral("FGateways"));
  setWindowTitle(Utf8("сетевые шлюзы"));
  KeepTitleWhole(this);
  auto* layout = new QVBoxLayout(this);
  list = new QListWidget(this);
  list->setObjectName(QStringLiteral("LBgateways"));
  layout->addWidget(list);

  auto* form = new QFormLayout;
  nameEdit = new QLineEdit(this);
  hostEdit = new QLineEdit(this);
  portEdit = new QSpinBox(this);
  // Any TCP port is allowed; 502 is the standard Modbus TCP port.
  portEdit->setRange(1, 65535);
  portEdit->setValue(502);
  kindList = new QComboBox(this);
  // Index 0 means Modbus TCP and index 1 RTU over TCP; fillList, showSelected and fromFields rely
  // on this order.
  kindList->addItems({Utf8("Modbus TCP"), Utf8("RTU поверх TCP")});
  form->addRow(Utf8("имя:"), nameEdit);
  form->addRow(Utf8("адрес (узел):"), hostEdit);
  form->addRow(Utf8("порт TCP:"), portEdit);
  form->addRow(Utf8("вид:"), kindList);
  layout->addLayout(form);

  auto* edits = new QHBoxLayout;
  addButton = new QPushButton(Utf8("добавить"), this);
  changeButton = new QPushButton(Utf8("изменить"), this);
  removeButton = new QPushButton(Utf8("удалить"), this);
  edits->addWidget(addButton);
  edits->addWidget(changeButton);
  edits->addWidget(removeButton);
  layout->addLayout(edits);

  auto* closing = new QHBoxLayout;
  okButton = new QPushButton(Utf8("сохранить"), this);
  cancelButton = new QPushButton(Utf8("отмена"), this);
  closing->addStretch();
  closing->addWidget(okButton);
  closing->addWidget(cancelButton);
  layout->addLayout(closing);

  // Enter in a field must not close the dialog.
  for (QPushButton* b : {addButton, changeButton, removeButton, okButton, cancelButton}) {
    b->setAutoDefault(false);
  }
  connect(list, &QListWidget::currentRowChanged, this, [this] { showSelected(); });
  connect(addButton, &QPushButton::clicked, this, [this] { add(); });
  connect(changeButton, &QPushButton::clicked, this, [this] { change(); });
  connect(removeButton, &QPushButton::clicked, this, [this] { remove(); });
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  fillList();
}

void GatewayDialog::fillList() {
  // The row is taken before clear() drops the selection, so the same position can be selected
  // again after the rebuild.
  const int row = list->currentRow();
  // Signals are blocked so that the rebuild does not run showSelected and overwrite the fields.
  list->blockSignals(true);
  list->clear();
  for (const Gateway& gateway : gateways_) {
    list->addItem(GatewayItemText(gateway) + QStringLiteral("  ") +
                  (gateway.rtuOverTcp ? kindList->itemText(1) : kindList->itemText(0)));
  }
  // min keeps the row inside a shorter list. With three gateways and the last one removed, row 2
  // becomes 1. An empty list, or the -1 of no selection, gives -1 and nothing is selected.
  list->setCurrentRow(std::min(row, list->count() - 1));
  list->blockSignals(false);
}

void GatewayDialog::showSelected() {
  const int row = list->currentRow();
  if (row < 0 || row >= static_cast<int>(gateways_.size())) return;
  const Gateway& gateway = gateways_[row];
  nameEdit->setText(gateway.name);
  hostEdit->setText(gateway.host);
  portEdit->setValue(gateway.port);
  kindList->setCurrentIndex(gateway.rtuOverTcp ? 1 : 0);
}

bool GatewayDialog::fromFields(Gateway* gateway) {
  gateway->host = hostEdit->text().trimmed();
  // A host with a colon or slash is refused, so a port or path cannot be typed there: "gw:502"
  // fails, and the port belongs in the spin box.
  if (gateway->host.isEmpty() || gateway->host.contains(QLatin1Char(':')) ||
      gateway->host.contains(QLatin1Char('/'))) {
    ShowMessage(Utf8("укажите адрес шлюза (имя узла или IP-адрес)"));
    return false;
  }
  gateway->name = nameEdit->text().trimmed();
  // An empty name falls back to the host, so every list row has a label.
  if (gateway->name.isEmpty()) gateway->name = gateway->host;
  gateway->port = portEdit->value();
  gateway->rtuOverTcp = kindList->currentIndex() == 1;
  return true;
}

void GatewayDialog::add() {
  Gateway gateway;
  if (!fromFields(&gateway)) return;
  gateways_.push_back(gateway);
  fillList();
  // This selection is not blocked, so showSelected runs and the fields show the gateway just
  // added.
  list->setCurrentRow(list->count() - 1);
}

void GatewayDialog::change() {
  const int row = list->currentRow();
  if (row < 0 || row >= static_cast<int>(gateways_.size())) return;
  Gateway gateway;
  if (!fromFields(&gateway)) return;
  gateways_[row] = gateway;
  fillList();
}

void GatewayDialog::remove() {
  const int row = list->currentRow();
  if (row < 0 || row >= static_cast<int>(gateways_.size())) return;
  gateways_.erase(gateways_.begin() + row);
  fillList();
}
