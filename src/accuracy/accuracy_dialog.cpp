#include "accuracy/accuracy_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "accuracy/protocol_pdf.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "frame/search_hold.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/open_document.h"
#include "platform/sleep.h"
#include "platform/window_title.h"
#include "settings/settings_schema.h"
#include "verify/check_run.h"

namespace {

QString u(const std::string& text) { return QString::fromStdString(text); }

enum Column { kPercent, kLevel, kInput, kOut1, kOut2, kRef1, kRef2, kErr1, kErr2, kVerdict };
constexpr int kColumns = 10;

// The check's settings in the window's settings file.
using settings::kCheck;
static_assert(kCheck.points.min == verify::kMinPoints && kCheck.points.max == verify::kMaxPoints,
              "the stored number of points is one the check takes");

QString Name(const char* text) { return QString::fromUtf8(text); }

const QString kSection = Name(settings::kCheckSection);
const QString kEngineer = Name(kCheck.engineer.name);
const QString kPoints = Name(kCheck.points.name);
const QString kLimit = Name(kCheck.limit.name);
const QString kSettle = Name(kCheck.settleMs.name);
const QString kReads = Name(kCheck.reads.name);

QString VerdictText(verify::Verdict v) { return QString::fromUtf8(verify::VerdictWords(v)); }

// A typed number with "," or "." as the decimal mark; false when it is none.
bool TypedNumber(QString text, double* value) {
  text = text.trimmed();
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  *value = QLocale::c().toDouble(text, &ok);
  return ok && std::isfinite(*value);
}

// The device's mean and, beside it, how far its reads spread.
QString MeanAndSpread(const verify::Stats& stats, int decimals) {
  return u(verify::Number(stats.mean, decimals)) + QString::fromUtf8(" (Δ ") +
         u(verify::Number(stats.spread, decimals)) + QLatin1Char(')');
}

// The settling time in slices, the window repainted between them; input stays held.
void WaitRepainting(uint32_t ms) {
  while (ms > 0) {
    const uint32_t slice = std::min<uint32_t>(ms, 50);
    Sleep(slice);
    ms -= slice;
    SearchHold::ProcessEvents();
  }
}

QString MissingPoints(const verify::Protocol& p) {
  QString missing;
  for (const verify::Point& point : p.runs.back().points) {
    if (point.measured) continue;
    if (!missing.isEmpty()) missing += QStringLiteral(", ");
    missing += u(verify::Number(point.percent));
  }
  return missing;
}

// The port the link opens, as the protocol names it.
std::string LinkPort(const Connection& c) {
  return c.MainLink.portName ? c.MainLink.portName : c.LinkSettings.port;
}

}  // namespace

