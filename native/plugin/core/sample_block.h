#pragma once
// One converted half of the capture buffer: 32-bit samples of all channels, interleaved.

#include <cstdint>
#include <vector>

namespace brelix {

struct SampleBlock {
  std::vector<int32_t> samples;  // exactly count values once filled
  int32_t count = 0;
};

}  // namespace brelix
