// A group of radio buttons in columns whose click follows every change of the item
// index, whether the user or the program makes it.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit RadioGroup(const QString& caption, QWidget* parent = nullptr);

  void setItems(const QStringList& items);
  QStringList items() const { return items_; }
  int count() const { return items_.size(); }
  void setColumns(int columns);
  int columns() const { return columns_; }

  int itemIndex() const { return index_; }
  // -1 clears the selection without a click; an index already selected changes nothing.
  void setItemIndex(int index);
  QRadioButton* button(int index) const;

 signals:
  void click();

 private:
  void rebuild();
  void onToggled(int id, bool checked);

  QStringList items_;
  int columns_ = 1;
  int index_ = -1;
  QButtonGroup* group_;
  QGridLayout* grid_;
};
