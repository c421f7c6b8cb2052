/*
 * The accuracy-check window. It reads the linked device's ranges and proposes test points. It
 * measures the selected point over the link and lets the user correct a point's level or type in
 * reference readings. It judges each point and writes a numbered protocol as JSON and CSV, plus
 * PDF when one can be made. BreadSetupClick must come first: it builds protocol_ and sets ready_,
 * and until then the measure and save buttons stay disabled. BmeasureClick fills points,
 * cellEdited and rejudge re-evaluate them, and BsaveClick writes the protocol. An as-found run
 * kept in the hasAsFound_ members outlives StartNew, so a later as-left check of the same unit can
 * carry it into its protocol. The settings and the reference register both live in the frame's
 * settings file.
 */
#include "accuracy/accuracy_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "accuracy/protocol_pdf.h"
#include "accuracy/references_dialog.h"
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

// Turns the verify layer's std::string text into a QString for the widgets.
QString u(const std::string& text) { return QString::fromStdString(text); }

// Column indexes of TBpoints. Their order must match the header labels set in the constructor, and
// kColumns must equal their count.
enum Column { kPercent, kLevel, kInput, kOut1, kOut2, kRef1, kRef2, kErr1, kErr2, kVerdict };
constexpr int kColumns = 10;

// The check's settings in the window's settings file.
using settings::kCheck;
// Ties the stored point count to the check's limits, so a count that the schema's Takes accepts is
// also one SEpoints and verify accept.
static_assert(kCheck.points.min == verify::kMinPoints && kCheck.points.max == verify::kMaxPoints,
              "the stored number of points is one the check takes");

QString Name(const char* text) { return QString::fromUtf8(text); }

// Section and key names shared by loadSettings, saveSettings and fillReferences, so what one
// writes the others read back.
const QString kSection = Name(settings::kCheckSection);
const QString kEngineer = Name(kCheck.engineer.name);
const QString kPoints = Name(kCheck.points.name);
const QString kLimit = Name(kCheck.limit.name);
const QString kSettle = Name(kCheck.settleMs.name);
const QString kReads = Name(kCheck.reads.name);
const QString kTolerance = Name(kCheck.levelTolerance.name);
const QString kRule = Name(kCheck.rule.name);
const QString kInterval = Name(kCheck.intervalMonths.name);
const QString kApprover = Name(kCheck.approver.name);
const QString kSource = Name(kCheck.source.name);
const QString kMeter = Name(kCheck.meter.name);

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

// The percents of the run's unmeasured points, joined with ", ". It is empty when none is missing,
// and showVerdict and BmeasureClick put it into their messages.
QString MissingPoints(const verify::Run& run) {
  QString missing;
  for (double percent : run.missing()) {
    if (!missing.isEmpty()) missing += QStringLiteral(", ");
    missing += u(verify::Number(percent));
  }
  return missing;
}

// Local time in one fixed text form, used as the protocol's time and as "today" when checking a
// reference's validity.
QString Now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); }

// "12,345": the window's figures with the decimal comma, as the protocol prints them.
QString Comma(const std::string& number) {
  return u(number).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Only the range texts of the input and both outputs are compared. A carried as-found run must
// have been measured on the same ranges.
bool SameRanges(const verify::Setup& a, const verify::Setup& b) {
  return a.input.text == b.input.text && a.output[0].text == b.output[0].text &&
         a.output[1].text == b.output[1].text;
}

// "А123 " as typed: the serial number without the spaces around it.
std::string Typed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

// The port the link opens, as the protocol names it.
std::string LinkPort(const Connection& c) {
  // The open link's own port name when it has one, else the configured port. BmeasureClick
  // compares this with protocol_.port, so both must be taken the same way.
  return c.MainLink.portName ? c.MainLink.portName : c.LinkSettings.port;
}

}  // namespace

