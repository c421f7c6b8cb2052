#include "view/exchange_journal.h"

#include <QDateTime>
#include <QThread>
#include <algorithm>

#include "lib/devicecodec/devicecodec.h"

namespace {
// Often enough to look live, seldom enough that a search's fast probes cost little.
constexpr int kBatchMs = 200;

QString TimeText(int64_t wallMs, const char* format) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QString::fromLatin1(format));
}

QString RoundTripText(const ExchangeRecord& r) {
  return r.roundTripUs < 0 ? QString() : QString::number(r.roundTripUs / 1000.0, 'f', 1);
}
}  // namespace

QString ExchangeStatusText(uint16_t status) {
  QString text = QString::fromStdString(CodecStatusText(status)).trimmed();
  if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
    text = text.mid(1, text.size() - 2).trimmed();
  }
  return text;
}

ExchangeJournal::ExchangeJournal(QObject* parent, size_t capacity)
    : QAbstractTableModel(parent), rows_(capacity) {
  batch_.setSingleShot(true);
  batch_.setInterval(kBatchMs);
  connect(&batch_, &QTimer::timeout, this, &ExchangeJournal::flush);
  SetExchangeObserver(&ExchangeJournal::Observe, this);
}

ExchangeJournal::~ExchangeJournal() {
  // A newer journal may have taken over the watch; leave it in place.
  if (exchange_watch::observer == &ExchangeJournal::Observe && exchange_watch::context == this) {
    SetExchangeObserver(nullptr, nullptr);
  }
}

void ExchangeJournal::Observe(const ExchangeRecord& record, void* context) {
  auto* journal = static_cast<ExchangeJournal*>(context);
  if (QThread::currentThread() == journal->thread()) {
    journal->add(record);
  } else {
    QMetaObject::invokeMethod(
        journal, [journal, record] { journal->add(record); }, Qt::QueuedConnection);
  }
}

void ExchangeJournal::add(const ExchangeRecord& record) {
  pending_.push_back(record);
  if (pending_.size() > rows_.capacity()) pending_.erase(pending_.begin());
  if (!batch_.isActive()) batch_.start();
}

void ExchangeJournal::count(const ExchangeRecord& r, int sign) {
  if (r.status == 0) return;
  failures_ += sign;
  size_t& n = byStatus_[r.status];
  n += sign;
  if (n == 0) byStatus_.erase(r.status);
}

void ExchangeJournal::flush() {
  batch_.stop();
  if (pending_.empty()) return;
  const size_t k = pending_.size();
  const size_t drop = rows_.size() + k > rows_.capacity() ? rows_.size() + k - rows_.capacity() : 0;
  if (drop > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(drop) - 1);
    hidden_ = drop;
    endRemoveRows();
  }
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(k) - 1);
  for (const ExchangeRecord& r : pending_) {
    if (rows_.size() == rows_.capacity()) count(rows_.at(0), -1);
    rows_.push(r);
    count(r, +1);
  }
  hidden_ = 0;
  pending_.clear();
  endInsertRows();
  emit changed();
}

void ExchangeJournal::clear() {
  beginResetModel();
  rows_.clear();
  pending_.clear();
  hidden_ = 0;
  failures_ = 0;
  byStatus_.clear();
  endResetModel();
  emit changed();
}

JournalStats ExchangeJournal::stats() const {
  JournalStats s;
  s.exchanges = rows_.size();
  s.failures = failures_;
  s.byStatus = byStatus_;
  std::vector<int64_t> times;
  times.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const ExchangeRecord& r = rows_.at(i);
    if (r.rxCount > 0 && r.roundTripUs >= 0) times.push_back(r.roundTripUs);
  }
  s.timed = times.size();
  if (times.empty()) return s;
  const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  s.minMs = *lo / 1000.0;
  s.maxMs = *hi / 1000.0;
  const size_t mid = times.size() / 2;
  std::nth_element(times.begin(), times.begin() + mid, times.end());
  double median = static_cast<double>(times[mid]);
  if (times.size() % 2 == 0) {
    median = (median + *std::max_element(times.begin(), times.begin() + mid)) / 2;
  }
  s.medianMs = median / 1000.0;
  return s;
}

QString ExchangeJournal::csvHeader() {
  return QString::fromUtf8(
      "время;адрес;функция;начало;число;статус;текст;передано;принято;время ответа, мс");
}

QString ExchangeJournal::csvLine(const ExchangeRecord& r) {
  QString text = ExchangeStatusText(r.status);
  text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QStringList{TimeText(r.wallMs, "yyyy-MM-dd hh:mm:ss.zzz"),
                     QString::number(r.address),
                     QString::number(r.function),
                     QString::number(r.start),
                     QString::number(r.count),
                     QString::number(r.status),
                     QLatin1Char('"') + text + QLatin1Char('"'),
                     QString::number(r.txCount),
                     QString::number(r.rxCount),
                     RoundTripText(r)}
      .join(QLatin1Char(';'));
}

int ExchangeJournal::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size() - hidden_);
}

int ExchangeJournal::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ExchangeJournal::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ExchangeRecord& r = rows_.at(static_cast<size_t>(index.row()) + hidden_);
  if (role == Qt::TextAlignmentRole) {
    return index.column() == Text ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Time:
      return TimeText(r.wallMs, "hh:mm:ss.zzz");
    case Address:
      return r.address;
    case Function:
      return r.function;
    case Start:
      return r.start;
    case Count:
      return r.count;
    case Status:
      return r.status;
    case Text:
      return ExchangeStatusText(r.status);
    case Sent:
      return r.txCount;
    case Received:
      return r.rxCount;
    case RoundTrip:
      return RoundTripText(r);
    default:
      return {};
  }
}

QVariant ExchangeJournal::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const names[kColumns] = {"время",   "адрес",    "функция", "начало",
                                              "число",   "статус",   "текст",   "передано",
                                              "принято", "ответ, мс"};
  return section >= 0 && section < kColumns ? QString::fromUtf8(names[section]) : QVariant();
}

void JournalFilter::setFailuresOnly(bool on) {
  failuresOnly_ = on;
  invalidateFilter();
}

void JournalFilter::setFunction(int function) {
  function_ = function;
  invalidateFilter();
}

bool JournalFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  const auto* journal = static_cast<const ExchangeJournal*>(sourceModel());
  const ExchangeRecord& r = journal->record(sourceRow);
  if (failuresOnly_ && r.status == 0) return false;
  return function_ == 0 || r.function == function_;
}
