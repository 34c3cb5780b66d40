#include "native/platform/sim/sim_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brelix::platform::sim {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in (0, 1) from the high 53 bits.
double open01(uint64_t bits) { return (static_cast<double>(bits >> 11) + 0.5) / 9007199254740992.0; }

// The random words of one frame, from a counter, so the noise at a frame never depends on what
// came before.
class FrameDraws {
 public:
  FrameDraws(uint64_t seed, uint64_t frame) : state_(splitmix64(seed * 0x100000001B3ull ^ splitmix64(frame))) {}
  uint64_t next() { return splitmix64(state_ + 0x9E3779B97F4A7C15ull * ++drawn_); }

 private:
  uint64_t state_;
  uint64_t drawn_ = 0;
};

// The layers of the ziggurat method for the standard normal distribution (128 layers, with the
// index and the uniform taken from separate bits of a word).
struct Ziggurat {
  static constexpr int kLayers = 128;
  static constexpr double kTail = 3.442619855899;       // where the bottom layer's tail starts
  static constexpr double kArea = 9.91256303526217e-3;  // the area of each layer
  double x[kLayers + 1];
  double ratio[kLayers];  // x[i + 1] / x[i]: the part of layer i inside the curve for sure

  Ziggurat() {
    double f = std::exp(-0.5 * kTail * kTail);
    x[0] = kArea / f;
    x[1] = kTail;
    x[kLayers] = 0;
    for (int i = 2; i < kLayers; ++i) {
      x[i] = std::sqrt(-2 * std::log(kArea / x[i - 1] + f));
      f = std::exp(-0.5 * x[i] * x[i]);
    }
    for (int i = 0; i < kLayers; ++i) ratio[i] = x[i + 1] / x[i];
  }
};

const Ziggurat& ziggurat() {
  static const Ziggurat z;
  return z;
}

// One standard normal draw; transcendental calls only in the rare wedge and tail cases.
double normal(FrameDraws& draws) {
  const Ziggurat& z = ziggurat();
  for (;;) {
    const uint64_t bits = draws.next();
    const auto i = static_cast<int>(bits & (Ziggurat::kLayers - 1));
    const double u = 2 * open01(bits) - 1;
    if (std::fabs(u) < z.ratio[i]) return u * z.x[i];
    if (i == 0) {
      double x, y;
      do {
        x = std::log(open01(draws.next())) / Ziggurat::kTail;
        y = std::log(open01(draws.next()));
      } while (-2 * y < x * x);
      return u < 0 ? x - Ziggurat::kTail : Ziggurat::kTail - x;
    }
    const double x = u * z.x[i];
    const double f0 = std::exp(-0.5 * (z.x[i] * z.x[i] - x * x));
    const double f1 = std::exp(-0.5 * (z.x[i + 1] * z.x[i + 1] - x * x));
    if (f1 + open01(draws.next()) * (f0 - f1) < 1.0) return x;
  }
}

// cos and sin of 2 pi times the fraction of the cycles: reduced first, so the angle stays exact
// however many cycles have passed. A frequency too large for an angle gives no number.
std::array<double, 2> cyclesAngle(const SimTone& tone, double cycles) {
  if (!std::isfinite(kTwoPi * tone.frequency)) return {NAN, NAN};
  const double a = kTwoPi * (cycles - std::floor(cycles));
  return {std::cos(a), std::sin(a)};
}

// The tone's angle at the first frame of a span.
std::array<double, 2> spanAngle(const SimTone& tone, double rate, uint64_t span) {
  const auto first = static_cast<double>(span << SimSignalRenderer::kSpanBits);
  return cyclesAngle(tone, tone.frequency * first / rate + tone.phase / 360);
}

// The angle the tone turns through in the first k frames of a span.
std::array<double, 2> turnAngle(const SimTone& tone, double rate, uint32_t k) {
  return cyclesAngle(tone, tone.frequency * static_cast<double>(k) / rate);
}

// sin(span angle + turn), times the amplitude.
double toneValue(double amplitude, const std::array<double, 2>& span, const std::array<double, 2>& turn) {
  return amplitude * (span[1] * turn[0] + span[0] * turn[1]);
}

int32_t finish(double v, const SimSignal& signal, uint64_t frame) {
  if (signal.noise > 0) {
    FrameDraws draws(signal.seed, frame);
    v += signal.noise * normal(draws);
  }
  if (std::isnan(v)) v = 0;  // a setup's bounds keep it finite; a signal made in code might not be
  return static_cast<int32_t>(std::clamp(std::round(v), -8388608.0, 8388607.0));
}

}  // namespace

int32_t SimSignal::sample24(uint64_t frame, double rate) const {
  const uint64_t span = frame >> SimSignalRenderer::kSpanBits;
  const auto k = static_cast<uint32_t>(frame & (SimSignalRenderer::kSpan - 1));
  double v = 0;
  for (const SimTone& tone : tones)
    v += toneValue(tone.amplitude, spanAngle(tone, rate, span), turnAngle(tone, rate, k));
  return finish(v, *this, frame);
}

SimSignalRenderer::SimSignalRenderer(const SimSignal& signal, double rate) : signal_(signal), rate_(rate) {
  for (const SimTone& tone : signal.tones) {
    Tone t{tone, std::vector<std::array<double, 2>>(kSpan)};
    for (uint32_t k = 0; k < kSpan; ++k) t.turns[k] = turnAngle(tone, rate, k);
    tones_.push_back(std::move(t));
  }
}

int32_t SimSignalRenderer::sample24(uint64_t frame) const {
  int32_t v = 0;
  render(frame, 1, &v, 1);
  return v;
}

void SimSignalRenderer::render(uint64_t from, uint32_t count, int32_t* out, size_t stride) const {
  std::array<double, kSpan> sums;
  for (uint32_t done = 0; done < count;) {
    const uint64_t frame = from + done;
    const uint64_t span = frame >> kSpanBits;
    const auto k0 = static_cast<uint32_t>(frame & (kSpan - 1));
    const uint32_t n = std::min(kSpan - k0, count - done);
    std::fill_n(sums.begin(), n, 0.0);
    for (const Tone& t : tones_) {
      const std::array<double, 2> angle = spanAngle(t.tone, rate_, span);
      const std::array<double, 2>* turns = t.turns.data() + k0;
      for (uint32_t i = 0; i < n; ++i) sums[i] += toneValue(t.tone.amplitude, angle, turns[i]);
    }
    for (uint32_t i = 0; i < n; ++i) out[size_t{done + i} * stride] = finish(sums[i], signal_, frame + i);
    done += n;
  }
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
