/*
 * Draws the trend store's samples as time curves on a Qt chart. Each store change starts a
 * single-shot 300 ms timer whose timeout calls refresh(). refresh() picks the time span, thins the
 * points, lets placeAxes() group the curves by unit onto pooled value axes, and splits each curve
 * into separate line series, called pieces, wherever a read failed, a value was missing or the
 * reads paused. Only a curve's first piece, kept in series_, carries a legend entry; clicking it
 * hides or shows every piece of that curve. The readout under the chart follows the mouse through
 * an event filter, and the CSV and PNG exports use the span last drawn.
 */
#include "view/trend_window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/screen_fit.h"
#include "platform/message_box.h"
#include "view/trend_store.h"

namespace {

// Samples come in time order: the index of the first at or after a time, by bisection.
size_t FirstFrom(const RingBuffer<MeasuredSample>& samples, int64_t wallMs) {
  // A lower-bound search: for times 1000, 2000, 3000 and wallMs 2500 it returns 2; a time past
  // every sample returns size().
  size_t lo = 0, hi = samples.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (samples.at(mid).wallMs < wallMs)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
QString U(const char* text) { return QString::fromUtf8(text); }

// More points than a screen has pixels only slow the chart down.
constexpr size_t kMaxDrawn = 4000;
// Store changes are gathered for this long before a redraw, so fast reads do not redraw the chart
// each time.
constexpr int kRedrawMs = 300;
// A line that fails all the time would need a series per read; past this many pieces the
// rest of the curve is drawn as one.
constexpr qsizetype kMaxPieces = 500;

// Six colours apart from each other (the chart's theme repeats after five).
const char* const kColour[MeasuredSample::kCount] = {"#1f77b4", "#2ca02c", "#ff7f0e",
                                                     "#9467bd", "#d62728", "#8c564b"};
// Curves that lie over each other stay apart by their dashes, also in a grey print.
// The last is a long dash of its own pattern.
constexpr Qt::PenStyle kDash[MeasuredSample::kCount] = {Qt::SolidLine,      Qt::DashLine,
                                                        Qt::DotLine,        Qt::DashDotLine,
                                                        Qt::DashDotDotLine, Qt::CustomDashLine};

// Reads further apart than this many times their usual spacing had a pause between them.
constexpr double kPauseFactor = 3;
// For reads 1 s apart, 3 × 1000 ms is exactly this floor, so a gap longer than 3 s counts as a
// pause.
constexpr int64_t kShortestPauseMs = 3000;

// The pause threshold is the median gap between the samples from first onward, times kPauseFactor,
// with kShortestPauseMs as the floor; gaps of 200, 200 and 250 ms give 600, so 3000 is used, while
// gaps of 2000 ms give 6000.
int64_t PauseMs(const RingBuffer<MeasuredSample>& samples, size_t first) {
  std::vector<int64_t> steps;
  for (size_t i = first + 1; i < samples.size(); ++i) {
    steps.push_back(samples.at(i).wallMs - samples.at(i - 1).wallMs);
  }
  // With fewer than two samples there is no gap to measure.
  if (steps.empty()) return kShortestPauseMs;
  // nth_element only partly orders the gaps; for an even count it picks the upper of the two
  // middle gaps.
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const auto usual = static_cast<int64_t>(kPauseFactor * steps[steps.size() / 2]);
  return std::max(kShortestPauseMs, usual);
}
}  // namespace

TrendWindow::TrendWindow(TrendStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
  setObjectName(QStringLiteral("TrendWindow"));
  setWindowTitle(U("графики"));
  auto* layout = new QVBoxLayout(this);

  auto* controls = new QHBoxLayout;
  Pause = new QCheckBox(U("пауза"), this);
  Span = new QComboBox(this);
  // The item data is the span in minutes; 0 for everything held.
  for (int minutes : {1, 5, 15, 60, 240}) {
    Span->addItem(U("последние %1 мин").arg(minutes), minutes);
  }
  Span->addItem(U("всё"), 0);
  // Index 1 is the 5-minute span.
  Span->setCurrentIndex(1);
  Clear = new QPushButton(U("очистить"), this);
  SaveCsv = new QPushButton(U("CSV…"), this);
  SavePng = new QPushButton(U("PNG…"), this);
  const QString kept = QString::fromStdString(GroupedThousands(store.samples().capacity()));
  Capacity = new QLabel(U("хранятся последние %1 точек").arg(kept), this);
  controls->addWidget(Pause);
  controls->addWidget(Span);
  controls->addStretch(1);
  controls->addWidget(Capacity);
  controls->addWidget(Clear);
  controls->addWidget(SaveCsv);
  controls->addWidget(SavePng);
  layout->addLayout(controls);

  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignBottom);
  timeAxis_ = new QDateTimeAxis;
  timeAxis_->setFormat(QStringLiteral("hh:mm:ss"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  // Each axis is owned by the window while off the chart.
  for (QValueAxis*& axis : axisPool_) axis = new QValueAxis(this);
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    // Piece 0 is the series that carries the curve's legend entry; series_ keeps it for
    // visibility, legend clicks and mapping the mouse position.
    series_[v] = piece(v, 0);
    series_[v]->setName(TrendStore::name(v));
  }
  // Only first pieces exist at this point, so each curve gets exactly one clickable marker; later
  // pieces hide theirs in piece().
  for (QLegendMarker* marker : chart_->legend()->markers()) {
    connect(marker, &QLegendMarker::clicked, this, &TrendWindow::legendClick);
  }
  View = new QChartView(chart_, this);
  View->setRenderHint(QPainter::Antialiasing);
  View->setMouseTracking(true);
  View->viewport()->setMouseTracking(true);
  // The filter on the viewport feeds the readout label from mouse moves.
  View->viewport()->installEventFilter(this);
  layout->addWidget(View, 1);
  Readout = new QLabel(this);
  Readout->setObjectName(QStringLiteral("Readout"));
  Readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(Readout);

  redraw_ = new QTimer(this);
  redraw_->setSingleShot(true);
  redraw_->setInterval(kRedrawMs);
  connect(redraw_, &QTimer::timeout, this, &TrendWindow::refresh);
  connect(&store, &TrendStore::changed, this, &TrendWindow::scheduleRefresh);
  connect(Pause, &QCheckBox::toggled, this, &TrendWindow::scheduleRefresh);
  // A span change redraws at once instead of waiting for the timer.
  connect(Span, qOverload<int>(&QComboBox::currentIndexChanged), this, &TrendWindow::refresh);
  connect(Clear, &QPushButton::clicked, &store, &TrendStore::clear);
  connect(SaveCsv, &QPushButton::clicked, this, &TrendWindow::saveCsvClick);
  connect(SavePng, &QPushButton::clicked, this, &TrendWindow::savePngClick);
  resize(980, 560);
  // Sets up the axes and the time range even before any sample is held.
  refresh();
}

// Creates line series for the curve until index k exists, each with the curve's colour and dash,
// the last curve using a 10-on, 4-off pattern. Series are never deleted; refresh() empties the
// ones it no longer needs and reuses them later.
QLineSeries* TrendWindow::piece(int value, int k) {
  while (pieces_[value].size() <= k) {
    auto* line = new QLineSeries;
    QPen pen(QColor(QString::fromLatin1(kColour[value])));
    pen.setWidth(2);
    if (kDash[value] == Qt::CustomDashLine) {
      pen.setDashPattern({10, 4});
    } else {
      pen.setStyle(kDash[value]);
    }
    line->setPen(pen);
    chart_->addSeries(line);
    line->attachAxis(timeAxis_);
    // No axis is attached before placeAxes() has assigned one; the constructor creates first
    // pieces before that happens.
    if (axisOf_[value]) line->attachAxis(axisOf_[value]);
    if (!pieces_[value].isEmpty()) {
      // A later piece copies the first piece's visibility and hides its own legend marker, so a
      // hidden curve stays hidden as it grows.
      line->setVisible(pieces_[value].first()->isVisible());
      for (QLegendMarker* marker : chart_->legend()->markers(line)) marker->setVisible(false);
    }
    pieces_[value].append(line);
  }
  return pieces_[value][k];
}

void TrendWindow::scheduleRefresh() {
  // A closed window draws nothing; it catches up when shown.
  if (isVisible() && !redraw_->isActive()) redraw_->start();
}

void TrendWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Within the screen it opens on, also a 768-pixel one under a larger font or position.
  if (!placedOnScreen_) {
    placedOnScreen_ = true;
    FitToScreen(this);
  }
  refresh();
}

