/*
 * A combo box that raises change only on activated, which user picks emit, and dropDown before its
 * popup opens.
 */
#include "widgets/dropdownlist.h"

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  connect(this, &QComboBox::activated, this, [this](int) { emit change(); });
}

void DropDownList::showPopup() {
  emit dropDown();
  QComboBox::showPopup();
}
