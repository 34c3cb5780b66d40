#include "native/platform/sim/sim_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brelix::platform::sim {
namespace {

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in (0, 1) from a counter, so the noise at a frame never depends on what came before.
double uniform(uint64_t seed, uint64_t frame, uint64_t draw) {
  uint64_t bits = splitmix64(seed * 0x100000001B3ull ^ splitmix64(frame * 2 + draw));
  return (static_cast<double>(bits >> 11) + 0.5) / 9007199254740992.0;
}

}  // namespace

int32_t SimSignal::sample24(uint64_t frame, double rate) const {
  double v = 0;
  const double t = static_cast<double>(frame) / rate;
  for (const auto& tone : tones) {
    v += tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t + tone.phase * std::numbers::pi / 180);
  }
  if (noise > 0) {
    // Box-Muller: one normal draw per frame.
    double u1 = uniform(seed, frame, 0), u2 = uniform(seed, frame, 1);
    v += noise * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
  }
  if (std::isnan(v)) v = 0;  // a setup's bounds keep it finite; a signal made in code might not be
  v = std::clamp(std::round(v), -8388608.0, 8388607.0);
  return static_cast<int32_t>(v);
}

uint32_t encodeSample(int32_t value24, uint32_t bytesPerSample, uint8_t* out) {
  switch (bytesPerSample) {
    case 1: out[0] = static_cast<uint8_t>((value24 >> 16) + 128); return 1;
    case 3:
      out[0] = static_cast<uint8_t>(value24 & 0xFF);
      out[1] = static_cast<uint8_t>((value24 >> 8) & 0xFF);
      out[2] = static_cast<uint8_t>((value24 >> 16) & 0xFF);
      return 3;
    case 4: {
      auto v = static_cast<uint32_t>(value24) << 8;
      for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
      return 4;
    }
    default: {
      auto v = static_cast<uint16_t>(value24 >> 8);
      out[0] = static_cast<uint8_t>(v & 0xFF);
      out[1] = static_cast<uint8_t>(v >> 8);
      return 2;
    }
  }
}

}  // namespace brelix::platform::sim