void TrendWindow::refresh() {
  // While paused, the points and shownFrom_/shownTo_ stay as they are, so the readout and the CSV
  // follow the frozen picture.
  if (Pause->isChecked()) return;
  const RingBuffer<MeasuredSample>& samples = store_.samples();
  const int minutes = Span->currentData().toInt();
  size_t first = 0;
  // -1 marks an empty store; readoutAt() returns nothing in that case.
  shownTo_ = samples.empty() ? -1 : samples.back().wallMs;
  shownFrom_ = 0;
  if (minutes > 0 && !samples.empty()) {
    shownFrom_ = shownTo_ - int64_t{minutes} * 60000;
    first = FirstFrom(samples, shownFrom_);
  } else if (!samples.empty()) {
    shownFrom_ = samples.at(0).wallMs;
  }
  const size_t n = samples.size() - first;
  // Rounded-up thinning: 10000 samples over the kMaxDrawn of 4000 gives a step of 3, so about 3334
  // points are drawn.
  const size_t step = n > kMaxDrawn ? (n + kMaxDrawn - 1) / kMaxDrawn : 1;

  // Runs before the pieces are built, so any new piece that piece() creates attaches to the
  // current axes.
  placeAxes(first);
  const int64_t pauseMs = PauseMs(samples, first);
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    // No line crosses a failed read or a pause in the reads: the curve goes in pieces.
    QList<QList<QPointF>> lines(1);
    bool broken = false;
    for (size_t i = first; i < samples.size(); ++i) {
      const MeasuredSample& s = samples.at(i);
      // Checked on every sample, including those thinning skips, so a break between two drawn
      // points is still kept; broken stays set until the next drawn point.
      if (i > first && (store_.failedBefore(i) || !samples.at(i - 1).has(v) ||
                        s.wallMs - samples.at(i - 1).wallMs > pauseMs)) {
        broken = true;
      }
      // Every step-th sample is drawn, and always the newest.
      if ((i - first) % step != 0 && i + 1 != samples.size()) continue;
      const double y = TrendStore::shown(s, v);
      if (!s.has(v) || !std::isfinite(y)) continue;
      // A new piece starts only when the current one has points, so no empty piece is made, and
      // only below kMaxPieces; once there, later breaks join the last piece.
      if (broken && !lines.last().isEmpty() && lines.size() < kMaxPieces) {
        lines.append(QList<QPointF>());
      }
      broken = false;
      lines.last().append(QPointF(static_cast<double>(s.wallMs), y));
    }
    for (int k = 0; k < lines.size(); ++k) piece(v, k)->replace(lines[k]);
    // Pieces left from a longer previous drawing are emptied, not removed, so the next refresh can
    // reuse them.
    for (int k = lines.size(); k < piecesUsed_[v]; ++k) pieces_[v][k]->clear();
    piecesUsed_[v] = static_cast<int>(lines.size());
  }
  rescaleAxes();
  // With no samples, the time axis ends at the current clock time.
  const int64_t to = shownTo_ < 0 ? QDateTime::currentMSecsSinceEpoch() : shownTo_;
  // For the whole-history span the range is at least one second wide; a single sample at T gives
  // T-1000 to T.
  const int64_t from =
      minutes > 0 ? to - int64_t{minutes} * 60000 : std::min(shownFrom_, to - 1000);
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
}

