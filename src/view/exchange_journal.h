// The record of every exchange on the main link: a table model over the newest rows, fed by
// the link layer's exchange watcher, with the statistics the journal window shows.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>
#include <map>
#include <vector>

#include "link/exchange_watch.h"
#include "view/ring_buffer.h"

struct JournalStats {
  size_t exchanges = 0;
  size_t failures = 0;
  std::map<uint16_t, size_t> byStatus;  // failures only
  size_t timed = 0;                     // exchanges with a reply and a measured time
  double minMs = 0;
  double medianMs = 0;
  double maxMs = 0;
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
    kColumns
  };

  explicit ExchangeJournal(QObject* parent = nullptr, size_t capacity = kViewHistory);
  ~ExchangeJournal() override;

  // Rows reach the model in batches; flush() brings in what is waiting now.
  void add(const ExchangeRecord& record);
  void flush();
  void clear();

  const ExchangeRecord& record(int row) const {
    return rows_.at(static_cast<size_t>(row) + hidden_);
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

  RingBuffer<ExchangeRecord> rows_;
  size_t hidden_ = 0;  // oldest rows already announced as removed during a flush
  std::vector<ExchangeRecord> pending_;
  QTimer batch_;
  size_t failures_ = 0;
  std::map<uint16_t, size_t> byStatus_;
};

// The rows the journal window shows: all, or only failures, of one function or of all.
class JournalFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setFailuresOnly(bool on);
  void setFunction(int function);  // 0: every function

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool failuresOnly_ = false;
  int function_ = 0;
};

// The status text without the blanks and quotes around it.
QString ExchangeStatusText(uint16_t status);