// Builds the device, reference and check forms side by side, with the point table, buttons,
// verdict and history list below. Signals are connected only after loadSettings and
// fillReferences, so the loaded values don't fire rejudge or showReferences.
AccuracyDialog::AccuracyDialog(Frame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
  setObjectName("AccuracyDialog");
  setWindowTitle(QString::fromUtf8("проверка точности"));
  KeepTitleWhole(this);
  auto* layout = new QVBoxLayout(this);
  auto* forms = new QHBoxLayout;
  auto* unit = new QFormLayout;
  auto* refs = new QFormLayout;
  auto* check = new QFormLayout;
  LEserial = new QLineEdit(this);
  LEserial->setPlaceholderText(QString::fromUtf8("с шильдика прибора"));
  LEtag = new QLineEdit(this);
  LEtag->setPlaceholderText(QString::fromUtf8("необязательно"));
  LEengineer = new QLineEdit(this);
  LEapprover = new QLineEdit(this);
  LEambient = new QLineEdit(this);
  LEambient->setPlaceholderText(QString::fromUtf8("температура, влажность"));
  CBstage = new QComboBox(this);
  CBstage->addItems({QString::fromUtf8("до настройки"), QString::fromUtf8("после настройки")});
  // Index 0 is the as-found stage and index 1 the as-left stage (see BreadSetupClick). The default
  // is after adjustment.
  CBstage->setCurrentIndex(1);
  unit->addRow(QString::fromUtf8("заводской номер"), LEserial);
  unit->addRow(QString::fromUtf8("позиция"), LEtag);
  unit->addRow(QString::fromUtf8("поверитель"), LEengineer);
  unit->addRow(QString::fromUtf8("утвердил"), LEapprover);
  unit->addRow(QString::fromUtf8("условия"), LEambient);
  unit->addRow(QString::fromUtf8("проверка"), CBstage);
  CBsource = new QComboBox(this);
  CBmeter = new QComboBox(this);
  Breferences = new QPushButton(QString::fromUtf8("список эталонов…"), this);
  Lreferences = new QLabel(this);
  Lreferences->setWordWrap(true);
  Lreferences->setMinimumWidth(260);
  refs->addRow(QString::fromUtf8("источник сигнала"), CBsource);
  refs->addRow(QString::fromUtf8("измеритель выходов"), CBmeter);
  refs->addRow(QString(), Breferences);
  refs->addRow(Lreferences);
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
  SEtolerance = new QDoubleSpinBox(this);
  // Minimum 0.1; loadSettings ignores a stored tolerance below it rather than letting setValue
  // clamp it.
  SEtolerance->setRange(0.1, kCheck.levelTolerance.max);
  SEtolerance->setSingleStep(0.5);
  SEtolerance->setValue(kCheck.levelTolerance.value);
  SEtolerance->setSuffix(QString::fromUtf8(" % диапазона"));
  CBrule = new QComboBox(this);
  // Index 0 is Rule::Simple and index 1 Rule::GuardBand. BreadSetupClick, rejudge and the stored
  // kRule all rely on this order.
  CBrule->addItems({QString::fromUtf8(verify::RuleWords(verify::Rule::Simple)),
                    QString::fromUtf8(verify::RuleWords(verify::Rule::GuardBand))});
  CBrule->setToolTip(
      QString::fromUtf8("с защитной полосой: результат ближе к пределу, чем неопределённость, — "
                        "«не определено»"));
  SEinterval = new QSpinBox(this);
  SEinterval->setRange(static_cast<int>(kCheck.intervalMonths.min),
                       static_cast<int>(kCheck.intervalMonths.max));
  SEinterval->setValue(kCheck.intervalMonths.Integer());
  SEinterval->setSuffix(QString::fromUtf8(" мес."));
  check->addRow(QString::fromUtf8("точек"), SEpoints);
  check->addRow(QString::fromUtf8("класс точности"), SElimit);
  check->addRow(QString::fromUtf8("выдержка в точке"), SEsettle);
  check->addRow(QString::fromUtf8("отсчётов за выдержку"), SEreads);
  check->addRow(QString::fromUtf8("допуск уровня"), SEtolerance);
  check->addRow(QString::fromUtf8("правило решения"), CBrule);
  check->addRow(QString::fromUtf8("следующая через"), SEinterval);
  forms->addLayout(unit, 3);
  forms->addLayout(refs, 3);
  forms->addLayout(check, 2);
  layout->addLayout(forms);
  BreadSetup = new QPushButton(QString::fromUtf8("1. прочитать прибор и предложить точки"), this);
  layout->addWidget(BreadSetup);
  Lsetup = new QLabel(this);
  Lsetup->setWordWrap(true);
  layout->addWidget(Lsetup);
  // The table starts empty; BreadSetupClick creates one row per proposed point.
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
  // Both stay disabled until a setup has been read and ready_ is set.
  Bmeasure->setEnabled(false);
  Bsave->setEnabled(false);
  buttons->addWidget(Bmeasure);
  buttons->addWidget(Bsave);
  layout->addLayout(buttons);
  Lverdict = new QLabel(this);
  Lverdict->setWordWrap(true);
  Lverdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(Lverdict);
  layout->addWidget(
      new QLabel(QString::fromUtf8("прежние протоколы прибора с этим заводским номером:"), this));
  LWearlier = new QListWidget(this);
  LWearlier->setToolTip(QString::fromUtf8("двойной щелчок открывает протокол"));
  LWearlier->setMaximumHeight(90);
  layout->addWidget(LWearlier);
  resize(1100, 700);
  loadSettings();
  fillReferences();

  connect(BreadSetup, &QPushButton::clicked, this, &AccuracyDialog::BreadSetupClick);
  connect(Bmeasure, &QPushButton::clicked, this, &AccuracyDialog::BmeasureClick);
  connect(Bsave, &QPushButton::clicked, this, &AccuracyDialog::BsaveClick);
  connect(Breferences, &QPushButton::clicked, this, &AccuracyDialog::BreferencesClick);
  // cellChanged also fires when the code itself sets text; cellEdited drops those through
  // filling_.
  connect(TBpoints, &QTableWidget::cellChanged, this, &AccuracyDialog::cellEdited);
  connect(SElimit, &QDoubleSpinBox::valueChanged, this, &AccuracyDialog::rejudge);
  connect(SEtolerance, &QDoubleSpinBox::valueChanged, this, &AccuracyDialog::rejudge);
  connect(CBrule, &QComboBox::currentIndexChanged, this, &AccuracyDialog::rejudge);
  connect(CBsource, &QComboBox::currentIndexChanged, this, &AccuracyDialog::showReferences);
  connect(CBmeter, &QComboBox::currentIndexChanged, this, &AccuracyDialog::showReferences);
  // The earlier-protocol list follows each change of the serial number, including one set by
  // ShowAccuracyCheck.
  connect(LEserial, &QLineEdit::textChanged, this, &AccuracyDialog::listEarlier);
  connect(LWearlier, &QListWidget::itemActivated, this, &AccuracyDialog::openEarlier);
  StartNew();
}