AccuracyDialog::AccuracyDialog(Frame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
  setObjectName("AccuracyDialog");
  setWindowTitle(QString::fromUtf8("проверка точности"));
  KeepTitleWhole(this);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  LEengineer = new QLineEdit(this);
  LEambient = new QLineEdit(this);
  LEambient->setPlaceholderText(QString::fromUtf8("температура, влажность"));
  SEpoints = new QSpinBox(this);
  SEpoints->setRange(verify::kMinPoints, verify::kMaxPoints);
  SEpoints->setValue(kCheck.points.Integer());
  SElimit = new QDoubleSpinBox(this);
  // The box's smallest step; a stored class below it is passed over.
  SElimit->setRange(0.05, kCheck.limit.max);
  SElimit->setSingleStep(0.05);
  SElimit->setValue(kCheck.limit.value);
  SElimit->setSuffix(" %");
  SEsettle = new QDoubleSpinBox(this);
  SEsettle->setRange(kCheck.settleMs.min / 1000, kCheck.settleMs.max / 1000);
  SEsettle->setDecimals(1);
  SEsettle->setSingleStep(0.5);
  SEsettle->setValue(kCheck.settleMs.value / 1000);
  SEsettle->setSuffix(QString::fromUtf8(" с"));
  SEreads = new QSpinBox(this);
  SEreads->setRange(static_cast<int>(kCheck.reads.min), static_cast<int>(kCheck.reads.max));
  SEreads->setValue(kCheck.reads.Integer());
  form->addRow(QString::fromUtf8("поверитель"), LEengineer);
  form->addRow(QString::fromUtf8("условия"), LEambient);
  form->addRow(QString::fromUtf8("точек"), SEpoints);
  form->addRow(QString::fromUtf8("класс точности"), SElimit);
  form->addRow(QString::fromUtf8("выдержка в точке"), SEsettle);
  form->addRow(QString::fromUtf8("отсчётов за выдержку"), SEreads);
  layout->addLayout(form);
  BreadSetup = new QPushButton(QString::fromUtf8("1. прочитать прибор и предложить точки"), this);
  layout->addWidget(BreadSetup);
  Lsetup = new QLabel(this);
  Lsetup->setWordWrap(true);
  layout->addWidget(Lsetup);
  TBpoints = new QTableWidget(0, kColumns, this);
  TBpoints->setHorizontalHeaderLabels(
      {QString::fromUtf8("%"), QString::fromUtf8("подайте на вход"), QString::fromUtf8("вход, %"),
       QString::fromUtf8("выход 1"), QString::fromUtf8("выход 2"), QString::fromUtf8("эталон 1"),
       QString::fromUtf8("эталон 2"), QString::fromUtf8("погр. 1, %"),
       QString::fromUtf8("погр. 2, %"), QString::fromUtf8("итог")});
  TBpoints->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TBpoints->setSelectionBehavior(QAbstractItemView::SelectRows);
  TBpoints->setSelectionMode(QAbstractItemView::SingleSelection);
  TBpoints->setToolTip(
      QString::fromUtf8("% точки и показания эталона можно исправить; Δ — разброс отсчётов"));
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
  layout->addWidget(new QLabel(QString::fromUtf8("прежние протоколы этого прибора:"), this));
  LWearlier = new QListWidget(this);
  LWearlier->setToolTip(QString::fromUtf8("двойной щелчок открывает протокол"));
  LWearlier->setMaximumHeight(90);
  layout->addWidget(LWearlier);
  resize(1000, 620);
  loadSettings();

  connect(BreadSetup, &QPushButton::clicked, this, &AccuracyDialog::BreadSetupClick);
  connect(Bmeasure, &QPushButton::clicked, this, &AccuracyDialog::BmeasureClick);
  connect(Bsave, &QPushButton::clicked, this, &AccuracyDialog::BsaveClick);
  connect(TBpoints, &QTableWidget::cellChanged, this, &AccuracyDialog::cellEdited);
  connect(SElimit, &QDoubleSpinBox::valueChanged, this, &AccuracyDialog::takeLimit);
  connect(LWearlier, &QListWidget::itemActivated, this, &AccuracyDialog::openEarlier);
}

void AccuracyDialog::loadSettings() {
  const IniFile* ini = frame_.settingsFile();
  if (!ini) return;
  LEengineer->setText(ini->ReadString(kSection, kEngineer, Name(kCheck.engineer.text)));
  // A value out of its range keeps the default rather than being clamped into it.
  const int points = ini->ReadInteger(kSection, kPoints, kCheck.points.Integer());
  if (kCheck.points.Takes(points)) SEpoints->setValue(points);
  double limit = 0;
  if (TypedNumber(ini->ReadString(kSection, kLimit, QString()), &limit) &&
      kCheck.limit.Takes(limit) && limit >= SElimit->minimum()) {
    SElimit->setValue(limit);
  }
  const int settle = ini->ReadInteger(kSection, kSettle, kCheck.settleMs.Integer());
  if (kCheck.settleMs.Takes(settle)) SEsettle->setValue(settle / 1000.0);
  const int reads = ini->ReadInteger(kSection, kReads, kCheck.reads.Integer());
  if (kCheck.reads.Takes(reads)) SEreads->setValue(reads);
}

