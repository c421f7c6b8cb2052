/*
 * Builds a window over an ExchangeJournal: a statistics label, a failures-only check box and a
 * function filter, save and clear buttons, and a table view whose model is the journal itself. The
 * filter controls call the journal's setters directly, so the table and the CSV export both follow
 * the journal's filtered rows. Each changed signal from the journal starts a single-shot 500 ms
 * timer that recomputes the statistics, so a stream of batches costs at most one refresh per half
 * second while the window is visible. Row insertion signals keep the view at the bottom only when
 * it was already there.
 */
#include "view/journal_window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include "frame/screen_fit.h"
#include "platform/message_box.h"
#include "view/exchange_journal.h"

namespace {
// Turns the UTF-8 source literals of the labels into QString.
QString U(const char* text) { return QString::fromUtf8(text); }

// One decimal place, e.g. 12.345 ms is shown as "12.3".
QString Ms(double ms) { return QString::number(ms, 'f', 1); }
}  // namespace

JournalWindow::JournalWindow(ExchangeJournal& journal, QWidget* parent)
    : QWidget(parent, Qt::Window), journal_(journal) {
  setObjectName(QStringLiteral("JournalWindow"));
  setWindowTitle(U("журнал обмена"));
  auto* layout = new QVBoxLayout(this);

  Stats = new QLabel(this);
  Stats->setObjectName(QStringLiteral("Stats"));
  Stats->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Stats->setWordWrap(true);
  layout->addWidget(Stats);

  auto* controls = new QHBoxLayout;
  FailuresOnly = new QCheckBox(U("только ошибки"), this);
  FunctionFilter = new QComboBox(this);
  // The item data is the function code that setFunction receives; 0 lets every function through,
  // as accepts() treats it.
  FunctionFilter->addItem(U("все функции"), 0);
  FunctionFilter->addItem(U("3 чтение регистров хранения"), 3);
  FunctionFilter->addItem(U("4 чтение входных регистров"), 4);
  FunctionFilter->addItem(U("16 запись регистров"), 16);
  Save = new QPushButton(U("сохранить CSV…"), this);
  Clear = new QPushButton(U("очистить"), this);
  // The ring buffer's capacity, e.g. 100000, reads "100 000" after GroupedThousands.
  const QString kept = QString::fromStdString(GroupedThousands(journal.capacity()));
  Capacity = new QLabel(U("хранятся последние %1 записей").arg(kept), this);
  controls->addWidget(FailuresOnly);
  controls->addWidget(FunctionFilter);
  controls->addStretch(1);
  controls->addWidget(Capacity);
  controls->addWidget(Save);
  controls->addWidget(Clear);
  layout->addLayout(controls);

  Table = new QTableView(this);
  // The view reads rows through the journal's model methods, so it shows only what the filters let
  // through.
  Table->setModel(&journal);
  Table->verticalHeader()->hide();
  // The row height follows the font, with a 4-pixel margin, so rows stay compact under any font
  // size.
  Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Table->horizontalHeader()->setStretchLastSection(true);
  // Widths are in pixels; Reply, the last column, stretches to the edge, and RoundTrip keeps the
  // default width.
  Table->setColumnWidth(ExchangeJournal::Time, 95);
  for (int c : {ExchangeJournal::Address, ExchangeJournal::Function, ExchangeJournal::Start,
                ExchangeJournal::Count, ExchangeJournal::Status, ExchangeJournal::Sent,
                ExchangeJournal::Received}) {
    Table->setColumnWidth(c, 65);
  }
  Table->setColumnWidth(ExchangeJournal::Text, 260);
  Table->setColumnWidth(ExchangeJournal::Port, 140);
  Table->setColumnWidth(ExchangeJournal::Request, 200);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(Table, 1);

  // The statistics go over every held row, so they follow the batches at a calm pace.
  statsTimer_ = new QTimer(this);
  // Single-shot and started only when idle, so a burst of changed signals within 500 ms leads to
  // one recomputation over all held rows.
  statsTimer_->setSingleShot(true);
  statsTimer_->setInterval(500);
  connect(statsTimer_, &QTimer::timeout, this, &JournalWindow::refreshStats);
  connect(&journal, &ExchangeJournal::changed, this, [this] {
    // A hidden window skips the statistics; showEvent recomputes them when it opens.
    if (isVisible() && !statsTimer_->isActive()) statsTimer_->start();
  });
  // Follow the newest row unless the user scrolled back.
  connect(&journal, &ExchangeJournal::rowsAboutToBeInserted, this, [this] {
    // Taken before the insert, because the insert raises the maximum and a check made afterwards
    // would always find the bar short of the end.
    followEnd_ = Table->verticalScrollBar()->value() >= Table->verticalScrollBar()->maximum();
  });
  connect(&journal, &ExchangeJournal::rowsInserted, this, [this] {
    if (followEnd_ && isVisible()) Table->scrollToBottom();
  });
  connect(FailuresOnly, &QCheckBox::toggled, &journal, &ExchangeJournal::setFailuresOnly);
  // The index itself is ignored; the item's data carries the function code, 0 for all.
  connect(FunctionFilter, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int) { journal_.setFunction(FunctionFilter->currentData().toInt()); });
  connect(Save, &QPushButton::clicked, this, &JournalWindow::saveClick);
  // The journal emits changed after clearing, which also brings the statistics up to date.
  connect(Clear, &QPushButton::clicked, &journal, &ExchangeJournal::clear);
  // Fills the label before the first batch arrives, so it never starts blank.
  refreshStats();
  resize(980, 560);
}

void JournalWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Within the screen it opens on, also a 768-pixel one under a larger font or position.
  if (!placedOnScreen_) {
    // Fitted only on the first show, so a window the user later moved or resized is left where
    // they put it.
    placedOnScreen_ = true;
    FitToScreen(this);
  }
  // Statistics skipped while hidden are caught up here, and the table jumps to the newest row.
  refreshStats();
  Table->scrollToBottom();
}

// Builds two or three lines: counts with a per-status breakdown of failures, the reply time
// spread, and the learned reply time when there is one.
void JournalWindow::refreshStats() {
  const JournalStats s = journal_.stats();
  QString text = U("обменов: %1, ").arg(s.exchanges);
  // A search finds most addresses silent: its probes are no errors.
  if (s.probes > 0) {
    text +=
        U("опросов адресов при поиске: %1 (ответили: %2), ").arg(s.probes).arg(s.probesAnswered);
  }
  text += U("ошибок: %1").arg(s.failures);
  if (!s.byStatus.empty()) {
    QStringList parts;
    // std::map iterates statuses in ascending order, so the breakdown comes out sorted by status
    // code.
    for (const auto& [status, n] : s.byStatus) {
      parts << U("%1 «%2» – %3").arg(status).arg(ExchangeStatusText(status)).arg(n);
    }
    text += U(" (") + parts.join(U("; ")) + U(")");
  }
  text += U("\nвремя ответа, мс: ");
  // With no timed reply, min, median and max hold their zero defaults, which would read as real
  // times.
  if (s.timed == 0) {
    text += U("нет ответов");
  } else {
    text += U("мин %1, медиана %2, макс %3").arg(Ms(s.minMs), Ms(s.medianMs), Ms(s.maxMs));
  }
  // learnedMs stays -1 when no exchange knew it, and then the line is left out.
  if (s.learnedMs >= 0) {
    text += U("\nответ начинается не позже, мс (по принятым ответам, для поиска): %1")
                .arg(Ms(s.learnedMs));
  }
  Stats->setText(text);
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed write
// leaves any existing file as it was.
bool JournalWindow::saveCsv(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  // Text mode turns each '\n' into the platform line end; the whole file is built in memory before
  // the single write.
  QByteArray out = ExchangeJournal::csvHeader().toUtf8() + '\n';
  for (int row = 0; row < journal_.rowCount(); ++row) {
    out += ExchangeJournal::csvLine(journal_.record(row)).toUtf8() + '\n';
  }
  file.write(out);
  return file.commit();
}

void JournalWindow::saveClick() {
  // Batched rows that have not yet reached the model are brought in first, so the export holds
  // every exchange up to the click.
  journal_.flush();
  const QString path = QFileDialog::getSaveFileName(this, U("сохранить журнал обмена"),
                                                    U("zhurnal_obmena.csv"), U("CSV (*.csv)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (!saveCsv(path)) ShowMessage(U("не удалось записать файл ") + path);
}
