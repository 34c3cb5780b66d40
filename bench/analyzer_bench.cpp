// What the analyzer groups cost per second of signal, as the live acquisition feeds them: blocks
// of 6000 values (125 ms at 48 kHz) per channel, two channels. Each benchmark reports the
// real-time factor per channel (seconds of signal one channel's analysis gets through per second
// of CPU) and the worst single block. The bare native FFT frames of the same signal are the
// floor the vibration group stands on.
//
// Before timing, each case's results after three seconds of its signal are checked against
// references worked out here: the RMS and peak of the tone, the tone's line of the spectrum by a
// direct Hann-windowed DFT of the first frame, the velocity its integral gives, and the A-weighted
// level of the tone's third-octave band (the weighting by its defining formula). The cases then run in
// interleaved repetitions and the table gives the medians.
//
// Release build on the shared 8-core machine, load 26.9 - 26.3 (median CPU time per second of
// signal, both channels; ours / the bare FFT frames 0.385 ms): vibration at the signal's rate
// 0.415 ms 1.08x, at 12 kHz with integration 1.07 ms 2.78x, acoustic third octaves A 0.216 ms
// 0.56x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/bench_support.h"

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
constexpr double kAmplitude = 9.81;
// Whole periods in a second, so that the second repeats without a jump.
constexpr double kFrequencies[kChannels] = {160, 80};
constexpr int kCheckSeconds = 3;

// A tone with a little noise (+-0.005), 1 s of it in blocks, different per channel.
std::vector<SharedSamples> secondOfSignal(double frequency, uint32_t seed) {
  std::vector<SharedSamples> blocks;
  uint32_t state = seed;
  for (int64_t at = 0; at < kRate; at += kBlock) {
    std::vector<double> v(kBlock);
    for (int64_t i = 0; i < kBlock; ++i) {
      state = state * 1664525u + 1013904223u;
      v[static_cast<size_t>(i)] =
          kAmplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(at + i) / kRate) +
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
        const double begin = bench::ThreadSeconds();
        feed(c, signal[static_cast<size_t>(c)][b]);
        const double spent = bench::ThreadSeconds() - begin;
        worst = std::max(worst, spent);
        cpu += spent;
      }
    }
    ++seconds;
  }
  state.counters["realtime_per_channel"] = static_cast<double>(seconds * kChannels) / cpu;
  state.counters["worst_block_ms"] = worst * 1e3;
}

const std::vector<std::vector<SharedSamples>>& twoChannels() {
  static const std::vector<std::vector<SharedSamples>> signal{secondOfSignal(kFrequencies[0], 1),
                                                              secondOfSignal(kFrequencies[1], 2)};
  return signal;
}

// Feeds kCheckSeconds of the signal untimed, then check() judges what the case made of it.
template <typename Feed, typename Check>
void checkOnce(const char* name, Feed feed, Check check) {
  static std::vector<std::string> checked;
  if (std::find(checked.begin(), checked.end(), name) != checked.end()) return;
  const auto& signal = twoChannels();
  for (int s = 0; s < kCheckSeconds; ++s) {
    for (size_t b = 0; b < signal[0].size(); ++b) {
      for (int c = 0; c < kChannels; ++c) feed(c, signal[static_cast<size_t>(c)][b]);
    }
  }
  check();
  checked.push_back(name);
}

void expectNear(const char* what, int channel, double got, double expected, double relative) {
  if (!(std::fabs(got - expected) <= relative * std::fabs(expected)))
    bench::Fail("%s of channel %d: %.9g, %.9g expected (within %g %%)", what, channel + 1, got, expected,
                relative * 100);
}

// The tone's amplitude at line k of a frame of n values from the signal's start, Hann-windowed
// and scaled so that a tone on a line reads its amplitude: 2 |sum w x e^(-2 pi i k t / n)| / sum w.
double hannLineAmplitude(int channel, int64_t n, int64_t k) {
  const auto& blocks = twoChannels()[static_cast<size_t>(channel)];
  std::complex<double> sum = 0;
  double weights = 0;
  for (int64_t t = 0; t < n; ++t) {
    const double x = (*blocks[static_cast<size_t>(t / kBlock)])[static_cast<size_t>(t % kBlock)];
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n));
    sum += w * x * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * t % n) / static_cast<double>(n));
    weights += w;
  }
  return 2 * std::abs(sum) / weights;
}