void AccuracyDialog::saveSettings() {
  IniFile* ini = frame_.settingsFile();
  if (!ini) return;
  ini->WriteString(kSection, kEngineer, LEengineer->text());
  ini->WriteInteger(kSection, kPoints, SEpoints->value());
  ini->WriteString(kSection, kLimit, u(verify::Number(SElimit->value())));
  ini->WriteInteger(kSection, kSettle, static_cast<int>(std::lround(SEsettle->value() * 1000)));
  ini->WriteInteger(kSection, kReads, SEreads->value());
  // A box, as for the gateways: a line under the table would be overwritten by the result.
  QString error;
  if (!ini->UpdateFile(&error))
    ShowMessage(QStringLiteral("Не удаётся записать файл настроек: ") + error);
}

void AccuracyDialog::BreadSetupClick() {
  ready_ = false;
  Bmeasure->setEnabled(false);
  Bsave->setEnabled(false);
  filling_ = true;
  TBpoints->setRowCount(0);
  filling_ = false;
  Lverdict->clear();
  LWearlier->clear();
  saveSettings();
  verify::Protocol p;
  p.time = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
  p.limit = SElimit->value();
  p.settleMs = static_cast<int>(std::lround(SEsettle->value() * 1000));
  p.reads = SEreads->value();
  p.toolVersion = verify::ToolVersion();
  p.runs.push_back({});
  p.runs.back().time = p.time;
  if (frame_.connection().OpenLink() != 0) {
    Lsetup->setText(QString::fromUtf8("порт не открывается"));
    return;
  }
  // The record as the link is opened: what the user set in the link controls.
  p.address = frame_.connection().MainLink.address;
  p.port = LinkPort(frame_.connection());
  std::string error;
  const bool ok = verify::ReadSetup(frame_.connection().MainLink, &p, &error);
  frame_.ShowPacket();
  frame_.connection().CloseLink();
  if (!ok) {
    Lsetup->setText(QString::fromUtf8("проверка невозможна: ") + u(error));
    return;
  }
  for (double percent : verify::ProposedPoints(SEpoints->value())) {
    verify::Point point;
    point.percent = percent;
    verify::Evaluate(p.setup, p.judging(), &point);
    p.runs.back().points.push_back(point);
  }
  protocol_ = p;
  ready_ = true;
  Lsetup->setText(u(p.deviceName + " " + p.deviceVersion + ", адрес " + std::to_string(p.address) +
                    "; вход " + p.setup.input.text + ", выход 1 " + p.setup.output[0].text +
                    ", выход 2 " + p.setup.output[1].text));
  for (int out = 0; out < 2; ++out) {
    const QString unit = u(p.setup.output[out].unit);
    const QString n = QString::number(out + 1);
    TBpoints->horizontalHeaderItem(kOut1 + out)
        ->setText(QString::fromUtf8("выход ") + n + ", " + unit);
    TBpoints->horizontalHeaderItem(kRef1 + out)
        ->setText(QString::fromUtf8("эталон ") + n + ", " + unit);
  }
  filling_ = true;
  TBpoints->setRowCount(static_cast<int>(p.runs.back().points.size()));
  for (int row = 0; row < TBpoints->rowCount(); ++row) {
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      if (c != kPercent && c != kRef1 && c != kRef2) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      }
      TBpoints->setItem(row, c, item);
    }
    showRow(row);
  }
  filling_ = false;
  TBpoints->selectRow(0);
  Bmeasure->setEnabled(true);
  Bsave->setEnabled(true);
  showVerdict();
  listEarlier();
}

