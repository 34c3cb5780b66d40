// What the analyzer groups cost per second of signal, as the live acquisition feeds them: blocks
// of 6000 values (125 ms at 48 kHz) per channel, two channels. Each benchmark reports the
// real-time factor per channel (seconds of signal one channel's analysis gets through per second
// of CPU) and the worst single block. The bare native FFT frames of the same signal are the
// floor the vibration group stands on.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"
#include "app/model/native_fft_context.h"
#include "app/model/native_resample_context.h"
#include "app/model/preference.h"
#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kBlock = 6000;
constexpr int kChannels = 2;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A tone with a little noise, 1 s of it in blocks, different per channel.
std::vector<SharedSamples> secondOfSignal(double frequency, uint32_t seed) {
  std::vector<SharedSamples> blocks;
  uint32_t state = seed;
  for (int64_t at = 0; at < kRate; at += kBlock) {
    std::vector<double> v(kBlock);
    for (int64_t i = 0; i < kBlock; ++i) {
      state = state * 1664525u + 1013904223u;
      v[static_cast<size_t>(i)] =
          9.81 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(at + i) / kRate) +
          (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 0.01;
    }
    blocks.push_back(makeSamples(std::move(v)));
  }
  return blocks;
}

void loadLibrary() {
  static bool done = [] {
    host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
    return true;
  }();
  (void)done;
}

// Runs whole seconds of signal through the channels; feed(channel, block) does one block.
template <typename Feed>
void runSeconds(benchmark::State& state, const std::vector<std::vector<SharedSamples>>& signal, Feed feed) {
  double worst = 0, cpu = 0;
  int64_t seconds = 0;
  for (auto _ : state) {
    for (size_t b = 0; b < signal[0].size(); ++b) {
      for (int c = 0; c < kChannels; ++c) {
        const double begin = threadSeconds();
        feed(c, signal[static_cast<size_t>(c)][b]);
        const double spent = threadSeconds() - begin;
        worst = std::max(worst, spent);
        cpu += spent;
      }
    }
    ++seconds;
  }
  state.counters["realtime_per_channel"] = static_cast<double>(seconds * kChannels) / cpu;
  state.counters["worst_block_ms"] = worst * 1e3;
}

std::vector<std::vector<SharedSamples>> twoChannels() { return {secondOfSignal(159.2, 1), secondOfSignal(80, 2)}; }

void BM_VibrationGroupAutoRate(benchmark::State& state) {
  loadLibrary();
  AnalysisProfile profile;
  Preference preference;
  std::vector<std::unique_ptr<AnalyzerGroup>> groups;
  for (int c = 0; c < kChannels; ++c) {
    groups.push_back(AnalyzerGroupVibrationFactory().create());
    groups.back()->onStart({kRate, "m/s^2"}, profile, preference);
  }
  runSeconds(state, twoChannels(), [&](int c, const SharedSamples& block) {
    groups[static_cast<size_t>(c)]->onReceive(block, kBlock, BlockTime{});
  });
  for (auto& g : groups) g->onStop();
}
BENCHMARK(BM_VibrationGroupAutoRate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 12 kHz analysis rate with integration: the native resampler (with its high-pass filter) in front
// of the group, as the live controller puts it.
void BM_VibrationGroupTwelveKilohertzIntegrated(benchmark::State& state) {
  loadLibrary();
  AnalysisProfile profile;
  profile.freq = 12000;
  profile.calcu = CalculusType::integral;
  Preference preference;
  std::vector<std::unique_ptr<AnalyzerGroup>> groups;
  std::vector<NativeResampleContext> resamplers;
  for (int c = 0; c < kChannels; ++c) {
    resamplers.push_back(NativeResampleContext::byAnalysis("m/s^2", CalculusType::integral, HighPassFilter::tenHz,
                                                           static_cast<double>(kRate), 12000.0));
    groups.push_back(AnalyzerGroupVibrationFactory().create());
    groups.back()->onStart({12000, resamplers.back().outputUnit()}, profile, preference);
  }
  runSeconds(state, twoChannels(), [&](int c, const SharedSamples& block) {
    NativeResampleContext& resampler = resamplers[static_cast<size_t>(c)];
    resampler.calculate(*block);
    while (!resampler.outputBlocks.empty()) {
      auto values = makeSamples(std::move(resampler.outputBlocks.front()));
      resampler.outputBlocks.pop_front();
      groups[static_cast<size_t>(c)]->onReceive(values, static_cast<int64_t>(values->size()), BlockTime{});
    }
  });
  for (auto& g : groups) g->onStop();
}
BENCHMARK(BM_VibrationGroupTwelveKilohertzIntegrated)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AcousticGroupThirdOctaveA(benchmark::State& state) {
  loadLibrary();
  AnalysisProfile profile;
  profile.cpbMode = CPBMode::cpb13;
  profile.cpbWeight = AcousticWeightingMode::A;
  Preference preference;
  std::vector<std::unique_ptr<AnalyzerGroup>> groups;
  for (int c = 0; c < kChannels; ++c) {
    groups.push_back(AnalyzerGroupAcousticFactory().create());
    groups.back()->onStart({kRate, "Pa"}, profile, preference);
  }
  runSeconds(state, twoChannels(), [&](int c, const SharedSamples& block) {
    groups[static_cast<size_t>(c)]->onReceive(block, kBlock, BlockTime{});
  });
  for (auto& g : groups) g->onStop();
}
BENCHMARK(BM_AcousticGroupThirdOctaveA)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The peer: only the native FFT frames the vibration group makes (32768 values back to back,
// Hanning, exponential average), copied out of the same blocks.
void BM_BareFFTFramesAutoRate(benchmark::State& state) {
  loadLibrary();
  std::vector<NativeFFTContext> contexts;
  std::vector<std::vector<double>> frames(kChannels);
  for (int c = 0; c < kChannels; ++c) {
    contexts.push_back(NativeFFTContext::byAnalysis(32768, kRate, "m/s^2", WindowType::hanning, SpectrumType::fourier,
                                                    SpectrumUnit::amplitude, AverageMode::Exp, 10));
  }
  runSeconds(state, twoChannels(), [&](int c, const SharedSamples& block) {
    auto& frame = frames[static_cast<size_t>(c)];
    for (double v : *block) {
      frame.push_back(v);
      if (frame.size() == 32768) {
        contexts[static_cast<size_t>(c)].calculate(frame);
        benchmark::DoNotOptimize(contexts[static_cast<size_t>(c)].magResult());
        frame.clear();
      }
    }
  });
}
BENCHMARK(BM_BareFFTFramesAutoRate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
