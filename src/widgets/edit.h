// One-line edits: change on every text change (user or code), click, double click and
// a key filter that sees each typed character and may discard or replace it.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>

class QLabel;

class Edit : public QLineEdit {
  Q_OBJECT

 public:
  explicit Edit(QWidget* parent = nullptr);
  explicit Edit(const QString& text, QWidget* parent = nullptr);

  // Gets the typed character (backspace as '\b'); setting it to QChar() discards it.
  std::function<void(QChar&)> keyPress;

 signals:
  void change();
  void click();
  void dblClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool pressed_ = false;
};

// An edit with its caption label, above it or to its left; hiding or disabling it
// takes the label along.
class LabeledEdit : public QWidget {
  Q_OBJECT

 public:
  enum LabelPosition { Above, Left };
  LabeledEdit(const QString& caption, QWidget* parent = nullptr, LabelPosition pos = Above);

  Edit* edit() const { return edit_; }
  QLabel* label() const { return label_; }
  QString text() const;
  void setText(const QString& text);
  void setReadOnly(bool readOnly);
  void setKeyPress(std::function<void(QChar&)> filter);

 signals:
  void change();
  void click();
  void dblClick();

 private:
  QLabel* label_;
  Edit* edit_;
};