// Groups the curves by unit and gives each distinct unit one axis from the pool, in order of first
// appearance, alternating left and right. If every curve's unit matches the last placement,
// nothing changes. Units a, b, a give two axes: curves 0 and 2 on the left one, curve 1 on the
// right.
void TrendWindow::placeAxes(size_t first) {
  // A curve's unit is that of its newest sample shown, else of the newest sample held.
  const RingBuffer<MeasuredSample>& samples = store_.samples();
  QString units[MeasuredSample::kCount];
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    size_t i = samples.size();
    while (i > first && !samples.at(i - 1).has(v)) --i;
    if (i > first) {
      units[v] = TrendStore::unit(samples.at(i - 1), v);
    } else {
      // With no shown sample carrying the value, the unit comes from the newest sample held, or
      // from a default sample when the store is empty.
      units[v] = TrendStore::unit(samples.empty() ? MeasuredSample() : samples.back(), v);
    }
  }
  // axesPlaced_ is false on the first call, so the axes are always built once.
  bool same = axesPlaced_;
  for (int v = 0; v < MeasuredSample::kCount && same; ++v) same = units[v] == unit_[v];
  if (same) return;
  axesPlaced_ = true;

  for (QAbstractAxis* axis : chart_->axes(Qt::Vertical)) {
    chart_->removeAxis(axis);
    // The removed axis is re-parented to the window, which owns it until it goes back on the
    // chart.
    axis->setParent(this);
  }
  QStringList order;
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    unit_[v] = units[v];
    if (!order.contains(units[v])) order << units[v];
  }
  for (int a = 0; a < order.size(); ++a) {
    QStringList names;
    int firstCurve = -1;
    for (int v = 0; v < MeasuredSample::kCount; ++v) {
      if (units[v] != order[a]) continue;
      if (firstCurve < 0) firstCurve = v;
      names << TrendStore::quantity(v);
    }
    // There are at most as many distinct units as curves, so the pool has an axis for every group.
    QValueAxis* axis = axisPool_[a];
    // A curve group with an empty unit gets a title of names alone.
    const QString unitPart = order[a].isEmpty() ? QString() : U(", ") + order[a];
    axis->setTitleText(names.join(U(", ")) + unitPart);
    // Each axis takes the colour of its first curve.
    axis->setLinePenColor(series_[firstCurve]->pen().color());
    axis->setLabelsColor(series_[firstCurve]->pen().color());
    chart_->addAxis(axis, a % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
    for (int v = 0; v < MeasuredSample::kCount; ++v) {
      if (units[v] != order[a]) continue;
      axisOf_[v] = axis;
      // Every existing piece moves to the new axis; pieces created later pick it up through
      // axisOf_.
      for (QLineSeries* line : pieces_[v]) line->attachAxis(axis);
    }
  }
}