// Without a settings file the widgets keep the schema defaults set in the constructor. A stored
// value outside its range is ignored. The limit and tolerance are stored as text, so they are
// parsed with TypedNumber and must also reach the box's minimum.
void AccuracyDialog::loadSettings() {
  const IniFile* ini = frame_.settingsFile();
  if (!ini) return;
  LEengineer->setText(ini->ReadString(kSection, kEngineer, Name(kCheck.engineer.text)));
  LEapprover->setText(ini->ReadString(kSection, kApprover, Name(kCheck.approver.text)));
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
  double tolerance = 0;
  if (TypedNumber(ini->ReadString(kSection, kTolerance, QString()), &tolerance) &&
      kCheck.levelTolerance.Takes(tolerance) && tolerance >= SEtolerance->minimum()) {
    SEtolerance->setValue(tolerance);
  }
  const int rule = ini->ReadInteger(kSection, kRule, kCheck.rule.Integer());
  // The stored index maps straight onto CBrule's entries (0 simple, 1 guard band).
  if (kCheck.rule.Takes(rule)) CBrule->setCurrentIndex(rule);
  const int interval = ini->ReadInteger(kSection, kInterval, kCheck.intervalMonths.Integer());
  if (kCheck.intervalMonths.Takes(interval)) SEinterval->setValue(interval);
}

// Persists every control, including the picked references' serials, so the next window starts from
// them. A failed file write only shows a message; the caller carries on.
void AccuracyDialog::saveSettings() {
  IniFile* ini = frame_.settingsFile();
  if (!ini) return;
  ini->WriteString(kSection, kEngineer, LEengineer->text());
  ini->WriteString(kSection, kApprover, LEapprover->text());
  ini->WriteInteger(kSection, kPoints, SEpoints->value());
  ini->WriteString(kSection, kLimit, u(verify::Number(SElimit->value())));
  // Seconds back to whole milliseconds: 2.5 s is stored as 2500.
  ini->WriteInteger(kSection, kSettle, static_cast<int>(std::lround(SEsettle->value() * 1000)));
  ini->WriteInteger(kSection, kReads, SEreads->value());
  ini->WriteString(kSection, kTolerance, u(verify::Number(SEtolerance->value())));
  ini->WriteInteger(kSection, kRule, CBrule->currentIndex());
  ini->WriteInteger(kSection, kInterval, SEinterval->value());
  // The picked entry's data is the reference serial, which is empty for the "none" entry.
  ini->WriteString(kSection, kSource, CBsource->currentData().toString());
  ini->WriteString(kSection, kMeter, CBmeter->currentData().toString());
  // A box, as for the gateways: a line under the table would be overwritten by the result.
  QString error;
  if (!ini->UpdateFile(&error))
    ShowMessage(QStringLiteral("Не удаётся записать файл настроек: ") + error);
}

