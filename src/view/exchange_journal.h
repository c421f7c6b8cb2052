// The record of every exchange on the main link: a table model over the newest rows, fed by
// the link layer's exchange watcher, with the statistics the journal window shows.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <deque>
#include <map>
#include <vector>

#include "link/exchange_watch.h"
#include "view/ring_buffer.h"

struct JournalStats {
  size_t exchanges = 0;
  // A search's probes are counted apart: a silent address is what most of them find.
  size_t probes = 0;
  size_t probesAnswered = 0;
  size_t failures = 0;                  // probes aside
  std::map<uint16_t, size_t> byStatus;  // failures only
  size_t timed = 0;                     // exchanges with a reply and a measured time
  double minMs = 0;
  double medianMs = 0;
  double maxMs = 0;
  double learnedMs = -1;  // of the newest exchange that knew it; -1: none did
};

class ExchangeJournal : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    Time,
    Address,
    Function,
    Start,
    Count,
    Status,
    Text,
    Sent,
    Received,
    RoundTrip,
    Port,
    Request,
    Reply,
    kColumns
  };

  // It records the exchanges of link, which must outlive it.
  explicit ExchangeJournal(Link& link, QObject* parent = nullptr, size_t capacity = kViewHistory);
  ~ExchangeJournal() override;

  // Rows reach the model in batches; flush() brings in what is waiting now.
  void add(const ExchangeRecord& record);
  void flush();
  void clear();
  // Recording starts with the journal; off, the link layer measures nothing.
  void setRecording(bool on);
  // Stops watching and lets go of the link, which is about to go.
  void release();

  // The rows the filters let through, oldest first; the table shows these.
  const ExchangeRecord& record(int row) const {
    return rows_.at(static_cast<size_t>(shown_[static_cast<size_t>(row)] - firstSeq_));
  }
  // Every row held, filters aside.
  size_t held() const { return rows_.size(); }
  // Only failures; only one function (0: every function).
  void setFailuresOnly(bool on);
  void setFunction(int function);
  bool accepts(const ExchangeRecord& r) const {
    return (!failuresOnly_ || r.status != 0) && (function_ == 0 || r.function == function_);
  }
  size_t capacity() const { return rows_.capacity(); }
  JournalStats stats() const;

  // One CSV line of a record (without the line end), and the header line.
  static QString csvHeader();
  static QString csvLine(const ExchangeRecord& r);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 signals:
  // After a batch of rows came in or the journal was cleared.
  void changed();

 private:
  static void Observe(const ExchangeRecord& record, void* context);
  void count(const ExchangeRecord& r, int sign);

  void rebuildShown();

  Link* link_;
  RingBuffer<ExchangeRecord> rows_;
  // Rows are numbered as they come; the filter keeps the numbers of the rows it lets through,
  // so a new row or a dropped old one costs the same whatever the journal holds.
  uint64_t firstSeq_ = 0;  // the number of rows_.at(0)
  std::deque<uint64_t> shown_;
  bool failuresOnly_ = false;
  int function_ = 0;
  std::vector<ExchangeRecord> pending_;
  QTimer batch_;
  size_t failures_ = 0;
  size_t probes_ = 0;
  size_t probesAnswered_ = 0;
  std::map<uint16_t, size_t> byStatus_;
};

// The status text without the blanks and quotes around it.
QString ExchangeStatusText(uint16_t status);
// A row's status text, with the reason a network port gave when there is one.
QString ExchangeStatusText(const ExchangeRecord& r);
// A frame's bytes in hex, "01 03 00 00".
QString FrameHex(const uint8_t* bytes, uint8_t count);
