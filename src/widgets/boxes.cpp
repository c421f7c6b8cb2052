/*
 * Turns Qt's mouse and toggle events into click and double-click signals. The group box clicks on
 * a left release inside its rectangle, the check box on every toggle, the list box on a left press
 * followed by a left release, and the memo on a left double click. In the list box, pressed_ ties
 * each release to its own press.
 */
#include "widgets/boxes.h"

#include <QMouseEvent>

void GroupBox::mouseReleaseEvent(QMouseEvent* e) {
  QGroupBox::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit click();
}

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  connect(this, &QCheckBox::toggled, this, [this](bool) { emit click(); });
}

void ListBox::addLine(const QString& line) {
  addItem(line);
  scrollToBottom();
}

QStringList ListBox::lines() const {
  QStringList out;
  for (int i = 0; i < count(); ++i) out << item(i)->text();
  return out;
}

void ListBox::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  QListWidget::mousePressEvent(e);
}

void ListBox::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  // Only a release that follows a left press in this list gives a click. pressed_ is cleared after
  // each release either way, so a stray release gives none.
  if (pressed_ && e->button() == Qt::LeftButton) emit click();
  pressed_ = false;
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  pressed_ = false;  // the first click was already raised
  QListWidget::mouseDoubleClickEvent(e);
  if (e->button() == Qt::LeftButton) emit dblClick();
}

void Memo::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  if (e->button() == Qt::LeftButton) emit dblClick();
}