// The register from the settings file into the two boxes; the entries picked last are
// picked again.
void AccuracyDialog::fillReferences() {
  const IniFile* ini = frame_.settingsFile();
  references_.clear();
  QString source, meter;
  if (ini) {
    // The lookup returns a pointer to one function-static string that every call overwrites.
    // LoadReferences must use each value before asking for the next, and a missing key yields
    // nullptr.
    references_ = verify::LoadReferences(
        [ini](const std::string& section, const std::string& key) -> const std::string* {
          static std::string value;
          const QString s = u(section), k = u(key);
          if (!ini->ValueExists(s, k)) return nullptr;
          value = ini->ReadString(s, k, QString()).toStdString();
          return &value;
        });
    source = ini->ReadString(kSection, kSource, QString());
    meter = ini->ReadString(kSection, kMeter, QString());
  }
  // On a refill (the boxes already have entries) the current choice is kept; on the first fill,
  // the serials saved in the settings are used.
  const QString picked[2] = {CBsource->count() ? CBsource->currentData().toString() : source,
                             CBmeter->count() ? CBmeter->currentData().toString() : meter};
  QComboBox* boxes[2] = {CBsource, CBmeter};
  const QString none[2] = {QString::fromUtf8("нет (без эталонного источника)"),
                           QString::fromUtf8("нет (без эталонного измерителя)")};
  for (int b = 0; b < 2; ++b) {
    // Without the blocker, every clear and addItem would run showReferences. It runs once at the
    // end instead.
    QSignalBlocker quiet(boxes[b]);
    boxes[b]->clear();
    // Entry 0 carries empty data, which picked() turns into no reference.
    boxes[b]->addItem(none[b], QString());
    for (const verify::Reference& r : references_) {
      boxes[b]->addItem(u(r.type + " № " + r.serial + ", до " + verify::DateWords(r.validUntil)),
                        u(r.serial));
    }
    // A serial no longer in the register falls back to entry 0, "none".
    const int at = boxes[b]->findData(picked[b]);
    boxes[b]->setCurrentIndex(at < 0 ? 0 : at);
  }
  showReferences();
}

const verify::Reference* AccuracyDialog::picked(const QComboBox* box) const {
  const QString serial = box->currentData().toString();
  // The "none" entry, with empty data, gives nullptr without a lookup.
  return serial.isEmpty() ? nullptr : verify::FindReference(references_, serial.toStdString());
}

// What the references picked make of the check, before it runs.
void AccuracyDialog::showReferences() {
  // The same time text as a protocol's, used as the date the references must still be valid on.
  const std::string today = Now().toStdString();
  QStringList notes;
  for (const QComboBox* box : {CBsource, CBmeter}) {
    std::string reason;
    const verify::Reference* ref = picked(box);
    // Only a picked reference is checked. An invalid one doesn't stop the list from showing; it
    // stops BreadSetupClick later.
    if (ref && !verify::ReferenceValid(*ref, today, &reason))
      notes << u(reason) + QString::fromUtf8(": с ним проверка не начнётся");
  }
  // Either role left at "none" makes the result a self-check, and the note says so before the
  // check runs.
  if (!picked(CBsource) || !picked(CBmeter)) {
    notes << QString::fromUtf8(
        "без эталонного источника и измерителя результат — "
        "самоконтроль прибора, без заключения о соответствии");
  }
  Lreferences->setText(notes.join(QLatin1Char('\n')));
}

// No reference means the check goes on without one. Otherwise UseReference decides whether the
// reference fits the role and units, and its reason is handed back on refusal.
bool AccuracyDialog::use(const verify::Reference* ref, const char* role,
                         const std::vector<std::string>& units, verify::Protocol* p,
                         QString* reason) const {
  if (!ref) return true;
  std::string why;
  if (verify::UseReference(*ref, role, units, p, &why)) return true;
  *reason = u(why);
  return false;
}

