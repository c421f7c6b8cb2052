// A status bar of panels with their own texts. Each panel is as wide as its text, never
// narrower than its design width; the stretching panel takes the rest of the bar. Where the
// window cannot hold a text, the panel shows it shortened and the whole text as its tooltip,
// so a status bar never makes the window wider than the screen.
#pragma once

#include <QStatusBar>
#include <QVector>

class StatusPanel;

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusBar(QWidget* parent = nullptr) : QStatusBar(parent) {}
  // stretch: the panel that takes the rest of the bar; -1 for the last one.
  void setPanels(const QVector<int>& widths, const QStringList& texts, int stretch = -1);
  int panelCount() const { return panels_.size(); }
  QString panelText(int index) const;
  void setPanelText(int index, const QString& text);
  int panelWidth(int index) const;
  // The text as the panel shows it now: shortened where it does not fit.
  QString shownText(int index) const;

 private:
  QVector<StatusPanel*> panels_;
  QVector<int> widths_;
};
