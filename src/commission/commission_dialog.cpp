/*
 * Runs batch commissioning from one dialog. The form collects the template, the target address,
 * the factory line, the serial number and the log path. Each press of the commission button loads
 * the template, closes the window's own link, runs config::Commission on the connected unit, adds
 * a table row and, on success, moves on to the next address. Log lines go through log_. When the
 * accuracy check is ticked, the entry waits in pendingEntry_ until takeProtocol receives the
 * check's protocol, or writePending writes it without one. ShowCommissioning keeps a single dialog
 * and shows it again.
 */
#include "commission/commission_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "accuracy/accuracy_dialog.h"
#include "config/commission.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "frame/port_lists.h"
#include "platform/message_box.h"
#include "widgets/updown.h"

namespace {

// Two overloads, so that both UTF-8 literals and the std::string fields of entries become QString
// through one short name.
QString U(const char* text) { return QString::fromUtf8(text); }
QString U(const std::string& text) { return QString::fromStdString(text); }

// Column indices of TBbatch. kReason must stay last: the sizing loop runs up to it, and the header
// stretches the last section.
enum Column { kSerial, kAddress, kResult, kReason };

}  // namespace

CommissionDialog::CommissionDialog(Frame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
  setObjectName(QStringLiteral("CommissionDialog"));
  setWindowTitle(U("пакетная настройка"));
  auto* form = new QFormLayout;

  LEtemplate = new QLineEdit(this);
  LEtemplate->setObjectName(QStringLiteral("LEtemplate"));
  BchooseTemplate = new QPushButton(U("…"), this);
  BchooseTemplate->setObjectName(QStringLiteral("BchooseTemplate"));
  auto* templateRow = new QHBoxLayout;
  templateRow->addWidget(LEtemplate, 1);
  templateRow->addWidget(BchooseTemplate);
  form->addRow(U("шаблон (файл конфигурации):"), templateRow);

  SEfirstAddress = new QSpinBox(this);
  SEfirstAddress->setObjectName(QStringLiteral("SEfirstAddress"));
  SEfirstAddress->setRange(regtable::kFirstAddress, regtable::kLastAddress);
  SEfirstAddress->setValue(2);
  SEfirstAddress->setToolTip(
      U("первый адрес партии; после каждого настроенного прибора - следующий"));
  form->addRow(U("адрес для прибора:"), SEfirstAddress);

  SEfactoryAddress = new QSpinBox(this);
  SEfactoryAddress->setObjectName(QStringLiteral("SEfactoryAddress"));
  SEfactoryAddress->setRange(regtable::kFirstAddress, regtable::kLastAddress);
  SEfactoryAddress->setValue(1);
  CBfactoryBaud = new QComboBox(this);
  CBfactoryBaud->setObjectName(QStringLiteral("CBfactoryBaud"));
  // Speed codes 1 to 6 are added in order, so the item at index i holds code i+1 and carries its
  // baud rate as data. BcommissionClick relies on this when it takes currentIndex()+1 as the speed
  // code.
  for (unsigned code = 1; code <= 6; ++code) {
    CBfactoryBaud->addItem(QString::number(BaudOfCode(code)), BaudOfCode(code));
  }
  // Preselects 9600 baud. If no code from 1 to 6 maps to 9600, findData gives -1 and the combo
  // shows no selection.
  CBfactoryBaud->setCurrentIndex(CBfactoryBaud->findData(9600u));
  auto* factoryRow = new QHBoxLayout;
  factoryRow->addWidget(new QLabel(U("адрес"), this));
  factoryRow->addWidget(SEfactoryAddress);
  factoryRow->addWidget(new QLabel(U("скорость"), this));
  factoryRow->addWidget(CBfactoryBaud);
  factoryRow->addStretch(1);
  form->addRow(U("заводская линия:"), factoryRow);

  LEserial = new QLineEdit(this);
  LEserial->setObjectName(QStringLiteral("LEserial"));
  LEserial->setPlaceholderText(U("с шильдика прибора"));
  form->addRow(U("заводской номер:"), LEserial);

  LElog = new QLineEdit(this);
  LElog->setObjectName(QStringLiteral("LElog"));
  LElog->setPlaceholderText(U("CSV, или JSON для имени *.json"));
  BchooseLog = new QPushButton(U("…"), this);
  BchooseLog->setObjectName(QStringLiteral("BchooseLog"));
  auto* logRow = new QHBoxLayout;
  logRow->addWidget(LElog, 1);
  logRow->addWidget(BchooseLog);
  form->addRow(U("журнал:"), logRow);

  CHverify = new QCheckBox(U("проверка точности"), this);
  CHverify->setObjectName(QStringLiteral("CHverify"));
  CHverify->setToolTip(U("после настройки открыть проверку точности для этого прибора"));
  form->addRow(QString(), CHverify);

  TBbatch = new QTableWidget(0, 4, this);
  TBbatch->setObjectName(QStringLiteral("TBbatch"));
  TBbatch->setHorizontalHeaderLabels(
      {U("заводской номер"), U("адрес"), U("результат"), U("причина")});
  TBbatch->horizontalHeader()->setStretchLastSection(true);
  // Serial, address and result are sized to their contents; the reason column takes the remaining
  // width as the stretched last section.
  for (int c = kSerial; c < kReason; ++c)
    TBbatch->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // The table is read-only and only displays results; rows are added only by addRow.
  TBbatch->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TBbatch->setSelectionMode(QAbstractItemView::NoSelection);

  Lnext = new QLabel(this);
  Lnext->setObjectName(QStringLiteral("Lnext"));
  Lstate = new QLabel(this);
  Lstate->setObjectName(QStringLiteral("Lstate"));
  Lstate->setWordWrap(true);
  Bcommission = new QPushButton(U("настроить подключённый прибор"), this);
  Bcommission->setObjectName(QStringLiteral("Bcommission"));
  Bcommission->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(TBbatch, 1);
  layout->addWidget(Lnext);
  layout->addWidget(Lstate);
  layout->addWidget(Bcommission);
  resize(720, 520);

  connect(BchooseTemplate, &QPushButton::clicked, this, &CommissionDialog::chooseTemplate);
  connect(BchooseLog, &QPushButton::clicked, this, &CommissionDialog::chooseLog);
  connect(Bcommission, &QPushButton::clicked, this, &CommissionDialog::BcommissionClick);
  // Refreshes the tally on manual edits and also on the setValue after each successful unit.
  connect(SEfirstAddress, &QSpinBox::valueChanged, this, &CommissionDialog::showNext);
  showNext();
  Lstate->setText(
      U("подключите первый прибор партии к линии и нажмите «настроить подключённый "
        "прибор»"));
}

