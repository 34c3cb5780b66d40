#pragma once
// The PCM capture format record (18 bytes on the wire of the Windows interface).

#include <cstdint>

namespace brelix::platform {

inline constexpr uint16_t kPcmFormatTag = 1;

struct PcmFormat {
  uint16_t formatTag = kPcmFormatTag;
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;

  friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

}  // namespace brelix::platform