QStringList TrendWindow::axisTitles() const {
  QStringList titles;
  for (QAbstractAxis* axis : chart_->axes(Qt::Vertical)) titles << axis->titleText();
  return titles;
}

// Fits each axis to the points of its visible curves; lo and hi are indexed by the axis's position
// in the pool. A span of 10 to 20 pads by 5% of the spread to 9.5 to 20.5; a flat 50 pads by 2.5;
// a flat 0 pads by the minimum of 1.
void TrendWindow::rescaleAxes() {
  std::vector<double> lo(MeasuredSample::kCount, std::numeric_limits<double>::infinity());
  std::vector<double> hi(MeasuredSample::kCount, -std::numeric_limits<double>::infinity());
  // Curves of one axis share its range.
  auto axisIndex = [this](int v) {
    return static_cast<size_t>(
        std::find(axisPool_, axisPool_ + MeasuredSample::kCount, axisOf_[v]) - axisPool_);
  };
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    if (!series_[v]->isVisible() || !axisOf_[v]) continue;
    const size_t a = axisIndex(v);
    for (QLineSeries* line : pieces_[v]) {
      for (const QPointF& p : line->points()) {
        lo[a] = std::min(lo[a], p.y());
        hi[a] = std::max(hi[a], p.y());
      }
    }
  }
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    if (!axisOf_[v]) continue;
    const size_t a = axisIndex(v);
    // An axis whose curves are all hidden or empty has no finite bound and keeps the range it had.
    if (!std::isfinite(lo[a])) continue;
    const double pad =
        hi[a] > lo[a] ? (hi[a] - lo[a]) * 0.05 : std::max(std::fabs(lo[a]) * 0.05, 1.0);
    axisOf_[v]->setRange(lo[a] - pad, hi[a] + pad);
  }
}

// Finds the sample nearest the time, with a tie going to the later one: for samples at 1000 and
// 2000, a mouse at 1400 picks 1000. A sample outside the drawn span gives an empty text, and
// hidden curves are left out.
QString TrendWindow::readoutAt(int64_t wallMs) const {
  const RingBuffer<MeasuredSample>& samples = store_.samples();
  if (samples.empty() || shownTo_ < 0) return QString();
  // The sample nearest the time, among those shown.
  size_t i = std::min(FirstFrom(samples, wallMs), samples.size() - 1);
  if (i > 0 && wallMs - samples.at(i - 1).wallMs < samples.at(i).wallMs - wallMs) --i;
  const MeasuredSample& s = samples.at(i);
  if (s.wallMs < shownFrom_ || s.wallMs > shownTo_) return QString();
  QStringList parts{
      QDateTime::fromMSecsSinceEpoch(s.wallMs).toString(QStringLiteral("hh:mm:ss.zzz"))};
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    if (!series_[v]->isVisible() || !s.has(v)) continue;
    const QString unit = TrendStore::unit(s, v);
    // Seven significant digits.
    parts << TrendStore::quantity(v) + U(" ") + QString::number(TrendStore::shown(s, v), 'g', 7) +
                 (unit.isEmpty() ? QString() : U(" ") + unit);
  }
  return parts.join(U("; "));
}

bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == View->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
      // The viewport position goes through scene to chart coordinates; mapToValue then reads the
      // time from series_[0]'s axes, and every series shares the time axis.
      const QPointF at = chart_->mapFromScene(View->mapToScene(pos));
      if (chart_->plotArea().contains(at)) {
        const QPointF value = chart_->mapToValue(at, series_[0]);
        Readout->setText(readoutAt(static_cast<int64_t>(std::llround(value.x()))));
      } else {
        Readout->clear();
      }
    } else if (event->type() == QEvent::Leave) {
      Readout->clear();
    }
  }
  // The event is still passed on, so the view handles the mouse as usual.
  return QWidget::eventFilter(watched, event);
}

// Sums the points over every piece, since one curve spans several series.
int TrendWindow::pointCount(int value) const {
  int count = 0;
  for (QLineSeries* line : pieces_[value]) count += static_cast<int>(line->count());
  return count;
}

int TrendWindow::pieceCount(int value) const {
  int count = 0;
  // Only non-empty pieces count, because emptied pieces stay on the chart for reuse.
  for (QLineSeries* line : pieces_[value]) count += line->count() > 0 ? 1 : 0;
  return count;
}

// The range of the axis the curve is on, shared by every curve with the same unit.
QPair<double, double> TrendWindow::axisRange(int value) const {
  return {axisOf_[value]->min(), axisOf_[value]->max()};
}

void TrendWindow::setCurveVisible(int value, bool visible) {
  for (QLineSeries* line : pieces_[value]) line->setVisible(visible);
  // A hidden curve keeps its legend entry, dimmed, so that a click brings it back.
  for (QLegendMarker* marker : chart_->legend()->markers(series_[value])) {
    marker->setVisible(true);
    QBrush label = marker->labelBrush();
    QColor c = label.color();
    // A hidden curve's label is dimmed to 40% opacity, and a shown one goes back to full.
    c.setAlphaF(visible ? 1.0 : 0.4);
    label.setColor(c);
    marker->setLabelBrush(label);
  }
  // Also while paused: the axis takes the range of the curves left on it.
  rescaleAxes();
  // refresh() returns early while paused, which is why rescaleAxes() runs on its own just before
  // it.
  refresh();
}

// The sender is compared against first pieces only, since only they have visible markers.
void TrendWindow::legendClick() {
  auto* marker = qobject_cast<QLegendMarker*>(sender());
  if (!marker) return;
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    if (marker->series() == series_[v]) setCurveVisible(v, !series_[v]->isVisible());
  }
}

// Writes every held sample within the span last drawn, without thinning, one column per visible
// curve; a missing value leaves an empty cell. Cells are separated by semicolons with nine
// significant digits. With an empty store, shownTo_ is -1 and only the header is written.
bool TrendWindow::saveCsv(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QStringList header{U("время")};
  for (int v = 0; v < MeasuredSample::kCount; ++v) {
    if (series_[v]->isVisible()) header << TrendStore::name(v);
  }
  QByteArray out = header.join(QLatin1Char(';')).toUtf8() + '\n';
  const RingBuffer<MeasuredSample>& samples = store_.samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    const MeasuredSample& s = samples.at(i);
    if (s.wallMs < shownFrom_ || s.wallMs > shownTo_) continue;
    QStringList cells{QDateTime::fromMSecsSinceEpoch(s.wallMs).toString(
        QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"))};
    for (int v = 0; v < MeasuredSample::kCount; ++v) {
      if (!series_[v]->isVisible()) continue;
      cells << (s.has(v) ? QString::number(TrendStore::shown(s, v), 'g', 9) : QString());
    }
    out += cells.join(QLatin1Char(';')).toUtf8() + '\n';
  }
  file.write(out);
  return file.commit();
}

// Grabs the chart view as it appears on screen, so hidden curves and the current span show as they
// do in the window.
bool TrendWindow::savePng(const QString& path) const { return View->grab().save(path, "PNG"); }

void TrendWindow::saveCsvClick() {
  const QString path = QFileDialog::getSaveFileName(this, U("сохранить данные графиков"),
                                                    U("grafiki.csv"), U("CSV (*.csv)"));
  // An empty path means the dialog was cancelled.
  if (!path.isEmpty() && !saveCsv(path)) ShowMessage(U("не удалось записать файл ") + path);
}

void TrendWindow::savePngClick() {
  const QString path = QFileDialog::getSaveFileName(this, U("сохранить рисунок графиков"),
                                                    U("grafiki.png"), U("PNG (*.png)"));
  if (!path.isEmpty() && !savePng(path)) ShowMessage(U("не удалось записать файл ") + path);
}
