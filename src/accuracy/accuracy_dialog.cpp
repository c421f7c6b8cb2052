#include "accuracy/accuracy_dialog.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "accuracy/protocol_pdf.h"
#include "frame/frame.h"
#include "link/main_link.h"
#include "verify/check_run.h"

namespace {

QString u(const std::string& text) { return QString::fromStdString(text); }

enum Column { kPercent, kLevel, kInput, kOut1, kOut2, kRef1, kRef2, kErr1, kErr2, kVerdict };

QString VerdictText(verify::Verdict v) {
  switch (v) {
    case verify::Verdict::Pass:
      return QString::fromUtf8("годен");
    case verify::Verdict::Fail:
      return QString::fromUtf8("не годен");
    case verify::Verdict::Unstable:
      return QString::fromUtf8("нестабильно");
    case verify::Verdict::Missing:
      break;
  }
  return QString::fromUtf8("не измерено");
}

}  // namespace

AccuracyDialog::AccuracyDialog(Frame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
  setObjectName("AccuracyDialog");
  setWindowTitle(QString::fromUtf8("проверка точности"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  LEengineer = new QLineEdit(this);
  LEambient = new QLineEdit(this);
  LEambient->setPlaceholderText(QString::fromUtf8("температура, влажность"));
  SEpoints = new QSpinBox(this);
  SEpoints->setRange(verify::kMinPoints, verify::kMaxPoints);
  SEpoints->setValue(5);
  SElimit = new QDoubleSpinBox(this);
  SElimit->setRange(0.05, 10);
  SElimit->setSingleStep(0.05);
  SElimit->setValue(0.5);
  SElimit->setSuffix(" %");
  form->addRow(QString::fromUtf8("поверитель"), LEengineer);
  form->addRow(QString::fromUtf8("условия"), LEambient);
  form->addRow(QString::fromUtf8("точек"), SEpoints);
  form->addRow(QString::fromUtf8("класс точности"), SElimit);
  layout->addLayout(form);
  BreadSetup = new QPushButton(QString::fromUtf8("1. прочитать прибор и предложить точки"), this);
  layout->addWidget(BreadSetup);
  Lsetup = new QLabel(this);
  Lsetup->setWordWrap(true);
  layout->addWidget(Lsetup);
  TBpoints = new QTableWidget(0, 10, this);
  TBpoints->setHorizontalHeaderLabels(
      {QString::fromUtf8("%"), QString::fromUtf8("подайте на вход"), QString::fromUtf8("вход, %"),
       QString::fromUtf8("выход 1"), QString::fromUtf8("выход 2"), QString::fromUtf8("эталон 1"),
       QString::fromUtf8("эталон 2"), QString::fromUtf8("погр. 1, %"),
       QString::fromUtf8("погр. 2, %"), QString::fromUtf8("итог")});
  TBpoints->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TBpoints->setSelectionBehavior(QAbstractItemView::SelectRows);
  TBpoints->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(TBpoints, 1);
  auto* buttons = new QHBoxLayout;
  Bmeasure = new QPushButton(QString::fromUtf8("2. измерить"), this);
  Bsave = new QPushButton(QString::fromUtf8("3. сохранить протокол"), this);
  Bmeasure->setEnabled(false);
  Bsave->setEnabled(false);
  buttons->addWidget(Bmeasure);
  buttons->addWidget(Bsave);
  layout->addLayout(buttons);
  Lverdict = new QLabel(this);
  Lverdict->setWordWrap(true);
  Lverdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(Lverdict);
  resize(900, 480);

  connect(BreadSetup, &QPushButton::clicked, this, &AccuracyDialog::BreadSetupClick);
  connect(Bmeasure, &QPushButton::clicked, this, &AccuracyDialog::BmeasureClick);
  connect(Bsave, &QPushButton::clicked, this, &AccuracyDialog::BsaveClick);
  connect(TBpoints, &QTableWidget::cellChanged, this, &AccuracyDialog::takeReference);
}

void AccuracyDialog::BreadSetupClick() {
  ready_ = false;
  Bmeasure->setEnabled(false);
  Bsave->setEnabled(false);
  filling_ = true;
  TBpoints->setRowCount(0);
  filling_ = false;
  Lverdict->clear();
  verify::Protocol p;
  p.time = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
  p.limit = SElimit->value();
  if (OpenLink() != 0) {
    Lsetup->setText(QString::fromUtf8("порт не открывается"));
    return;
  }
  // The record as the link is opened: what the user set in the link controls.
  p.address = MainLink.address;
  p.port = MainLink.portName ? MainLink.portName : LinkSettings.portName;
  std::string error;
  const bool ok = verify::ReadSetup(MainLink, &p, &error);
  frame_.ShowPacket();
  CloseLink();
  if (!ok) {
    Lsetup->setText(QString::fromUtf8("проверка невозможна: ") + u(error));
    return;
  }
  for (double percent : verify::ProposedPoints(SEpoints->value())) {
    verify::Point point;
    point.percent = percent;
    verify::Evaluate(p.setup, p.limit, &point);
    p.points.push_back(point);
  }
  protocol_ = p;
  ready_ = true;
  Lsetup->setText(u(p.deviceName + " " + p.deviceVersion + ", адрес " + std::to_string(p.address) +
                    "; вход " + p.setup.input.text + ", выход 1 " + p.setup.output[0].text +
                    ", выход 2 " + p.setup.output[1].text));
  filling_ = true;
  TBpoints->setRowCount(static_cast<int>(p.points.size()));
  for (int row = 0; row < TBpoints->rowCount(); ++row) {
    for (int c = 0; c < 10; ++c) {
      auto* item = new QTableWidgetItem;
      if (c != kRef1 && c != kRef2) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      TBpoints->setItem(row, c, item);
    }
    showRow(row);
  }
  filling_ = false;
  TBpoints->selectRow(0);
  Bmeasure->setEnabled(true);
  Bsave->setEnabled(true);
  showVerdict();
}

void AccuracyDialog::BmeasureClick() {
  const int row = TBpoints->currentRow();
  if (!ready_ || row < 0 || row >= static_cast<int>(protocol_.points.size())) return;
  verify::Point& point = protocol_.points[static_cast<size_t>(row)];
  if (OpenLink() != 0) {
    Lverdict->setText(QString::fromUtf8("порт не открывается"));
    return;
  }
  std::string error;
  const bool ok = verify::MeasurePoint(MainLink, protocol_, &point, &error);
  frame_.ShowPacket();
  CloseLink();
  showRow(row);
  if (!ok) {
    Lverdict->setText(QString::fromUtf8("прибор не ответил: ") + u(error));
    return;
  }
  if (row + 1 < TBpoints->rowCount()) TBpoints->selectRow(row + 1);
  showVerdict();
}

void AccuracyDialog::BsaveClick() {
  if (!ready_) return;
  protocol_.engineer = LEengineer->text().toStdString();
  protocol_.ambient = LEambient->text().toStdString();
  std::string error;
  std::vector<verify::SavedFile> files = {{"json", verify::JsonText(protocol_)},
                                          {"csv", verify::CsvText(protocol_)}};
  QByteArray pdf;
  QString pdfError;
  if (ProtocolPdf(QByteArray::fromStdString(files[0].content), &pdf, &pdfError))
    files.push_back({"pdf", pdf.toStdString()});
  const std::vector<std::string> written =
      verify::SaveProtocol(verify::ProtocolDirectory(), protocol_, files, &error);
  if (written.empty()) {
    Lverdict->setText(QString::fromUtf8("протокол не записан: ") + u(error));
    return;
  }
  QString text = QString::fromUtf8("протокол записан:");
  for (const std::string& path : written) text += "\n" + u(path);
  Lverdict->setText(text);
}

void AccuracyDialog::takeReference(int row, int column) {
  if (filling_ || !ready_ || (column != kRef1 && column != kRef2)) return;
  verify::Point& point = protocol_.points[static_cast<size_t>(row)];
  verify::Channel& ch = point.channel[column == kRef1 ? 1 : 2];
  QString text = TBpoints->item(row, column)->text().trimmed();
  text.replace(',', '.');
  bool ok = false;
  const double value = text.toDouble(&ok);
  ch.hasReference = ok && std::isfinite(value);
  ch.reference = ch.hasReference ? value : 0;
  verify::Evaluate(protocol_.setup, protocol_.limit, &point);
  showRow(row);
  showVerdict();
}

void AccuracyDialog::showRow(int row) {
  const verify::Point& p = protocol_.points[static_cast<size_t>(row)];
  const bool was = filling_;
  filling_ = true;
  auto set = [&](int c, const std::string& text) { TBpoints->item(row, c)->setText(u(text)); };
  set(kPercent, verify::Number(p.percent));
  set(kLevel, verify::LevelText(p.level, protocol_.setup.input.unit));
  if (p.measured) {
    set(kInput, verify::Number(p.channel[verify::kInput].device.mean, 3));
    set(kOut1, verify::Number(p.channel[1].device.mean, 4));
    set(kOut2, verify::Number(p.channel[2].device.mean, 4));
    set(kErr1, verify::Number(p.channel[1].error, 3));
    set(kErr2, verify::Number(p.channel[2].error, 3));
  }
  TBpoints->item(row, kVerdict)->setText(VerdictText(p.verdict));
  filling_ = was;
}

void AccuracyDialog::showVerdict() {
  const verify::Verdict v = protocol_.verdict();
  QString text = v == verify::Verdict::Pass ? QString::fromUtf8("итог: соответствует классу")
                 : v == verify::Verdict::Fail ? QString::fromUtf8("итог: не соответствует классу")
                                              : QString::fromUtf8("итог: измерены не все точки");
  Lverdict->setText(text);
}

void ShowAccuracyCheck(Frame& frame) {
  static QPointer<AccuracyDialog> open;
  if (!open) {
    open = new AccuracyDialog(frame, frame.frameWidget());
    open->setAttribute(Qt::WA_DeleteOnClose);
  }
  open->show();
  open->raise();
  open->activateWindow();
}
