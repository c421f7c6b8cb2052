/*
 * A status bar whose panels are StatusPanel labels, each keeping its whole text apart from the
 * possibly shortened text it shows. setPanels deletes the old panels and adds one per width,
 * giving the stretching one stretch factor 1. Panel text goes through setFullText, which asks for
 * a new layout and elides again. Each panel also elides on every resize, so the shown text follows
 * the width the layout gives it.
 */
#include "widgets/statusbar.h"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

class StatusPanel : public QLabel {
 public:
  StatusPanel(int designWidth, bool stretch, QWidget* parent)
      : QLabel(parent), designWidth_(designWidth), stretch_(stretch) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setSizePolicy(stretch ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Preferred);
  }

  const QString& fullText() const { return full_; }

  void setFullText(const QString& text) {
    full_ = text;
    updateGeometry();
    elide();
  }

  QSize sizeHint() const override {
    const int needed = fontMetrics().horizontalAdvance(full_) + chrome();
    return {stretch_ ? std::max(designWidth_, needed) : std::max(designWidth_, needed),
            QLabel::sizeHint().height()};
  }

  // The window may be narrower than the texts; the panels then shorten them.
  QSize minimumSizeHint() const override {
    // Lets the layout squeeze a panel to six average characters plus chrome, or to its design
    // width if that is smaller. With an average character width of 7 pixels, that is 42 plus
    // chrome.
    return {std::min(designWidth_, 2 * fontMetrics().averageCharWidth() * 3 + chrome()),
            QLabel::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    elide();
  }

 private:
  int chrome() const { return 2 * frameWidth() + 2 * margin() + 2 * indent() + 6; }

  void elide() {
    // Room is the contents width less the margins and 2 more pixels, never below 0. A text wider
    // than that is cut at the right with an ellipsis.
    const int room = std::max(0, contentsRect().width() - 2 * margin() - 2);
    const QString shown = fontMetrics().horizontalAdvance(full_) <= room
                              ? full_
                              : fontMetrics().elidedText(full_, Qt::ElideRight, room);
    if (text() != shown) QLabel::setText(shown);
    // The whole text is the tooltip only while the panel shows it shortened.
    setToolTip(shown == full_ ? QString() : full_);
  }

  int designWidth_;
  bool stretch_;
  QString full_;
};

void StatusBar::setPanels(const QVector<int>& widths, const QStringList& texts, int stretch) {
  qDeleteAll(panels_);
  panels_.clear();
  widths_ = widths;
  // Any negative stretch picks the last panel. With no widths, no panel is made and none
  // stretches.
  if (stretch < 0) stretch = widths.size() - 1;
  for (int i = 0; i < widths.size(); ++i) {
    auto* panel = new StatusPanel(widths[i], i == stretch, this);
    panel->setFullText(i < texts.size() ? texts[i] : QString());
    addWidget(panel, i == stretch ? 1 : 0);
    panels_.push_back(panel);
  }
}

QString StatusBar::panelText(int index) const {
  return index >= 0 && index < panels_.size() ? panels_[index]->fullText() : QString();
}

QString StatusBar::shownText(int index) const {
  return index >= 0 && index < panels_.size() ? panels_[index]->text() : QString();
}

void StatusBar::setPanelText(int index, const QString& text) {
  if (index < 0 || index >= panels_.size()) return;
  panels_[index]->setFullText(text);
}

int StatusBar::panelWidth(int index) const {
  return index >= 0 && index < widths_.size() ? widths_[index] : 0;
}
