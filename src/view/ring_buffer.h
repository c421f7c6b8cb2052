// A bounded store that keeps the newest entries: once full, each push drops the oldest.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

template <class T>
class RingBuffer {
 public:
  explicit RingBuffer(size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // Returns true when the oldest entry made room.
  bool push(const T& value) {
    if (items_.size() < capacity_) {
      items_.push_back(value);
      return false;
    }
    items_[head_] = value;
    head_ = (head_ + 1) % capacity_;
    return true;
  }

  // i = 0 is the oldest entry held.
  const T& at(size_t i) const {
    const size_t k = head_ + i;
    return items_[k < items_.size() ? k : k - items_.size()];
  }
  const T& back() const { return at(size() - 1); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_t capacity() const { return capacity_; }
  void clear() {
    items_.clear();
    head_ = 0;
  }

 private:
  size_t capacity_;
  size_t head_ = 0;  // the oldest entry once the store is full
  std::vector<T> items_;
};

// Both windows keep this many rows or points.
constexpr size_t kViewHistory = 100000;

// "100 000": thousands apart with plain blanks, as the windows state their bound.
inline std::string GroupedThousands(size_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, " ");
  return digits;
}