// The spectrum's highest line is the tone's, and holds the amplitude the direct DFT gives it.
void checkSpectrum(const char* what, int channel, const std::vector<double>& y, double lineHz, int64_t lines) {
  if (y.size() < 2) bench::Fail("%s of channel %d: no spectrum", what, channel + 1);
  const int64_t top = std::max_element(y.begin() + 1, y.end()) - y.begin();
  const double frequency = kFrequencies[channel];
  if (std::fabs(static_cast<double>(top) * lineHz - frequency) > lineHz)
    bench::Fail("%s of channel %d peaks at %g Hz, not at the tone's %g Hz", what, channel + 1,
                static_cast<double>(top) * lineHz, frequency);
  expectNear(what, channel, y[static_cast<size_t>(top)], hannLineAmplitude(channel, lines, top), 5e-3);
}

// The A weighting in dB at f, by the formula that defines it (the 1 kHz value normalised to 0).
double aWeightingDb(double f) {
  const double f2 = f * f;
  const double r =
      12194.0 * 12194.0 * f2 * f2 /
      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
  return 20 * std::log10(r) + 2.0;
}

// The RMS and the extremes of the newest window, against the tone's.
void checkLevels(const AnalyzerGroupVibration& group, int channel, double amplitude) {
  if (!group.rmsAnalyzer.hasValue || !group.peakAnalyzer.hasValue) bench::Fail("no RMS or peak yet");
  expectNear("RMS", channel, group.rmsAnalyzer.value, amplitude / std::sqrt(2.0), 5e-3);
  expectNear("maximum", channel, group.peakAnalyzer.maxValue, amplitude, 5e-3);
  expectNear("minimum", channel, group.peakAnalyzer.minValue, -amplitude, 5e-3);
}

