// A drop-down list whose change is raised only by the user's pick, never by code.
#pragma once

#include <QComboBox>

class DropDownList : public QComboBox {
  Q_OBJECT

 public:
  explicit DropDownList(QWidget* parent = nullptr);

  int itemIndex() const { return currentIndex(); }
  void setItemIndex(int index) { setCurrentIndex(index); }

 signals:
  void change();
  // Just before the list drops down: a handler may refill it.
  void dropDown();

 public:
  void showPopup() override;
};
