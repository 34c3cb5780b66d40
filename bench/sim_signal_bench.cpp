// One second of the shipped simulated accelerometer (two channels at 48 kHz: a 159.2 Hz tone
// with a little noise, and noise alone), rendered as the simulated device's producer thread
// renders it, against the plain per-sample evaluation with the maths library (a sine per tone,
// and a logarithm, a square root and a cosine for each normal draw of the noise). Before timing,
// the rendered frames are checked against the signal's own sample function, and both sides'
// RMS against the tone's and the noise's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "bench/bench_support.h"
#include "native/platform/sim/sim_signal.h"

namespace {

using brelix::platform::sim::SimSignal;
using brelix::platform::sim::SimSignalRenderer;

constexpr double kRate = 48000;
constexpr uint32_t kFrames = 48000;
constexpr uint32_t kBlock = 6000;  // what the producer renders at a time

std::vector<SimSignal> Signals() {
  SimSignal tone;
  tone.tones = {{159.2, 392400.0, 0}};
  tone.noise = 40;
  tone.seed = 11;
  SimSignal noise;
  noise.noise = 200;
  noise.seed = 12;
  return {tone, noise};
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double Uniform(uint64_t seed, uint64_t frame, uint64_t draw) {
  return (static_cast<double>(Mix(seed * 0x100000001B3ull ^ Mix(frame * 2 + draw)) >> 11) + 0.5) / 9007199254740992.0;
}

// The plain evaluation of one frame: the tones' sines and a Box-Muller normal draw.
int32_t PlainSample(const SimSignal& s, uint64_t frame) {
  double v = 0;
  const double t = static_cast<double>(frame) / kRate;
  for (const auto& tone : s.tones)
    v += tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t + tone.phase * std::numbers::pi / 180);
  if (s.noise > 0) {
    const double u1 = Uniform(s.seed, frame, 0), u2 = Uniform(s.seed, frame, 1);
    v += s.noise * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
  }
  return static_cast<int32_t>(std::clamp(std::round(v), -8388608.0, 8388607.0));
}

double Rms(const std::vector<int32_t>& v, size_t stride, size_t channel) {
  double sum = 0;
  for (size_t i = channel; i < v.size(); i += stride) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(v.size() / stride));
}

// The tone's RMS (peak / sqrt 2 with the noise's power beside it) and the noise's, within 2 %.
void CheckRms(const std::vector<int32_t>& frames, const char* who) {
  const double tone = std::sqrt(392400.0 * 392400.0 / 2 + 40.0 * 40.0), noise = 200;
  const double a = Rms(frames, 2, 0), b = Rms(frames, 2, 1);
  if (std::fabs(a / tone - 1) > 0.02 || std::fabs(b / noise - 1) > 0.02)
    bench::Fail("%s: RMS %g and %g, not %g and %g", who, a, b, tone, noise);
}

void BM_Rendered(benchmark::State& state) {
  const auto signals = Signals();
  std::vector<SimSignalRenderer> renderers;
  for (const auto& s : signals) renderers.emplace_back(s, kRate);
  std::vector<int32_t> frames(size_t{kFrames} * 2);
  uint64_t from = 0;
  auto second = [&] {
    for (uint32_t at = 0; at < kFrames; at += kBlock)
      for (size_t c = 0; c < 2; ++c) renderers[c].render(from + at, kBlock, frames.data() + size_t{at} * 2 + c, 2);
    from += kFrames;
  };
  second();
  for (uint32_t f = 0; f < kFrames; ++f)
    for (size_t c = 0; c < 2; ++c)
      if (frames[size_t{f} * 2 + c] != signals[c].sample24(f, kRate))
        bench::Fail("frame %u of channel %zu is not the signal's own", f, c);
  CheckRms(frames, "rendered");
  for (auto _ : state) {
    second();
    benchmark::DoNotOptimize(frames.data());
  }
  state.counters["realtime_factor"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Rendered)->Unit(benchmark::kMillisecond);

void BM_PlainMathsLibrary(benchmark::State& state) {
  const auto signals = Signals();
  std::vector<int32_t> frames(size_t{kFrames} * 2);
  uint64_t from = 0;
  auto second = [&] {
    for (uint32_t f = 0; f < kFrames; ++f)
      for (size_t c = 0; c < 2; ++c) frames[size_t{f} * 2 + c] = PlainSample(signals[c], from + f);
    from += kFrames;
  };
  second();
  CheckRms(frames, "plain");
  for (auto _ : state) {
    second();
    benchmark::DoNotOptimize(frames.data());
  }
  state.counters["realtime_factor"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainMathsLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms per second of signal");
  bench::RunInterleaved(argc, argv, reporter, "8");
  reporter.PrintPairs("Simulated accelerometer, 2 channels x 48 kHz",
                      {{"render one second", "BM_Rendered", "BM_PlainMathsLibrary"}});
  benchmark::Shutdown();
  return 0;
}
