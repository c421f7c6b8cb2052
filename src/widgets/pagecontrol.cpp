#include "widgets/pagecontrol.h"

#include <QShowEvent>

void TabSheet::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A minimised and restored window does not show the page anew.
  if (!e->spontaneous()) emit pageShow();
}

void TabSheet::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (e->spontaneous()) return;
  // Hidden by a change of page: raised once the new page has been shown.
  if (qobject_cast<PageControl*>(parentWidget() ? parentWidget()->parentWidget() : nullptr) &&
      parentWidget()->parentWidget()->isVisible()) {
    hidePending_ = true;
    return;
  }
  emit pageHide();
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, &PageControl::raisePendingHides);
}

void PageControl::raisePendingHides() {
  for (int i = 0; i < count(); ++i) {
    auto* page = qobject_cast<TabSheet*>(widget(i));
    if (page && page->hidePending_) {
      page->hidePending_ = false;
      emit page->pageHide();
    }
  }
}

CheckToolButton::CheckToolButton(QWidget* parent) : QToolButton(parent) { setCheckable(true); }

void CheckToolButton::setImageIndex(int index) {
  imageIndex_ = index;
  setIcon(index >= 0 && index < images_.size() ? images_[index] : QIcon());
}
