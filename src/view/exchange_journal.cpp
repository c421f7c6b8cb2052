/*
 * Collects the exchanges that a link reports into a bounded ring and presents them as a table
 * model. Observe, registered as the link's observer, forwards each record to add on the journal's
 * thread, where it waits in pending_ until the single-shot batch timer fires flush. flush moves
 * the pending records into rows_, dropping the oldest when the ring is full, and keeps shown_ as
 * the ascending sequence numbers of the rows that pass the filter. firstSeq_ is the sequence
 * number of rows_.at(0), so subtracting it from a sequence number gives the row's position. count
 * keeps the failure, probe and status counters in step on each push and eviction.
 */
#include "view/exchange_journal.h"

#include <QDateTime>
#include <QThread>
#include <algorithm>

#include "devicecodec/devicecodec.h"
#include "link/link.h"

namespace {
// Often enough to look live, seldom enough that a search's fast probes cost little.
constexpr int kBatchMs = 200;

QString TimeText(int64_t wallMs, const char* format) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QString::fromLatin1(format));
}

QString PortText(const ExchangeRecord& r) { return r.port ? QString::fromUtf8(r.port) : QString(); }

QString RoundTripText(const ExchangeRecord& r) {
  return r.roundTripUs < 0 ? QString() : QString::number(r.roundTripUs / 1000.0, 'f', 1);
}
}  // namespace

QString ExchangeStatusText(uint16_t status) {
  QString text = QString::fromStdString(CodecStatusText(status)).trimmed();
  // Strips one pair of enclosing double quotes and trims again; a text of a lone quote is kept as
  // it is.
  if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
    text = text.mid(1, text.size() - 2).trimmed();
  }
  return text;
}

QString ExchangeStatusText(const ExchangeRecord& r) {
  const QString text = ExchangeStatusText(r.status);
  // When a reason is present, it follows the status text after ": ".
  return r.reason.empty() ? text : text + QStringLiteral(": ") + QString::fromStdString(r.reason);
}

QString FrameHex(const uint8_t* bytes, uint8_t count) {
  QString hex;
  hex.reserve(count * 3);
  // At most 64 bytes are shown, however large count is, while reserve sizes for the full count.
  for (size_t i = 0; i < std::min<size_t>(count, 64); ++i) {
    if (i > 0) hex += QLatin1Char(' ');
    // Each byte becomes two uppercase hex digits; 10 gives "0A".
    hex += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
  }
  return hex;
}

ExchangeJournal::ExchangeJournal(Link& link, QObject* parent, size_t capacity)
    : QAbstractTableModel(parent), link_(&link), rows_(capacity) {
  batch_.setSingleShot(true);
  batch_.setInterval(kBatchMs);
  connect(&batch_, &QTimer::timeout, this, &ExchangeJournal::flush);
  // Recording starts at once and replaces whatever observer the link had before.
  setRecording(true);
}

ExchangeJournal::~ExchangeJournal() {
  // A newer journal may have taken over the watch; that one stays in place.
  setRecording(false);
}

void ExchangeJournal::setRecording(bool on) {
  if (!link_) return;
  if (on) {
    link_->setObserver(&ExchangeJournal::Observe, this);
  } else if (link_->observer() == &ExchangeJournal::Observe && link_->observerContext() == this) {
    link_->setObserver(nullptr, nullptr);
  }
}

void ExchangeJournal::release() {
  setRecording(false);
  // With link_ null, setRecording returns at once, so a released journal never touches the link
  // again.
  link_ = nullptr;
}

void ExchangeJournal::Observe(const ExchangeRecord& record, void* context) {
  auto* journal = static_cast<ExchangeJournal*>(context);
  // A record from another thread is copied into a queued call, so add, the timer and the model
  // change only on the journal's thread.
  if (QThread::currentThread() == journal->thread()) {
    journal->add(record);
  } else {
    QMetaObject::invokeMethod(
        journal, [journal, record] { journal->add(record); }, Qt::QueuedConnection);
  }
}

void ExchangeJournal::add(const ExchangeRecord& record) {
  pending_.push_back(record);
  // pending_ never holds more records than the ring can keep; the oldest is dropped, since flush
  // would evict it anyway.
  if (pending_.size() > rows_.capacity()) pending_.erase(pending_.begin());
  // Later records do not restart the timer, so a burst waits at most kBatchMs after its first
  // record.
  if (!batch_.isActive()) batch_.start();
}

void ExchangeJournal::count(const ExchangeRecord& r, int sign) {
  if (r.probe) {
    probes_ += sign;
    // Probes are counted apart from the other exchanges; a probe counts as answered when its
    // status is 0.
    if (r.status == 0) probesAnswered_ += sign;
    return;
  }
  // Successful exchanges that are not probes touch no counter; their number comes from
  // rows_.size().
  if (r.status == 0) return;
  failures_ += sign;
  size_t& n = byStatus_[r.status];
  n += sign;
  // Entries that fall to zero are erased, so byStatus_ holds only statuses that are still in the
  // ring.
  if (n == 0) byStatus_.erase(r.status);
}

