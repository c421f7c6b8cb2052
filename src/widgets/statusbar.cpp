#include "widgets/statusbar.h"

#include <QLabel>
#include <algorithm>

void StatusBar::setPanels(const QVector<int>& widths, const QStringList& texts) {
  qDeleteAll(panels_);
  panels_.clear();
  widths_ = widths;
  for (int i = 0; i < widths.size(); ++i) {
    auto* label = new QLabel(i < texts.size() ? texts[i] : QString(), this);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    const bool last = i + 1 == widths.size();
    if (last) {
      label->setMinimumWidth(widths[i]);
    } else {
      label->setFixedWidth(widths[i]);
    }
    addWidget(label, last ? 1 : 0);
    panels_.push_back(label);
  }
}

QString StatusBar::panelText(int index) const {
  return index >= 0 && index < panels_.size() ? panels_[index]->text() : QString();
}

void StatusBar::setPanelText(int index, const QString& text) {
  if (index < 0 || index >= panels_.size()) return;
  QLabel* panel = panels_[index];
  panel->setText(text);
  if (index + 1 == panels_.size()) return;  // the last panel takes the rest of the bar
  // A text longer than the panel's design width widens the panel rather than lose digits.
  const int frame = 2 * panel->frameWidth() + 2 * panel->margin() + 4;
  const int needed = panel->fontMetrics().horizontalAdvance(text) + frame;
  panel->setFixedWidth(std::max(widths_[index], needed));
}

int StatusBar::panelWidth(int index) const {
  return index >= 0 && index < widths_.size() ? widths_[index] : 0;
}
