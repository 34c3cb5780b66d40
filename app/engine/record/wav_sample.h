#pragma once
// One stored sample of a record file as an integer: little-endian, 8-bit samples unsigned
// around 128, 16-, 24- and 32-bit samples signed. A function per sample size, so a loop over
// samples of one size inlines its decoding rather than choosing it again for every sample.

#include <cstdint>

namespace quorvane::wav {

template <int Bytes>
inline int32_t decodeSample(const unsigned char* p) {
  static_assert(Bytes >= 1 && Bytes <= 4);
  if constexpr (Bytes == 1) {
    return static_cast<int32_t>(p[0]) - 128;
  } else if constexpr (Bytes == 2) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  } else if constexpr (Bytes == 3) {
    const uint32_t u =
        static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    return static_cast<int32_t>(u << 8) >> 8;
  } else {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
}

}  // namespace quorvane::wav