void BM_VibrationGroupAutoRate(benchmark::State& state) {
  loadLibrary();
  AnalysisProfile profile;
  Preference preference;
  std::vector<std::unique_ptr<AnalyzerGroup>> groups;
  for (int c = 0; c < kChannels; ++c) {
    groups.push_back(AnalyzerGroupVibrationFactory().create());
    groups.back()->onStart({kRate, "m/s^2"}, profile, preference);
  }
  auto feed = [&](int c, const SharedSamples& block) {
    groups[static_cast<size_t>(c)]->onReceive(block, kBlock, BlockTime{});
  };
  checkOnce("vibration", feed, [&] {
    for (int c = 0; c < kChannels; ++c) {
      const auto& group = static_cast<const AnalyzerGroupVibration&>(*groups[static_cast<size_t>(c)]);
      checkLevels(group, c, kAmplitude);
      const FrameResultPtr frame = group.fftAnalyzer.frameResult;
      if (!frame) bench::Fail("no spectrum after %d s", kCheckSeconds);
      checkSpectrum("spectrum", c, frame->y, static_cast<double>(kRate) / static_cast<double>(profile.lines),
                    profile.lines);
    }
  });
  runSeconds(state, twoChannels(), feed);
  for (auto& g : groups) g->onStop();
}
BENCHMARK(BM_VibrationGroupAutoRate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
  auto feed = [&](int c, const SharedSamples& block) {
    NativeResampleContext& resampler = resamplers[static_cast<size_t>(c)];
    resampler.calculate(*block);
    while (!resampler.outputBlocks.empty()) {
      auto values = makeSamples(std::move(resampler.outputBlocks.front()));
      resampler.outputBlocks.pop_front();
      groups[static_cast<size_t>(c)]->onReceive(values, static_cast<int64_t>(values->size()), BlockTime{});
    }
  };
  checkOnce("integrated", feed, [&] {
    // The integral of a sin(w t) is a / w in amplitude (the 10 Hz high-pass leaves the tones be).
    const std::string unit = resamplers[0].outputUnit();
    const double scale = unit == "m/s" ? 1.0 : unit == "mm/s" ? 1e3 : 0.0;
    if (scale == 0.0) bench::Fail("the integral is in %s, not a velocity", unit.c_str());
    for (int c = 0; c < kChannels; ++c) {
      const auto& group = static_cast<const AnalyzerGroupVibration&>(*groups[static_cast<size_t>(c)]);
      const double velocity = scale * kAmplitude / (2 * std::numbers::pi * kFrequencies[c]);
      if (!group.rmsAnalyzer.hasValue) bench::Fail("no RMS yet");
      expectNear("RMS of the velocity", c, group.rmsAnalyzer.value, velocity / std::sqrt(2.0), 1e-2);
      const FrameResultPtr frame = group.fftAnalyzer.frameResult;
      if (!frame || frame->y.size() < 2) bench::Fail("no spectrum after %d s", kCheckSeconds);
      const int64_t top = std::max_element(frame->y.begin() + 1, frame->y.end()) - frame->y.begin();
      const double lineHz = 12000.0 / static_cast<double>(profile.lines);
      if (std::fabs(static_cast<double>(top) * lineHz - kFrequencies[c]) > lineHz)
        bench::Fail("the velocity spectrum of channel %d peaks at %g Hz", c + 1, static_cast<double>(top) * lineHz);
    }
  });
  runSeconds(state, twoChannels(), feed);
  for (auto& g : groups) g->onStop();
}
BENCHMARK(BM_VibrationGroupTwelveKilohertzIntegrated)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
  auto feed = [&](int c, const SharedSamples& block) {
    groups[static_cast<size_t>(c)]->onReceive(block, kBlock, BlockTime{});
  };
  checkOnce("acoustic", feed, [&] {
    for (int c = 0; c < kChannels; ++c) {
      const auto& group = static_cast<const AnalyzerGroupAcoustic&>(*groups[static_cast<size_t>(c)]);
      // The tone's level in dB re 20 uPa, A-weighted as its band is: at the band's exact centre
      // 1000 * 2^(m / 3). The band holding it and the overall level read it alike.
      const double centreOfTone = 1000 * std::exp2(std::round(3 * std::log2(kFrequencies[c] / 1000)) / 3);
      const double expected = 20 * std::log10(kAmplitude / std::sqrt(2.0) / 2e-5) + aWeightingDb(centreOfTone);
      if (!group.levelAnalyzer.hasValue) bench::Fail("no sound level yet");
      if (std::fabs(group.levelAnalyzer.level - expected) > 0.05)
        bench::Fail("sound level of channel %d: %.3f dB, %.3f dB expected", c + 1, group.levelAnalyzer.level, expected);
      const CPBResult& bands = *group.cpbAnalyzer.cpbResult;
      if (bands.y.empty()) bench::Fail("no bands after %d s", kCheckSeconds);
      const auto loudest = std::max_element(bands.y.begin(), bands.y.end()) - bands.y.begin();
      const double centre = bands.x[static_cast<size_t>(loudest)],
                   band = group.cpbAnalyzer.toDb(bands.y[static_cast<size_t>(loudest)]);
      if (std::fabs(std::log2(centre / kFrequencies[c])) > 1.0 / 6)
        bench::Fail("the loudest band of channel %d is at %g Hz, not the tone's", c + 1, centre);
      if (std::fabs(band - expected) > 0.05)
        bench::Fail("band %g Hz of channel %d: %.3f dB, %.3f dB expected", centre, c + 1, band, expected);
    }
  });
  runSeconds(state, twoChannels(), feed);
  for (auto& g : groups) g->onStop();
}
BENCHMARK(BM_AcousticGroupThirdOctaveA)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
  auto feed = [&](int c, const SharedSamples& block) {
    auto& frame = frames[static_cast<size_t>(c)];
    for (double v : *block) {
      frame.push_back(v);
      if (frame.size() == 32768) {
        contexts[static_cast<size_t>(c)].calculate(frame);
        benchmark::DoNotOptimize(contexts[static_cast<size_t>(c)].magResult());
        frame.clear();
      }
    }
  };
  checkOnce("bare", feed, [&] {
    for (int c = 0; c < kChannels; ++c) {
      checkSpectrum("bare spectrum", c, contexts[static_cast<size_t>(c)].magResult(), kRate / 32768.0, 32768);
    }
  });
  runSeconds(state, twoChannels(), feed);
}
BENCHMARK(BM_BareFFTFramesAutoRate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms per second of signal, both channels");
  bench::RunInterleaved(argc, argv, reporter, "5");
  reporter.PrintPairs(
      "Analyzer groups against the bare FFT frames of the vibration group",
      {{"vibration, auto rate", "BM_VibrationGroupAutoRate/min_time:1.000", "BM_BareFFTFramesAutoRate/min_time:1.000"},
       {"vibration, 12 kHz integral", "BM_VibrationGroupTwelveKilohertzIntegrated/min_time:1.000",
        "BM_BareFFTFramesAutoRate/min_time:1.000"},
       {"acoustic, 1/3 octave A", "BM_AcousticGroupThirdOctaveA/min_time:1.000",
        "BM_BareFFTFramesAutoRate/min_time:1.000"}});
  benchmark::Shutdown();
  return 0;
}
