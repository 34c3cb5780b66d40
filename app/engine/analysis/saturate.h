#pragma once
// Stream arithmetic on values that may come from a hand-edited file: the result is formed in 128
// bits and saturates to the 64-bit range instead of overflowing.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvane {

inline int64_t saturate(__int128 value) {
  constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
  constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::clamp(value, kMin, kMax));
}

}  // namespace quorvane