void ExchangeJournal::flush() {
  batch_.stop();
  if (pending_.empty()) return;
  const size_t k = pending_.size();
  const size_t evict =
      rows_.size() + k > rows_.capacity() ? rows_.size() + k - rows_.capacity() : 0;
  const uint64_t keptFrom = firstSeq_ + evict;
  size_t gone = 0;
  while (gone < shown_.size() && shown_[gone] < keptFrom) ++gone;
  if (gone > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(gone) - 1);
    shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(gone));
    endRemoveRows();
  }
  const int matching = static_cast<int>(std::count_if(
      pending_.begin(), pending_.end(), [this](const ExchangeRecord& r) { return accepts(r); }));
  const int first = rowCount();
  // The new rows go at the end; the view learns the new count only at endInsertRows, after the
  // loop has pushed them.
  if (matching > 0) beginInsertRows(QModelIndex(), first, first + matching - 1);
  for (const ExchangeRecord& r : pending_) {
    if (rows_.size() == rows_.capacity()) {
      count(rows_.at(0), -1);
      // firstSeq_ advances with each eviction, so the pushed record's sequence number is firstSeq_
      // + size - 1.
      ++firstSeq_;
    }
    rows_.push(r);
    count(r, +1);
    if (accepts(r)) shown_.push_back(firstSeq_ + rows_.size() - 1);
  }
  pending_.clear();
  if (matching > 0) endInsertRows();
  emit changed();
}

void ExchangeJournal::clear() {
  beginResetModel();
  // Sequence numbers keep growing across clear, so no number is reused.
  firstSeq_ += rows_.size();
  rows_.clear();
  shown_.clear();
  pending_.clear();
  failures_ = 0;
  probes_ = 0;
  probesAnswered_ = 0;
  byStatus_.clear();
  endResetModel();
  emit changed();
}

// Rebuilt from every row in the ring after a filter change; the view is reset instead of being
// told of single rows.
void ExchangeJournal::rebuildShown() {
  beginResetModel();
  shown_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (accepts(rows_.at(i))) shown_.push_back(firstSeq_ + i);
  }
  endResetModel();
}

void ExchangeJournal::setFailuresOnly(bool on) {
  failuresOnly_ = on;
  rebuildShown();
}

void ExchangeJournal::setFunction(int function) {
  function_ = function;
  rebuildShown();
}

JournalStats ExchangeJournal::stats() const {
  JournalStats s;
  s.exchanges = rows_.size();
  s.failures = failures_;
  s.probes = probes_;
  s.probesAnswered = probesAnswered_;
  s.byStatus = byStatus_;
  std::vector<int64_t> times;
  times.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const ExchangeRecord& r = rows_.at(i);
    // Only rows with a reply and a measured round trip enter the timing statistics.
    if (r.rxCount > 0 && r.roundTripUs >= 0) times.push_back(r.roundTripUs);
  }
  // Scans from the newest row back, so learnedMs is the latest known allowance; negative values
  // mean none was learned.
  for (size_t i = rows_.size(); i-- > 0;) {
    const int64_t learned = rows_.at(i).learnedAllowanceUs;
    if (learned >= 0) {
      s.learnedMs = learned / 1000.0;
      break;
    }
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
    // With an even count, nth_element leaves the lower half before mid, so its maximum is the
    // other middle value: 4, 8, 10 and 20 microseconds give mid 2, values 10 and 8, and a median
    // of 9.
    median = (median + *std::max_element(times.begin(), times.begin() + mid)) / 2;
  }
  s.medianMs = median / 1000.0;
  return s;
}

QString ExchangeJournal::csvHeader() {
  return QString::fromUtf8(
      "время;адрес;функция;начало;число;статус;текст;передано;принято;время ответа, мс;порт;"
      "запрос;ответ");
}

QString ExchangeJournal::csvLine(const ExchangeRecord& r) {
  // Quotes a field for CSV by doubling each inner double quote and wrapping the result in quotes.
  const auto quoted = [](QString text) {
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
  };
  // Fields are joined by ';' in the order of csvHeader.
  return QStringList{TimeText(r.wallMs, "dd.MM.yyyy hh:mm:ss.zzz"),
                     QString::number(r.address),
                     QString::number(r.function),
                     QString::number(r.start),
                     QString::number(r.count),
                     QString::number(r.status),
                     quoted(ExchangeStatusText(r)),
                     QString::number(r.txCount),
                     QString::number(r.rxCount),
                     RoundTripText(r),
                     quoted(PortText(r)),
                     FrameHex(r.tx, r.txCount),
                     FrameHex(r.rx, r.rxCount)}
      .join(QLatin1Char(';'));
}

int ExchangeJournal::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ExchangeJournal::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ExchangeJournal::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ExchangeRecord& r = record(index.row());
  if (role == Qt::TextAlignmentRole) {
    // The Text column and the columns from Port onward use the default alignment; all the others
    // are right-aligned.
    const bool left = index.column() == Text || index.column() >= Port;
    return left ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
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
      return ExchangeStatusText(r);
    case Sent:
      return r.txCount;
    case Received:
      return r.rxCount;
    case RoundTrip:
      return RoundTripText(r);
    case Port:
      return PortText(r);
    case Request:
      return FrameHex(r.tx, r.txCount);
    case Reply:
      return FrameHex(r.rx, r.rxCount);
    default:
      return {};
  }
}

QVariant ExchangeJournal::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1.
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const names[kColumns] = {
      "время",    "адрес",   "функция",   "начало", "число",  "статус", "текст",
      "передано", "принято", "ответ, мс", "порт",   "запрос", "ответ"};
  // A section outside the columns gets an empty value.
  return section >= 0 && section < kColumns ? QString::fromUtf8(names[section]) : QVariant();
}