void AccuracyDialog::BreferencesClick() {
  // Opened without blocking and deleted on close. Only an accepted edit reaches the settings file.
  auto* editor = new ReferencesDialog(references_, this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  connect(editor, &QDialog::accepted, this, [this, editor] {
    IniFile* ini = frame_.settingsFile();
    // Without a settings file an accepted edit is dropped, because there is nowhere to store the
    // register.
    if (!ini) return;
    verify::SaveReferences(editor->list(), [ini](const std::string& section, const std::string& key,
                                                 const std::string& value) {
      ini->WriteString(u(section), u(key), u(value));
    });
    QString error;
    if (!ini->UpdateFile(&error))
      ShowMessage(QStringLiteral("Не удаётся записать файл настроек: ") + error);
    // Reloads the register and keeps the current picks where their serials still exist.
    fillReferences();
  });
  editor->open();
}

// Resets everything about the current check but keeps the as-found members, so an as-left check
// started afterwards can still carry that run.
void AccuracyDialog::StartNew() {
  ready_ = false;
  saved_ = false;
  protocol_ = verify::Protocol();
  Bmeasure->setEnabled(false);
  Bsave->setEnabled(false);
  // The guard is set while the rows go, so no cellChanged from the clearing reaches cellEdited.
  filling_ = true;
  TBpoints->setRowCount(0);
  filling_ = false;
  Lverdict->clear();
  // Tells the user that a kept as-found run is waiting for the as-left check of that serial.
  Lsetup->setText(hasAsFound_ ? u("проверка до настройки прибора № " + asFoundSerial_ + " от " +
                                  asFound_.time +
                                  " войдёт в протокол проверки после настройки этого прибора")
                              : QString());
  listEarlier();
}

// Order: reset, persist the settings, take the check's parameters from the controls, vet the
// references, open the link, read the device's setup, close the link, vet the references again
// against the units just read, carry the as-found run if it belongs, then propose and evaluate the
// points and fill the table.
void AccuracyDialog::BreadSetupClick() {
  StartNew();
  saveSettings();
  verify::Protocol p;
  p.time = Now().toStdString();
  p.limit = SElimit->value();
  p.levelTolerance = SEtolerance->value();
  p.rule = CBrule->currentIndex() == 1 ? verify::Rule::GuardBand : verify::Rule::Simple;
  p.intervalMonths = SEinterval->value();
  p.settleMs = static_cast<int>(std::lround(SEsettle->value() * 1000));
  p.reads = SEreads->value();
  p.toolVersion = verify::ToolVersion();
  p.serial = Typed(LEserial);
  // An expired reference is refused before any exchange.
  QString reason;
  if (!use(picked(CBsource), "source", {}, &p, &reason) ||
      !use(picked(CBmeter), "meter", {}, &p, &reason)) {
    Lsetup->setText(QString::fromUtf8("проверка не начата: ") + reason);
    return;
  }
  if (frame_.connection().OpenLink() != 0) {
    Lsetup->setText(QString::fromUtf8("порт не открывается"));
    return;
  }
  // The record as the link is opened: what the user set in the link controls.
  p.address = frame_.connection().MainLink.address;
  p.port = LinkPort(frame_.connection());
  std::string error;
  const bool ok = verify::ReadSetup(frame_.connection().MainLink, &p, &error);
  // Shows the exchange in the frame before the link is closed, whether the read succeeded or not.
  frame_.ShowPacket();
  frame_.connection().CloseLink();
  if (!ok) {
    Lsetup->setText(QString::fromUtf8("проверка невозможна: ") + u(error));
    return;
  }
  // Now the ranges are known: the source is checked against the input unit, and the meter against
  // both output units.
  if (!use(picked(CBsource), "source", {p.setup.input.unit}, &p, &reason) ||
      !use(picked(CBmeter), "meter", {p.setup.output[0].unit, p.setup.output[1].unit}, &p,
           &reason)) {
    Lsetup->setText(QString::fromUtf8("проверка не начата: ") + reason);
    return;
  }
  const verify::Stage stage =
      CBstage->currentIndex() == 0 ? verify::Stage::AsFound : verify::Stage::AsLeft;
  QString carried;
  // The as-found run of this unit, measured here, is the protocol's first table.
  if (stage == verify::Stage::AsLeft && hasAsFound_ && !p.serial.empty() &&
      asFoundSerial_ == p.serial && SameRanges(asFoundSetup_, p.setup)) {
    // Adds the as-found run's references unless one with the same role, serial and unit is already
    // listed, so each appears once.
    for (const verify::ReferenceUse& r : asFoundReferences_) {
      bool listed = false;
      for (const verify::ReferenceUse& q : p.references) {
        listed = listed || (q.role == r.role && q.serial == r.serial && q.unit == r.unit);
      }
      if (!listed) p.references.push_back(r);
    }
    p.runs.push_back(asFound_);
    carried = u("; в протокол войдёт и проверка до настройки от " + asFound_.time);
  }
  // The new run is appended after any carried run.
  p.runs.push_back({});
  p.runs.back().stage = stage;
  p.runs.back().time = p.time;
  // The judging is taken once from the limit, tolerance and rule. Evaluate on an unmeasured point
  // fills in what the table shows before measuring, such as the level to apply.
  const verify::Judging judging = p.judging();
  for (double percent : verify::ProposedPoints(SEpoints->value())) {
    verify::Point point;
    point.percent = percent;
    verify::Evaluate(p.setup, judging, &point);
    p.runs.back().points.push_back(point);
  }
  protocol_ = p;
  ready_ = true;
  Lsetup->setText(u(p.deviceName + " " + p.deviceVersion + ", адрес " + std::to_string(p.address) +
                    "; вход " + p.setup.input.text + ", выход 1 " + p.setup.output[0].text +
                    ", выход 2 " + p.setup.output[1].text + "; " + verify::StageWords(stage)) +
                  carried);
  // The output and reference headers get the output units just read.
  for (int out = 0; out < 2; ++out) {
    const QString unit = u(p.setup.output[out].unit);
    const QString n = QString::number(out + 1);
    TBpoints->horizontalHeaderItem(kOut1 + out)
        ->setText(QString::fromUtf8("выход ") + n + ", " + unit);
    TBpoints->horizontalHeaderItem(kRef1 + out)
        ->setText(QString::fromUtf8("эталон ") + n + ", " + unit);
  }
  // Guarded so that creating items and filling rows doesn't reach cellEdited.
  filling_ = true;
  TBpoints->setRowCount(static_cast<int>(run().points.size()));
  for (int row = 0; row < TBpoints->rowCount(); ++row) {
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      // Only the point's percent and the two reference readings can be edited; everything else is
      // computed.
      if (c != kPercent && c != kRef1 && c != kRef2) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      }
      TBpoints->setItem(row, c, item);
    }
    showRow(row);
  }
  filling_ = false;
  // Selects the first point, so "2." measures it first.
  TBpoints->selectRow(0);
  Bmeasure->setEnabled(true);
  Bsave->setEnabled(true);
  showVerdict();
  listEarlier();
}

