#pragma once
// Fixed-capacity ring whose push always overwrites the oldest element; the filters keep their
// input and output histories in it.

#include <cstdint>
#include <vector>

namespace brelix {

template <typename T>
class RixCycleBuffer {
 public:
  // All items start at zero and the ring counts as full: a filter's past before its first sample
  // is silence.
  explicit RixCycleBuffer(int32_t capacity)
      : items_(static_cast<size_t>(capacity > 0 ? capacity : 1), T{}), capacity_(capacity > 0 ? capacity : 1) {}

  void Push(T x) {
    oldest_ = (oldest_ + 1) % capacity_;
    items_[static_cast<size_t>(write_)] = x;
    write_ = (write_ + 1) % capacity_;
    full_ = write_ == oldest_ ? 1 : 0;
  }

  // Element j back from the newest; j = 0 is the newest. j must be below the capacity.
  T Back(int32_t j) const { return items_[static_cast<size_t>((oldest_ + capacity_ - 1 - j) % capacity_)]; }

  int32_t Capacity() const { return capacity_; }
  bool Full() const { return full_ != 0; }

 private:
  std::vector<T> items_;
  int32_t capacity_;
  int32_t oldest_ = 0;  // also the next write position
  int32_t write_ = 0;
  int32_t full_ = 1;
};

}  // namespace brelix
