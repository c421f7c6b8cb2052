// The about box: the program's icon, product name and version.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TFabout : public QDialog {
  Q_OBJECT

 public:
  explicit TFabout(QWidget* parent = nullptr);

  QFrame* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QPushButton* OKButton;
};