// Measures the selected row's point. Without a setup or a selected row it does nothing.
void AccuracyDialog::BmeasureClick() {
  const int row = TBpoints->currentRow();
  if (!ready_ || row < 0 || row >= static_cast<int>(run().points.size())) return;
  verify::Point& point = run().points[static_cast<size_t>(row)];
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
    // The hold ends before ShowPacket and CloseLink.
    SearchHold hold(frame_);
    ok = verify::MeasurePoint(frame_.connection().MainLink, protocol_, &point, &error,
                              WaitRepainting);
  }
  frame_.ShowPacket();
  frame_.connection().CloseLink();
  showRow(row);
  // Any measurement, even a failed one, makes the protocol unsaved again.
  saved_ = false;
  Bsave->setEnabled(true);
  // Only a successful as-found measurement updates the kept copy, together with the serial, ranges
  // and references it needs for matching.
  if (ok && run().stage == verify::Stage::AsFound) {
    // Kept for the as-left check of the same unit, should the window be closed meanwhile.
    hasAsFound_ = true;
    asFound_ = run();
    asFoundSerial_ = protocol_.serial;
    asFoundSetup_ = protocol_.setup;
    asFoundReferences_ = protocol_.references;
  }
  if (!ok) {
    // The failure is recorded in the run, and the message lists the points still unmeasured. The
    // selection stays on the failed row for a retry.
    run().stopped = "прибор не ответил в точке " + verify::Number(point.percent) + " %: " + error;
    Lverdict->setText(QString::fromUtf8("прибор не ответил: ") + u(error) +
                      QString::fromUtf8("; не измерены точки ") + MissingPoints(run()) +
                      QStringLiteral(" %"));
    return;
  }
  run().stopped.clear();
  // Moves to the next point; after the last row the selection stays put.
  if (row + 1 < TBpoints->rowCount()) TBpoints->selectRow(row + 1);
  showVerdict();
}

