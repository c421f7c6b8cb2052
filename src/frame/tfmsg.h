// The search wait box: always on top, fixed border, no title-bar buttons.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

class TFmsg : public QDialog {
  Q_OBJECT

 public:
  explicit TFmsg(QWidget* parent = nullptr);

  QLabel* Label1;  // set by the search before the box is shown
  QLabel* Label2;
  QPushButton* Bmsg_cancel;
  QTimer* Timer1;  // runs for the life of the program

  // Stops a running search as Q does, and hides the box.
  void Bmsg_cancelClick();
  // Closes the box when Q was pressed since the previous check.
  void Timer1Timer();
};
