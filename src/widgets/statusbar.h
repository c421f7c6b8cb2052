// A status bar of panels with fixed widths and their own texts; the last panel takes
// the rest of the bar.
#pragma once

#include <QStatusBar>
#include <QVector>

class QLabel;

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusBar(QWidget* parent = nullptr) : QStatusBar(parent) {}
  void setPanels(const QVector<int>& widths, const QStringList& texts);
  int panelCount() const { return panels_.size(); }
  QString panelText(int index) const;
  void setPanelText(int index, const QString& text);
  int panelWidth(int index) const;

 private:
  QVector<QLabel*> panels_;
  QVector<int> widths_;
};
