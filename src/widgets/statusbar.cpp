#include "widgets/statusbar.h"

#include <QLabel>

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
  if (index >= 0 && index < panels_.size()) panels_[index]->setText(text);
}

int StatusBar::panelWidth(int index) const {
  return index >= 0 && index < widths_.size() ? widths_[index] : 0;
}
