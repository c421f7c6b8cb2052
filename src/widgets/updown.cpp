/*
 * An up-down control of two auto-repeating arrow buttons. Each click calls step, which may start
 * from a number typed in the buddy edit. It then asks the changing and changingEx hooks in that
 * order, stores the clamped position, writes it to the buddy and emits click with the direction.
 */
#include "widgets/updown.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/edit.h"

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFixedSize(17, 11);
    b->setFocusPolicy(Qt::NoFocus);
    box->addWidget(b);
  }
  setFixedWidth(17);
  connect(up_, &QToolButton::clicked, this, [this] { step(Up); });
  connect(down_, &QToolButton::clicked, this, [this] { step(Down); });
}

void UpDown::setPosition(int v) {
  // Clamps to min_..max_: with the range 0..100, 105 becomes 100 and -3 becomes 0.
  position_ = v < min_ ? min_ : (v > max_ ? max_ : v);
  showInBuddy();
}

void UpDown::setBuddy(Edit* buddy) {
  buddy_ = buddy;
  showInBuddy();
}

void UpDown::showInBuddy() {
  if (buddy_) buddy_->setText(QString::number(position_));
}

void UpDown::step(Direction direction) {
  if (direction == None) return;
  // A number typed into the buddy is the position the step starts from.
  if (buddy_) {
    bool ok = false;
    const int typed = buddy_->text().trimmed().toInt(&ok);
    if (ok) position_ = typed;
  }
  // Left unclamped, so changingEx sees values past the range; setPosition clamps only after both
  // hooks allow the step.
  const int proposed = position_ + (direction == Up ? increment_ : -increment_);
  bool allow = true;
  if (changing) changing(allow);
  if (!allow) return;
  if (changingEx) changingEx(allow, proposed, direction);
  if (!allow) return;
  setPosition(proposed);
  emit click(direction);
}
