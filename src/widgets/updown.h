// An up-down: two arrow buttons stepping a position within min..max, optionally shown
// in a buddy edit. A step proposes position +/- increment, which may lie outside the
// range; `changing` and then `changingEx` may refuse it; the position then moves,
// clamped to the range, and the buddy's text follows.
#pragma once

#include <QWidget>
#include <functional>

class Edit;
class QToolButton;

class UpDown : public QWidget {
  Q_OBJECT

 public:
  enum Direction { None = 0, Up = 1, Down = 2 };

  explicit UpDown(QWidget* parent = nullptr);

  int min() const { return min_; }
  int max() const { return max_; }
  int position() const { return position_; }
  int increment() const { return increment_; }
  void setMin(int v) { min_ = v; }
  void setMax(int v) { max_ = v; }
  void setRange(int lo, int hi) {
    min_ = lo;
    max_ = hi;
  }
  void setIncrement(int v) { increment_ = v; }
  // Clamped to the range; the buddy shows the new position.
  void setPosition(int v);
  // The edit that shows the position; its text is also where a step starts from.
  void setBuddy(Edit* buddy);
  Edit* buddy() const { return buddy_; }

  // What one click on an arrow does.
  void step(Direction direction);

  std::function<void(bool& allowChange)> changing;
  std::function<void(bool& allowChange, int newValue, int direction)> changingEx;

 signals:
  // After a step that was allowed, with the direction.
  void click(int direction);

 private:
  void showInBuddy();

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int increment_ = 1;
  Edit* buddy_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
};
