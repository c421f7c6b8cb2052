/*
 * A group box of radio buttons built from a string list into a grid, with a QButtonGroup whose
 * button ids are the item indexes. index_ holds the selection. onToggled updates it and raises
 * click whenever a button becomes checked, so clicks come from user picks and from setItemIndex
 * alike. setItems and setColumns both rebuild every button.
 */
#include "widgets/radiogroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

RadioGroup::RadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(6, 2, 6, 2);
  grid_->setHorizontalSpacing(8);
  grid_->setVerticalSpacing(0);
  connect(group_, &QButtonGroup::idToggled, this, &RadioGroup::onToggled);
}

void RadioGroup::setItems(const QStringList& items) {
  items_ = items;
  index_ = -1;
  rebuild();
}

void RadioGroup::setColumns(int columns) {
  columns_ = columns < 1 ? 1 : columns;
  rebuild();
}

void RadioGroup::rebuild() {
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  // Rows needed for the columns, rounded up. For example, 7 items in 3 columns give 3 rows, so
  // item 4 lands in row 1, column 1. With no items rows is 0, hence the guards below.
  const int rows = (items_.size() + columns_ - 1) / columns_;
  for (int i = 0; i < items_.size(); ++i) {
    auto* b = new QRadioButton(items_[i], this);
    group_->addButton(b, i);
    // Filled column by column, as the items read top to bottom.
    grid_->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
  }
  // Re-checks the selected button after setColumns without raising a click; setItems resets index_
  // first, so it leaves every button unchecked.
  if (index_ >= 0 && index_ < items_.size()) {
    const QSignalBlocker block(group_);
    group_->button(index_)->setChecked(true);
  }
}

QRadioButton* RadioGroup::button(int index) const {
  return qobject_cast<QRadioButton*>(group_->button(index));
}

void RadioGroup::setItemIndex(int index) {
  if (index < -1) index = -1;
  if (index >= items_.size()) index = items_.size() - 1;
  if (index == index_) return;
  if (index < 0) {
    // An exclusive group cannot uncheck its last button.
    const QSignalBlocker block(group_);
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
    index_ = -1;
    return;
  }
  group_->button(index)->setChecked(true);  // onToggled raises the click
}

void RadioGroup::onToggled(int id, bool checked) {
  if (!checked || id == index_) return;
  index_ = id;
  emit click();
}