void AccuracyDialog::BmeasureClick() {
  const int row = TBpoints->currentRow();
  if (!ready_ || row < 0 || row >= static_cast<int>(protocol_.runs.back().points.size())) return;
  verify::Point& point = protocol_.runs.back().points[static_cast<size_t>(row)];
  if (frame_.connection().OpenLink() != 0) {
    Lverdict->setText(QString::fromUtf8("порт не открывается"));
    return;
  }
  // The protocol names the device it was started on; another one must not fill it.
  if (frame_.connection().MainLink.address != protocol_.address ||
      LinkPort(frame_.connection()) != protocol_.port) {
    frame_.connection().CloseLink();
    Lverdict->setText(QString::fromUtf8("связь сменилась: проверка начата с прибором %1 на %2; "
                                        "нажмите «1.», чтобы начать с новым")
                          .arg(protocol_.address)
                          .arg(u(protocol_.port)));
    return;
  }
  Lverdict->setText(
      QString::fromUtf8("измеряется точка %1 %…").arg(u(verify::Number(point.percent))));
  std::string error;
  bool ok = false;
  {
    SearchHold hold(frame_);
    ok = verify::MeasurePoint(frame_.connection().MainLink, protocol_, &point, &error,
                              WaitRepainting);
  }
  frame_.ShowPacket();
  frame_.connection().CloseLink();
  showRow(row);
  if (!ok) {
    protocol_.runs.back().stopped =
        "прибор не ответил в точке " + verify::Number(point.percent) + " %: " + error;
    Lverdict->setText(QString::fromUtf8("прибор не ответил: ") + u(error) +
                      QString::fromUtf8("; не измерены точки ") + MissingPoints(protocol_) +
                      QStringLiteral(" %"));
    return;
  }
  protocol_.runs.back().stopped.clear();
  if (row + 1 < TBpoints->rowCount()) TBpoints->selectRow(row + 1);
  showVerdict();
}

void AccuracyDialog::BsaveClick() {
  if (!ready_) return;
  saveSettings();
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
  listEarlier();
}

void AccuracyDialog::cellEdited(int row, int column) {
  if (filling_ || !ready_ || row < 0 ||
      row >= static_cast<int>(protocol_.runs.back().points.size()))
    return;
  if (column == kPercent) takePercent(row);
  if (column == kRef1 || column == kRef2) takeReference(row, column);
}

// Another level for a point: what was measured at the old one no longer belongs to it.
void AccuracyDialog::takePercent(int row) {
  verify::Point& point = protocol_.runs.back().points[static_cast<size_t>(row)];
  double percent = 0;
  if (!TypedNumber(TBpoints->item(row, kPercent)->text(), &percent) || percent < 0 ||
      percent > 100) {
    Lverdict->setText(QString::fromUtf8("точка задаётся в процентах диапазона, от 0 до 100"));
    showRow(row);
    return;
  }
  if (percent == point.percent) {
    showRow(row);
    return;
  }
  verify::Point fresh;
  fresh.percent = percent;
  verify::Evaluate(protocol_.setup, protocol_.judging(), &fresh);
  point = fresh;
  showRow(row);
  showVerdict();
}

void AccuracyDialog::takeReference(int row, int column) {
  verify::Point& point = protocol_.runs.back().points[static_cast<size_t>(row)];
  verify::Channel& ch = point.channel[column == kRef1 ? 1 : 2];
  double value = 0;
  ch.hasReference = TypedNumber(TBpoints->item(row, column)->text(), &value);
  ch.reference = ch.hasReference ? value : 0;
  verify::Evaluate(protocol_.setup, protocol_.judging(), &point);
  showRow(row);
  showVerdict();
}

void AccuracyDialog::takeLimit() {
  if (!ready_) return;
  protocol_.limit = SElimit->value();
  for (size_t i = 0; i < protocol_.runs.back().points.size(); ++i) {
    verify::Evaluate(protocol_.setup, protocol_.judging(), &protocol_.runs.back().points[i]);
    showRow(static_cast<int>(i));
  }
  showVerdict();
}

