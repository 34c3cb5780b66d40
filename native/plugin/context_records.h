#pragma once
// What the analysis exports share: how a context record and its arrays are made, and the guard
// that keeps every exception on this side of the C interface. A record and everything it points
// to is made with new and freed by its release export, which also takes a record still half made.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brelix::records {

// count zeroed values, at least one, so an empty range still hands the program a valid pointer.
template <typename T>
T* NewZeroed(std::size_t count) {
  return new T[std::max<std::size_t>(count, 1)]();
}

// A count the program passed, negative read as none.
inline std::size_t CountOf(int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// A zero-terminated copy in an array of at least 4 bytes: the program reads a unit array at
// least that long.
char* CopyText(std::string_view text);

// The text of a pointer the program passed; empty for null.
std::string TextOrEmpty(const char* text);

// A record under construction: released by its release export unless handed out.
template <auto Release>
struct ReleaseWith {
  template <typename Record>
  void operator()(Record* record) const {
    Release(record);
  }
};
template <typename Record, auto Release>
using Building = std::unique_ptr<Record, ReleaseWith<Release>>;

// The export's body; an exception thrown by it answers failed instead (null for a create).
template <typename T, typename Body>
T Guarded(T failed, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace brelix::records