// Refuses without a serial number or without any measured point. It also refuses when an as-found
// run is carried but the serial typed now differs from the one it was measured with.
void AccuracyDialog::BsaveClick() {
  if (!ready_ || saved_) return;
  const QString refused = QString::fromUtf8("протокол не записан: ");
  const std::string serial = Typed(LEserial);
  if (serial.empty()) {
    Lverdict->setText(refused + QString::fromUtf8("не указан заводской номер прибора"));
    LEserial->setFocus();
    return;
  }
  if (!run().anyMeasured()) {
    Lverdict->setText(refused + QString::fromUtf8("не измерена ни одна точка"));
    return;
  }
  // More than one run means an as-found run was carried; the serial field may have been edited
  // since the setup was read.
  if (protocol_.runs.size() > 1 && asFoundSerial_ != serial) {
    Lverdict->setText(refused + u("проверка до настройки была с прибором № " + asFoundSerial_ +
                                  "; нажмите «1.», чтобы начать заново"));
    return;
  }
  saveSettings();
  verify::Protocol& p = protocol_;
  // The operator fields are taken as they stand at saving, and the protocol's time becomes the
  // saving time.
  p.serial = serial;
  p.tag = Typed(LEtag);
  p.engineer = LEengineer->text().toStdString();
  p.approver = LEapprover->text().toStdString();
  p.ambient = LEambient->text().toStdString();
  p.time = Now().toStdString();
  const std::string dir = verify::ProtocolDirectory();
  std::string error;
  if (!verify::DirectoryWritable(dir, &error)) {
    Lverdict->setText(refused + QString::fromUtf8("каталог не доступен для записи: ") + u(error));
    return;
  }
  // The number is the installation's: taken once, never given again.
  p.number = verify::TakeNumber(dir, QDate::currentDate().year(), &error);
  // An empty number means none was issued, and nothing is written.
  if (p.number.empty()) {
    Lverdict->setText(refused + QString::fromUtf8("номер не получен: ") + u(error));
    return;
  }
  // The next due date is counted from the saving time by the chosen interval in months.
  p.nextDue = verify::NextDue(p.time, p.intervalMonths);
  p.method = verify::MethodText(p);
  std::vector<verify::SavedFile> files = {{"json", verify::JsonText(p)},
                                          {"csv", verify::CsvText(p)}};
  QByteArray pdf;
  QString pdfError;
  // The PDF is rendered from the JSON text. When rendering fails the protocol is saved without it,
  // and pdfError is not shown.
  if (ProtocolPdf(QByteArray::fromStdString(files[0].content), &pdf, &pdfError))
    files.push_back({"pdf", pdf.toStdString()});
  const std::vector<std::string> written = verify::SaveProtocol(dir, p, files, &error);
  // An empty list of written paths means the save failed; saved_ stays false, so the user can try
  // again.
  if (written.empty()) {
    Lverdict->setText(refused + u(error));
    return;
  }
  saved_ = true;
  Bsave->setEnabled(false);
  // The as-found run is in its protocol now; a later as-left check begins on its own.
  if (p.runs.size() > 1) hasAsFound_ = false;
  QString text = u("протокол № " + p.number + " записан:");
  for (const std::string& path : written) text += "\n" + u(path);
  Lverdict->setText(text);
  listEarlier();
  // Tells listeners which serial got which protocol number.
  emit protocolSaved(u(p.serial), u(p.number));
}

void AccuracyDialog::cellEdited(int row, int column) {
  // Drops changes made by the code itself (filling_), changes before a setup, and rows outside the
  // run's points.
  if (filling_ || !ready_ || row < 0 || row >= static_cast<int>(run().points.size())) return;
  if (column == kPercent) takePercent(row);
  if (column == kRef1 || column == kRef2) takeReference(row, column);
}

// Another level for a point: what was measured at the old one no longer belongs to it.
void AccuracyDialog::takePercent(int row) {
  verify::Point& point = run().points[static_cast<size_t>(row)];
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
  // A fresh point discards the old readings and references and keeps only the new percent,
  // evaluated anew.
  verify::Point fresh;
  fresh.percent = percent;
  verify::Evaluate(protocol_.setup, protocol_.judging(), &fresh);
  point = fresh;
  saved_ = false;
  Bsave->setEnabled(true);
  showRow(row);
  showVerdict();
}

// kRef1 edits channel 1 and kRef2 channel 2, the two outputs. Text that doesn't parse, empty text
// included, clears the reference and sets its value to 0.
void AccuracyDialog::takeReference(int row, int column) {
  verify::Point& point = run().points[static_cast<size_t>(row)];
  verify::Channel& ch = point.channel[column == kRef1 ? 1 : 2];
  double value = 0;
  ch.hasReference = TypedNumber(TBpoints->item(row, column)->text(), &value);
  ch.reference = ch.hasReference ? value : 0;
  verify::Evaluate(protocol_.setup, protocol_.judging(), &point);
  // Corrections to an as-found run also update the kept copy, so a later as-left protocol carries
  // them.
  if (run().stage == verify::Stage::AsFound && hasAsFound_) asFound_ = run();
  saved_ = false;
  Bsave->setEnabled(true);
  showRow(row);
  showVerdict();
}

