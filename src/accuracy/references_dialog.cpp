/*
 * Edits a register of reference instruments in a table, one row per instrument. The constructor
 * copies the given list into list_ and shows each entry through addRow. Take reads the rows back,
 * checks them and stops at the first bad one. BokClick runs Take and copies its result into list_
 * only when every row passes, so list() still returns the list passed in if the dialog is
 * cancelled or never saved. The table has four text columns, then a pair of columns for each range
 * unit.
 */
#include "accuracy/references_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString u(const std::string& text) { return QString::fromStdString(text); }

// kRanges is both the number of leading text columns and the index of the first range column, so
// the range columns always follow the four text columns.
enum Column { kType, kSerial, kCertificate, kValidUntil, kRanges };
// Per range unit (mA, V, mV): the expanded uncertainty, then the resolution.
int UncertaintyColumn(int unit) { return kRanges + 2 * unit; }
// Each unit takes two neighbouring columns: unit 1 gives uncertainty in column 4 + 2 = 6 and
// resolution in column 7.
int ResolutionColumn(int unit) { return kRanges + 2 * unit + 1; }
// With three range units this would be 4 + 2·3 = 10 columns.
constexpr int kColumns = kRanges + 2 * verify::kRangeUnits;

// "0,002" or "0.002"; empty is no range; false for anything else than a positive number.
bool RangeFigure(QString text, double* value, bool* given) {
  // *given reports whether text was entered, even when the text then fails to parse.
  text = text.trimmed();
  *given = !text.isEmpty();
  if (!*given) return true;
  // The comma is turned into a point so the C locale reads both forms: "0,002" becomes "0.002" and
  // parses to 0.002. Zero, negative and non-finite values are rejected.
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  *value = QLocale::c().toDouble(text, &ok);
  return ok && std::isfinite(*value) && *value > 0;
}

