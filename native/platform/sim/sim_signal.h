#pragma once
// The signal of one simulated channel: tones plus seeded noise, as a pure function of the frame
// index, in counts of a 24-bit sample. Other sample widths carry the same signal at their width.

#include <cstdint>
#include <vector>

namespace brelix::platform::sim {

struct SimTone {
  double frequency = 0;  // Hz
  double amplitude = 0;  // peak, counts of a 24-bit sample
  double phase = 0;      // degrees at frame 0
};

struct SimSignal {
  std::vector<SimTone> tones;
  double noise = 0;  // RMS counts of a 24-bit sample
  uint64_t seed = 1;

  // The 24-bit sample at a frame, rounded and clipped to -8388608..8388607.
  int32_t sample24(uint64_t frame, double rate) const;
};

// The 24-bit value as a sample of 1 (unsigned, 128 = zero), 2, 3 or 4 bytes (any other width: 2),
// little-endian into out; returns the bytes written.
uint32_t encodeSample(int32_t value24, uint32_t bytesPerSample, uint8_t* out);

}  // namespace brelix::platform::sim
