// Pages that raise show and hide as the current page changes (and as the window that
// holds them is shown or hidden), and the check tool button with an image list.
#pragma once

#include <QIcon>
#include <QList>
#include <QTabWidget>
#include <QToolButton>

class TabSheet : public QWidget {
  Q_OBJECT

 public:
  explicit TabSheet(QWidget* parent = nullptr) : QWidget(parent) {}

 signals:
  void pageShow();
  void pageHide();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  friend class PageControl;
  bool hidePending_ = false;
};

// On a change of page the new page is shown before the old one is hidden.
class PageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget* parent = nullptr);
  void addPage(TabSheet* page, const QString& caption) { addTab(page, caption); }
  TabSheet* activePage() const { return qobject_cast<TabSheet*>(currentWidget()); }
  void setActivePage(TabSheet* page) { setCurrentWidget(page); }

 private:
  void raisePendingHides();
};

// A check-style tool button: down while pressed once, up at the next press; its picture
// is chosen from an image list by index.
class CheckToolButton : public QToolButton {
  Q_OBJECT

 public:
  explicit CheckToolButton(QWidget* parent = nullptr);
  bool down() const { return isChecked(); }
  // Not setDown: that one is QAbstractButton's pressed look, which this must not hide.
  void setPushed(bool down) { setChecked(down); }
  void setImages(const QList<QIcon>& images) { images_ = images; }
  int imageIndex() const { return imageIndex_; }
  void setImageIndex(int index);

 private:
  QList<QIcon> images_;
  int imageIndex_ = -1;
};
