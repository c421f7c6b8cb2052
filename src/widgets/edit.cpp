/*
 * Line edits that relay QLineEdit's text changes as change, turn left presses and releases into
 * click and double click, and pass each single typed character through an optional keyPress filter
 * before QLineEdit handles it. LabeledEdit lays a caption label above or to the left of an Edit.
 * It makes the edit the label's buddy and its own focus proxy, and forwards the edit's three
 * signals as its own.
 */
#include "widgets/edit.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

Edit::Edit(QWidget* parent) : Edit(QString(), parent) {}

Edit::Edit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  connect(this, &QLineEdit::textChanged, this, [this](const QString&) { emit change(); });
}

void Edit::keyPressEvent(QKeyEvent* e) {
  const QString typed = e->text();
  // Only single-character keys without Control reach the filter; other keys go straight to
  // QLineEdit. The filter changes key in place. A null key swallows the keystroke. A different key
  // is applied here: backspace for '\b', otherwise inserted. An unchanged key falls through to the
  // normal handling.
  if (keyPress && typed.size() == 1 && !(e->modifiers() & Qt::ControlModifier)) {
    QChar key = typed.at(0);
    keyPress(key);
    if (key.isNull()) {
      e->accept();
      return;
    }
    if (key != typed.at(0)) {
      if (key == QLatin1Char('\b')) {
        backspace();
      } else {
        insert(QString(key));
      }
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

void Edit::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  QLineEdit::mousePressEvent(e);
}

void Edit::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  // The click needs the press and the release both on this edit, with the release inside it;
  // pressed_ is cleared after each release.
  if (pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    pressed_ = false;
    emit click();
  }
  pressed_ = false;
}

void Edit::mouseDoubleClickEvent(QMouseEvent* e) {
  // The first press and release already gave the click; the second press is the double one.
  pressed_ = false;
  QLineEdit::mouseDoubleClickEvent(e);
  if (e->button() == Qt::LeftButton) emit dblClick();
}

LabeledEdit::LabeledEdit(const QString& caption, QWidget* parent, LabelPosition pos)
    : QWidget(parent), label_(new QLabel(caption, this)), edit_(new Edit(this)) {
  QBoxLayout* box = pos == Above ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                 : static_cast<QBoxLayout*>(new QHBoxLayout(this));
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(pos == Above ? 1 : 4);
  box->addWidget(label_);
  box->addWidget(edit_, 1);
  label_->setBuddy(edit_);
  setFocusProxy(edit_);
  connect(edit_, &Edit::change, this, &LabeledEdit::change);
  connect(edit_, &Edit::click, this, &LabeledEdit::click);
  connect(edit_, &Edit::dblClick, this, &LabeledEdit::dblClick);
}

QString LabeledEdit::text() const { return edit_->text(); }
void LabeledEdit::setText(const QString& text) { edit_->setText(text); }
void LabeledEdit::setReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }
void LabeledEdit::setKeyPress(std::function<void(QChar&)> filter) {
  edit_->keyPress = std::move(filter);
}