// The class, the rule or the tolerance changed: every point is judged again.
void AccuracyDialog::rejudge() {
  if (!ready_) return;
  protocol_.limit = SElimit->value();
  protocol_.levelTolerance = SEtolerance->value();
  protocol_.rule = CBrule->currentIndex() == 1 ? verify::Rule::GuardBand : verify::Rule::Simple;
  const verify::Judging judging = protocol_.judging();
  for (verify::Run& r : protocol_.runs) {
    for (verify::Point& point : r.points) verify::Evaluate(protocol_.setup, judging, &point);
  }
  for (int row = 0; row < TBpoints->rowCount(); ++row) showRow(row);
  saved_ = false;
  Bsave->setEnabled(true);
  showVerdict();
}

// Writes one point into its row. The previous filling_ value is restored rather than cleared, so a
// call made inside BreadSetupClick's fill keeps the guard on.
void AccuracyDialog::showRow(int row) {
  const verify::Point& p = run().points[static_cast<size_t>(row)];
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

// Several verdicts share one text: Fail and Unstable both show as not matching the class, and
// NoReference and SelfCheck both as a self-check.
void AccuracyDialog::showVerdict() {
  const verify::Run& r = run();
  const QString missing = MissingPoints(r);
  QString text;
  switch (r.verdict()) {
    case verify::Verdict::Pass:
      text = QString::fromUtf8("итог: соответствует классу");
      break;
    case verify::Verdict::Fail:
    case verify::Verdict::Unstable:
      text = QString::fromUtf8("итог: не соответствует классу");
      break;
    case verify::Verdict::Undetermined:
      text = QString::fromUtf8(
          "итог: соответствие не определено: погрешность в пределах неопределённости от класса");
      break;
    case verify::Verdict::NotApplied:
      text = QString::fromUtf8("итог: уровень подан не во всех точках — повторите их");
      break;
    case verify::Verdict::NoReference:
    case verify::Verdict::SelfCheck:
      text = QString::fromUtf8("итог: самоконтроль прибора, без заключения о соответствии");
      break;
    case verify::Verdict::Missing:
      text =
          QString::fromUtf8("итог: измерены не все точки (нет ") + missing + QStringLiteral(" %)");
      break;
  }
  Lverdict->setText(text);
}

// The protocols of the unit with the serial number typed, newest first, with the largest
// error of each; a double click opens one (its PDF when there is one).
void AccuracyDialog::listEarlier() {
  LWearlier->clear();
  const std::string serial = Typed(LEserial);
  if (serial.empty()) return;
  // Each entry shows its number, time, verdict and largest error, or notes that nothing was
  // measured.
  for (const verify::HistoryEntry& h : verify::History(verify::ProtocolDirectory(), serial)) {
    QString text = u("№ " + h.number + "  ") + ShownProtocolTime(u(h.time)) + QStringLiteral("  ") +
                   VerdictText(h.verdict);
    text += h.anyMeasured ? QString::fromUtf8("; наибольшая погрешность ") +
                                Comma(verify::Number(h.largestError, 2)) + QStringLiteral(" %")
                          : QString::fromUtf8("; не измерено");
    QString path = u(h.path);
    // Prefers the PDF with the same base name in the same folder: "dir/P-7.json" opens as
    // "dir/P-7.pdf" when that file exists.
    const QString pdf = QFileInfo(path).path() + QLatin1Char('/') +
                        QFileInfo(path).completeBaseName() + QStringLiteral(".pdf");
    if (QFileInfo::exists(pdf)) path = pdf;
    auto* item = new QListWidgetItem(text, LWearlier);
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
  }
}

// Opens the path stored in the item's data.
void AccuracyDialog::openEarlier(QListWidgetItem* item) {
  const QString path = item->data(Qt::UserRole).toString();
  // The opener may answer after the window has gone.
  QPointer<AccuracyDialog> self(this);
  // The callback runs only if no program opens the file. The guarded pointer keeps it from
  // touching a window that has been deleted.
  OpenDocument(path, [self, path] {
    if (self) {
      self->Lverdict->setText(QString::fromUtf8("нет программы для просмотра протокола: ") + path);
    }
  });
}

// One window per process, held in a static guarded pointer that becomes null when the window is
// destroyed. The frame argument is used only when the window is created. A hidden window is reset,
// and a given serial is typed in, which also refreshes the history list.
AccuracyDialog* ShowAccuracyCheck(Frame& frame, const QString& serial) {
  static QPointer<AccuracyDialog> open;
  if (!open) {
    open = new AccuracyDialog(frame, frame.frameWidget());
  } else if (!open->isVisible()) {
    // A run left on the screen is over; what it measured is in its protocol or gone.
    open->StartNew();
  }
  if (!serial.isEmpty()) open->LEserial->setText(serial);
  open->show();
  open->raise();
  open->activateWindow();
  return open;
}