// Writes the decimal point as a comma, which RangeFigure reads back to the same number.
QString Figure(double value) {
  return u(verify::Number(value, 9)).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

ReferencesDialog::ReferencesDialog(const std::vector<verify::Reference>& list, QWidget* parent)
    : QDialog(parent), list_(list) {
  setObjectName("ReferencesDialog");
  setWindowTitle(QString::fromUtf8("эталоны"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(
      QString::fromUtf8("Неопределённость — расширенная (k = 2), как в свидетельстве о поверке, в "
                        "единицах диапазона; диапазон, которого у эталона нет, оставьте пустым. "
                        "Срок — последний день действия свидетельства."),
      this);
  note->setWordWrap(true);
  layout->addWidget(note);
  // The table starts with no rows; the loop below adds one row per instrument.
  TBlist = new QTableWidget(0, kColumns, this);
  QStringList heads = {QString::fromUtf8("тип"), QString::fromUtf8("заводской номер"),
                       QString::fromUtf8("свидетельство"), QString::fromUtf8("действует до")};
  for (int unit = 0; unit < verify::kRangeUnits; ++unit) {
    const QString text = QString::fromUtf8(verify::RangeUnitText(unit));
    heads << QString::fromUtf8("U, ") + text << QString::fromUtf8("дискретность, ") + text;
  }
  TBlist->setHorizontalHeaderLabels(heads);
  TBlist->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(TBlist, 1);
  for (const verify::Reference& r : list_) addRow(r);
  Lerror = new QLabel(this);
  Lerror->setWordWrap(true);
  layout->addWidget(Lerror);
  auto* buttons = new QHBoxLayout;
  Badd = new QPushButton(QString::fromUtf8("добавить"), this);
  Bremove = new QPushButton(QString::fromUtf8("удалить"), this);
  Bok = new QPushButton(QString::fromUtf8("сохранить"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("отмена"), this);
  buttons->addWidget(Badd);
  buttons->addWidget(Bremove);
  buttons->addStretch(1);
  buttons->addWidget(Bok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  resize(980, 320);
  // Adds a row for a default Reference and moves the current cell to its type column.
  connect(Badd, &QPushButton::clicked, this, [this] {
    addRow({});
    TBlist->setCurrentCell(TBlist->rowCount() - 1, kType);
  });
  // Removes only the current row, and does nothing when there is none.
  connect(Bremove, &QPushButton::clicked, this, [this] {
    if (TBlist->currentRow() >= 0) TBlist->removeRow(TBlist->currentRow());
  });
  // Saving goes through BokClick, so a table that fails the checks keeps the dialog open.
  connect(Bok, &QPushButton::clicked, this, &ReferencesDialog::BokClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ReferencesDialog::addRow(const verify::Reference& r) {
  const int row = TBlist->rowCount();
  TBlist->insertRow(row);
  // Only the four text columns are filled here; kRanges doubles as their count.
  const QString texts[kRanges] = {u(r.type), u(r.serial), u(r.certificate),
                                  u(verify::DateWords(r.validUntil))};
  for (int c = 0; c < kRanges; ++c) TBlist->setItem(row, c, new QTableWidgetItem(texts[c]));
  for (int unit = 0; unit < verify::kRangeUnits; ++unit) {
    const verify::RangeSpec& figures = r.range[unit];
    // An uncertainty is shown only for a range marked as given. Its resolution is shown only if it
    // is also positive; otherwise the cell stays empty.
    TBlist->setItem(row, UncertaintyColumn(unit),
                    new QTableWidgetItem(figures.given ? Figure(figures.uncertainty) : QString()));
    TBlist->setItem(
        row, ResolutionColumn(unit),
        new QTableWidgetItem(figures.given && figures.resolution > 0 ? Figure(figures.resolution)
                                                                     : QString()));
  }
}

// The list is cleared first, so on failure it holds the rows that passed before the bad one. Error
// messages number rows from 1.
bool ReferencesDialog::Take(std::vector<verify::Reference>* list, QString* error) const {
  list->clear();
  auto text = [this](int row, int c) {
    const QTableWidgetItem* item = TBlist->item(row, c);
    // A missing item counts as an empty cell.
    return item ? item->text().trimmed() : QString();
  };
  for (int row = 0; row < TBlist->rowCount(); ++row) {
    const QString where = QString::fromUtf8("строка %1: ").arg(row + 1);
    verify::Reference r;
    r.type = text(row, kType).toStdString();
    r.serial = text(row, kSerial).toStdString();
    r.certificate = text(row, kCertificate).toStdString();
    if (r.serial.empty()) {
      *error = where + QString::fromUtf8("нет заводского номера");
      return false;
    }
    // The duplicate check looks only at rows already taken, so the second row with a serial is the
    // one reported.
    if (verify::FindReference(*list, r.serial)) {
      *error = where + QString::fromUtf8("эталон № %1 уже есть").arg(u(r.serial));
      return false;
    }
    int y = 0, m = 0, d = 0;
    if (!verify::ParseDate(text(row, kValidUntil).toStdString(), &y, &m, &d)) {
      *error = where + QString::fromUtf8("срок действия — дата вида 01.03.2027");
      return false;
    }
    // The date is stored as year-month-day: a date parsed as 2027, 3, 1 becomes "2027-03-01".
    r.validUntil = QString::asprintf("%04d-%02d-%02d", y, m, d).toStdString();
    bool any = false;
    for (int unit = 0; unit < verify::kRangeUnits; ++unit) {
      verify::RangeSpec& figures = r.range[unit];
      bool resolutionGiven = false;
      // Both cells must be empty or positive numbers. A resolution is read even when the
      // uncertainty is empty.
      if (!RangeFigure(text(row, UncertaintyColumn(unit)), &figures.uncertainty, &figures.given) ||
          !RangeFigure(text(row, ResolutionColumn(unit)), &figures.resolution, &resolutionGiven)) {
        *error = where + QString::fromUtf8(
                             "неопределённость и дискретность, %1 — положительные "
                             "числа или пусто")
                             .arg(QString::fromUtf8(verify::RangeUnitText(unit)));
        return false;
      }
      // With no uncertainty the whole range is reset, which throws away a resolution typed on its
      // own.
      if (!figures.given) figures = {};
      any = any || figures.given;
    }
    // Each instrument must have an uncertainty for at least one range.
    if (!any) {
      *error = where + QString::fromUtf8("не указана неопределённость ни для одного диапазона");
      return false;
    }
    list->push_back(r);
  }
  return true;
}

void ReferencesDialog::BokClick() {
  std::vector<verify::Reference> taken;
  QString error;
  // On failure the reason is shown below the table, and list_ and the dialog stay as they were.
  if (!Take(&taken, &error)) {
    Lerror->setText(error);
    return;
  }
  list_ = taken;
  accept();
}
