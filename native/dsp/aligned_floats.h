#pragma once
// A fixed-size float array on a 64-byte boundary, so vector loads of the transform stay aligned,
// and an allocator that puts a vector's elements on such a boundary.

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace brelix {

class AlignedFloats {
 public:
  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t count) { resize(count); }
  ~AlignedFloats() { release(); }
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;

  // Discards the contents; the new array is zero-filled.
  void resize(std::size_t count) {
    release();
    if (count == 0) return;
    data_ = static_cast<float*>(::operator new(count * sizeof(float), std::align_val_t(kAlignment)));
    std::memset(data_, 0, count * sizeof(float));
    size_ = count;
  }
  void release() {
    if (data_ != nullptr) ::operator delete(data_, std::align_val_t(kAlignment));
    data_ = nullptr;
    size_ = 0;
  }
  float* data() { return data_; }
  const float* data() const { return data_; }
  std::size_t size() const { return size_; }
  float& operator[](std::size_t i) { return data_[i]; }
  float operator[](std::size_t i) const { return data_[i]; }

 private:
  static constexpr std::size_t kAlignment = 64;
  float* data_ = nullptr;
  std::size_t size_ = 0;
};

// Elements from a 64-byte boundary on: vector loads never straddle two cache lines.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::size_t kAlignment = 64;

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}  // allocators of other element types convert

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(kAlignment)));
  }
  void deallocate(T* values, std::size_t) { ::operator delete(values, std::align_val_t(kAlignment)); }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
};

using CacheLineFloats = std::vector<float, CacheLineAllocator<float>>;

}  // namespace brelix
