// Group box with a click on its frame, check box whose click follows every change of
// its state, list box and memo with clicks.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>

class GroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit GroupBox(const QString& caption, QWidget* parent = nullptr)
      : QGroupBox(caption, parent) {}

 signals:
  void click();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class CheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit CheckBox(const QString& caption, QWidget* parent = nullptr);

 signals:
  void click();
};

class ListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit ListBox(QWidget* parent = nullptr) : QListWidget(parent) {}
  // Appends a line and keeps it in view.
  void addLine(const QString& line);
  QStringList lines() const;

 signals:
  void click();
  void dblClick();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool pressed_ = false;
};

class Memo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit Memo(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

 signals:
  void dblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};
