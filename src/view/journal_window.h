// The exchange journal's window: statistics, filters and the table of exchanges.
#pragma once

#include <QWidget>

class ExchangeJournal;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

class JournalWindow : public QWidget {
  Q_OBJECT

 public:
  explicit JournalWindow(ExchangeJournal& journal, QWidget* parent = nullptr);

  // Writes the rows the table shows (the filters apply); false with nothing written when the file
  // fails.
  bool saveCsv(const QString& path) const;
  void refreshStats();

  QLabel* Stats;
  QLabel* Capacity;
  QCheckBox* FailuresOnly;
  QComboBox* FunctionFilter;  // item data: the function, 0 for all
  QPushButton* Save;
  QPushButton* Clear;
  QTableView* Table;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void saveClick();
  ExchangeJournal& journal_;
  QTimer* statsTimer_;
  bool followEnd_ = true;
  bool placedOnScreen_ = false;
};