void AccuracyDialog::showRow(int row) {
  const verify::Point& p = protocol_.runs.back().points[static_cast<size_t>(row)];
  const bool was = filling_;
  filling_ = true;
  auto set = [&](int c, const QString& text) { TBpoints->item(row, c)->setText(text); };
  set(kPercent, u(verify::Number(p.percent)));
  set(kLevel, u(verify::LevelText(p.level, protocol_.setup.input.unit)));
  set(kInput, p.measured ? MeanAndSpread(p.channel[verify::kInput].device, 3) : QString());
  set(kOut1, p.measured ? MeanAndSpread(p.channel[1].device, 4) : QString());
  set(kOut2, p.measured ? MeanAndSpread(p.channel[2].device, 4) : QString());
  set(kRef1, p.channel[1].hasReference ? u(verify::Number(p.channel[1].reference)) : QString());
  set(kRef2, p.channel[2].hasReference ? u(verify::Number(p.channel[2].reference)) : QString());
  set(kErr1, p.measured ? u(verify::Number(p.channel[1].error, 3)) : QString());
  set(kErr2, p.measured ? u(verify::Number(p.channel[2].error, 3)) : QString());
  set(kVerdict, VerdictText(p.verdict));
  filling_ = was;
}

void AccuracyDialog::showVerdict() {
  const verify::Verdict v = protocol_.verdict();
  const QString text = v == verify::Verdict::Pass ? QString::fromUtf8("итог: соответствует классу")
                       : v == verify::Verdict::Fail
                           ? QString::fromUtf8("итог: не соответствует классу")
                           : QString::fromUtf8("итог: измерены не все точки (нет ") +
                                 MissingPoints(protocol_) + QStringLiteral(" %)");
  Lverdict->setText(text);
}

// The protocols in the folder whose device name and address are this check's, newest first;
// a double click opens one (its PDF when there is one).
void AccuracyDialog::listEarlier() {
  LWearlier->clear();
  const QDir dir(u(verify::ProtocolDirectory()));
  struct Entry {
    QString time;
    QString text;
    QString path;
  };
  std::vector<Entry> entries;
  for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
    QFile file(dir.filePath(name));
    if (file.size() > (1 << 20) || !file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject device = o.value(QStringLiteral("device")).toObject();
    if (o.value(QStringLiteral("kind")).toString() != QStringLiteral("r740tm-accuracy-protocol") ||
        device.value(QStringLiteral("name")).toString() != u(protocol_.deviceName) ||
        device.value(QStringLiteral("address")).toInt(-1) != protocol_.address) {
      continue;
    }
    const QString verdict = o.value(QStringLiteral("verdict")).toString();
    const QString shown = verdict == QStringLiteral("pass")   ? VerdictText(verify::Verdict::Pass)
                          : verdict == QStringLiteral("fail") ? VerdictText(verify::Verdict::Fail)
                                                              : QString::fromUtf8("не все точки");
    Entry e;
    e.time = o.value(QStringLiteral("time")).toString();
    e.text = ShownProtocolTime(e.time) + QStringLiteral("  ") + shown;
    const QString engineer = o.value(QStringLiteral("engineer")).toString();
    if (!engineer.isEmpty()) e.text += QStringLiteral("  (") + engineer + QLatin1Char(')');
    const QString pdf = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".pdf"));
    e.path = QFileInfo::exists(pdf) ? pdf : dir.filePath(name);
    entries.push_back(e);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.time > b.time; });
  for (const Entry& e : entries) {
    auto* item = new QListWidgetItem(e.text, LWearlier);
    item->setData(Qt::UserRole, e.path);
    item->setToolTip(e.path);
  }
}

void AccuracyDialog::openEarlier(QListWidgetItem* item) {
  const QString path = item->data(Qt::UserRole).toString();
  // The opener may answer after the window has gone.
  QPointer<AccuracyDialog> self(this);
  OpenDocument(path, [self, path] {
    if (self) {
      self->Lverdict->setText(QString::fromUtf8("нет программы для просмотра протокола: ") + path);
    }
  });
}

void ShowAccuracyCheck(Frame& frame) {
  static QPointer<AccuracyDialog> open;
  if (!open) open = new AccuracyDialog(frame, frame.frameWidget());
  open->show();
  open->raise();
  open->activateWindow();
}
