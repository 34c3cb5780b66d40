#pragma once
// The signal of one simulated channel: tones plus seeded noise, as a pure function of the frame
// index, in counts of a 24-bit sample. Other sample widths carry the same signal at their width.

#include <array>
#include <cstddef>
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

// A signal prepared for one rate, rendering stretches of frames with the same values as
// SimSignal::sample24. A tone's angle at a frame is split into the angle at the frame's span of
// kSpan frames (two transcendental calls a span) and its turn within the span (a table), so a
// sample costs a few multiplications; the noise is drawn without transcendental calls nearly
// always.
class SimSignalRenderer {
 public:
  static constexpr uint32_t kSpanBits = 10;
  static constexpr uint32_t kSpan = 1u << kSpanBits;

  SimSignalRenderer(const SimSignal& signal, double rate);
  int32_t sample24(uint64_t frame) const;
  // Frames [from, from + count) into out[0], out[stride], out[2 * stride], ...
  void render(uint64_t from, uint32_t count, int32_t* out, std::size_t stride) const;

 private:
  struct Tone {
    SimTone tone;
    std::vector<std::array<double, 2>> turns;  // cos and sin of the turn at each frame of a span
  };
  SimSignal signal_;
  double rate_;
  std::vector<Tone> tones_;
};

// The 24-bit value as a sample of 1 (unsigned, 128 = zero), 2, 3 or 4 bytes (any other width: 2),
// little-endian into out; returns the bytes written.
uint32_t encodeSample(int32_t value24, uint32_t bytesPerSample, uint8_t* out);

}  // namespace brelix::platform::sim