void CommissionDialog::chooseTemplate() {
  const QString path = QFileDialog::getOpenFileName(this, U("шаблон конфигурации"),
                                                    LEtemplate->text(), U("конфигурация (*.json)"));
  if (!path.isEmpty()) LEtemplate->setText(path);
}

void CommissionDialog::chooseLog() {
  const QString path = QFileDialog::getSaveFileName(this, U("журнал пакетной настройки"),
                                                    LElog->text(), U("CSV (*.csv);;JSON (*.json)"),
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  if (!path.isEmpty()) LElog->setText(path);
}

// Counts rows whose result text is exactly "настроен"; every other row counts as not configured.
// For example, rows настроен, не настроен, настроен give "настроено: 2, не настроено: 1". The
// count depends on addRow writing that same text and on every row having a result item, which
// addRow always creates.
void CommissionDialog::showNext() {
  int done = 0;
  for (int row = 0; row < TBbatch->rowCount(); ++row)
    done += TBbatch->item(row, kResult)->text() == U("настроен");
  const int failed = TBbatch->rowCount() - done;
  Lnext->setText(U("настроено: ") + QString::number(done) + U(", не настроено: ") +
                 QString::number(failed) + U("; следующий адрес: ") +
                 QString::number(SEfirstAddress->value()));
}

void CommissionDialog::addRow(const config::CommissionEntry& entry) {
  const int row = TBbatch->rowCount();
  TBbatch->insertRow(row);
  // A configured unit with a protocol number shows "протокол <number>"; every other row shows the
  // entry's reason, which is empty on success.
  const QString reason =
      entry.done && !entry.protocol.empty() ? U("протокол ") + U(entry.protocol) : U(entry.reason);
  const QString cells[] = {U(entry.serial), QString::number(entry.newAddress),
                           U(entry.done ? "настроен" : "не настроен"), reason};
  for (int c = 0; c < 4; ++c) {
    // Each cell repeats its text as a tooltip, because the columns can be narrower than the text.
    auto* item = new QTableWidgetItem(cells[c]);
    item->setToolTip(cells[c]);
    TBbatch->setItem(row, c, item);
  }
  TBbatch->scrollToBottom();
  showNext();
}

// Writes a held entry if the dialog is destroyed while a check is still open. writePending does
// nothing once pending_ is false, so this destructor and closeEvent never log the same entry
// twice.
CommissionDialog::~CommissionDialog() { writePending("проверка точности не записана"); }

void CommissionDialog::closeEvent(QCloseEvent* event) {
  writePending("проверка точности не записана");
  QDialog::closeEvent(event);
}

// With no log open, the entry lives only in the table. An append failure is reported in a message
// box and is not retried.
void CommissionDialog::record(const config::CommissionEntry& entry) {
  std::string error;
  if (log_.isOpen() && !log_.append(entry, &error)) ShowMessage(error);
}

// pending_ is cleared before the write, so the held entry is logged only once. The stored row
// index is checked against the table size before column 3 (the reason column) is rewritten.
void CommissionDialog::writePending(const std::string& why) {
  if (!pending_) return;
  pending_ = false;
  pendingEntry_.reason = why;
  record(pendingEntry_);
  if (pendingRow_ >= 0 && pendingRow_ < TBbatch->rowCount()) {
    TBbatch->item(pendingRow_, 3)->setText(U(why));
    TBbatch->item(pendingRow_, 3)->setToolTip(U(why));
  }
}

// Ignores a protocol when nothing is pending or when it belongs to another serial number, for
// example a check opened outside the batch. On a match, it logs the entry with the number and
// shows it in the same "протокол N" form that addRow uses.
void CommissionDialog::takeProtocol(const QString& serial, const QString& number) {
  if (!pending_ || serial.toStdString() != pendingEntry_.serial) return;
  pending_ = false;
  pendingEntry_.protocol = number.toStdString();
  record(pendingEntry_);
  if (pendingRow_ >= 0 && pendingRow_ < TBbatch->rowCount()) {
    TBbatch->item(pendingRow_, 3)->setText(U("протокол ") + number);
    TBbatch->item(pendingRow_, 3)->setToolTip(U("протокол ") + number);
  }
}

void CommissionDialog::BcommissionClick() {
  // Starting a new unit ends the wait for the previous unit's protocol; that unit's line is
  // written with this reason.
  writePending("проверка точности не записана");
  // The log is opened before the unit is touched: a unit without its record is lost.
  const std::string logPath = LElog->text().trimmed().toStdString();
  std::string error;
  // The log is reopened only when the path has changed. A failed open stops everything before any
  // frame is sent. An empty path closes the log, so later entries go only to the table.
  if (!logPath.empty() && log_.path() != logPath && !log_.open(logPath, &error)) {
    Lstate->setText(U(error));
    ShowMessage(error);
    return;
  }
  if (logPath.empty()) log_.close();

  config::CommissionEntry entry;
  entry.time = config::CommissionTime();
  entry.serial = LEserial->text().trimmed().toStdString();
  entry.newAddress = SEfirstAddress->value();
  entry.templateFile = LEtemplate->text().trimmed().toStdString();

  // Starts from the window's current link settings and overrides address, baud, speed code, parity
  // (0) and stop bits (1); every other field is kept. The speed code comes from the combo index,
  // as set up in the constructor.
  LineSettings factory = frame_.connection().LinkSettings;
  factory.address = static_cast<uint8_t>(SEfactoryAddress->value());
  factory.baud = CBfactoryBaud->currentData().toUInt();
  factory.speedCode = static_cast<uint8_t>(CBfactoryBaud->currentIndex() + 1);
  factory.parity = 0;
  factory.stopBits = 1;
  // For example, address 1 at 9600 gives "адрес 1, 9600 бод".
  entry.oldLine =
      "адрес " + std::to_string(factory.address) + ", " + std::to_string(factory.baud) + " бод";

  // The check's protocol goes by the serial number: without one the unit would be moved
  // and then could not be checked.
  if (CHverify->isChecked() && entry.serial.empty()) {
    const std::string why = "для проверки точности нужен заводской номер прибора";
    Lstate->setText(U(why));
    ShowMessage(why);
    LEserial->setFocus();
    return;
  }

  config::Configuration tmpl;
  config::CommissionOutcome outcome;
  // A template that cannot be loaded adds no table row and writes no log line.
  const config::Failure refused = config::LoadTemplate(entry.templateFile, &tmpl);
  if (refused.failed()) {
    // Nothing was sent; the batch's table is for units, the refusal is said here.
    Lstate->setText(U(refused.text));
    ShowMessage(refused.text);
    return;
  }
  config::CommissionJob job;
  job.factory = factory;
  job.target = SEfirstAddress->value();
  // Commission runs synchronously on this thread. The button is disabled and the label repainted
  // at once, so the message is visible while the call blocks.
  Bcommission->setEnabled(false);
  Lstate->setText(U("настройка прибора на адрес ") + QString::number(job.target) + U("…"));
  Lstate->repaint();
  // The unit is reached on a link of its own: the window's is closed first, as a gateway
  // serves one connection at a time and a port is not to be shared.
  frame_.connection().CloseLink();
  outcome = config::Commission(job, tmpl, {});
  Bcommission->setEnabled(true);
  entry.done = outcome.done();
  entry.reason = entry.done ? "" : outcome.reason();
  // With a check requested, the log line is held back. The table shows the waiting reason until
  // takeProtocol or writePending completes the entry.
  const bool check = entry.done && CHverify->isChecked();
  if (check) {
    entry.reason = "ждёт протокола проверки точности";
  } else {
    record(entry);
  }
  addRow(entry);
  if (entry.done) {
    // Advances the target by one, but never above kLastAddress; for example, 5 becomes 6. setValue
    // also fires showNext.
    SEfirstAddress->setValue(std::min(job.target + 1, int{regtable::kLastAddress}));
    LEserial->clear();
    Lstate->setText(U("прибор настроен: адрес ") + QString::number(job.target) +
                    U(". Подключите следующий прибор и нажмите «настроить подключённый прибор»"));
    if (CHverify->isChecked()) {
      // The check is the window's own: the window's line follows the unit to its new one,
      // as after a write of the line settings on the ports page.
      const LineSettings& now = outcome.line;
      Connection& c = frame_.connection();
      c.SetAddress(now.address);
      c.SetSpeed(static_cast<uint8_t>(SpeedToCode(now.baud)));
      c.SetParity(now.parity);
      c.SetStopBits(now.stopBits);
      frame_.UpDown_adr->setPosition(now.address);  // its edit follows
      ShowLineSettings(c.LinkSettings, frame_.CBscor, frame_.CBparity, frame_.CBstopbit);
      // Holds a copy of the entry with its reason cleared, so the final line carries either the
      // protocol or the reason given to writePending. pendingRow_ is the row that addRow has just
      // appended.
      pending_ = true;
      pendingEntry_ = entry;
      pendingEntry_.reason.clear();
      pendingRow_ = TBbatch->rowCount() - 1;
      AccuracyDialog* accuracy = ShowAccuracyCheck(frame_, U(entry.serial));
      // UniqueConnection means that if ShowAccuracyCheck returns the same dialog again,
      // takeProtocol is not connected a second time.
      connect(accuracy, &AccuracyDialog::protocolSaved, this, &CommissionDialog::takeProtocol,
              Qt::UniqueConnection);
    }
  } else {
    Lstate->setText(U("не настроен: ") + U(entry.reason));
  }
  LEserial->setFocus();
}

void ShowCommissioning(Frame& frame) {
  // QPointer becomes null once the dialog is deleted, and the next call then builds a new one,
  // parented to the frame's widget.
  static QPointer<CommissionDialog> open;
  if (!open) open = new CommissionDialog(frame, frame.frameWidget());
  open->show();
  open->raise();
  open->activateWindow();
}
