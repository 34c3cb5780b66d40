// Octave band analysis cost next to the FFT it is built on: one second of 48 kHz signal through the
// 1/3-octave context with A weighting, one calculator frame, and the bare forward FFT of that frame
// length (ours and FFTW's, for scale).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "native/dsp/acoustic_weighting.h"
#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/kx_cpb_calculator.h"
#include "native/dsp/qel_octave_freq_manager.h"
#include "native/include/brelix_plugin.h"

namespace {

constexpr double kRate = 48000;
constexpr int32_t kFirstBand = 21;  // 8 Hz
constexpr int32_t kLastBand = 55;   // 20 kHz
constexpr int32_t kFrame = 32768;   // the block length these bands need at 48 kHz

std::vector<float> Signal(size_t n) {
  std::vector<float> x(n);
  uint32_t state = 1;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / kRate) +
                              (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 0.1);
  }
  return x;
}

void BM_CpbContextOneSecond(benchmark::State& state) {
  CPBContext* context = CreateCPBContext(kRate, "Pa", 0, kFirstBand, kLastBand, 1, 1, 1);
  const int32_t chunk = 4800;  // the program feeds 100 ms at a time
  const std::vector<float> second = Signal(static_cast<size_t>(kRate));
  for (auto _ : state) {
    for (size_t at = 0; at < second.size(); at += chunk) {
      std::memcpy(context->input, second.data() + at, sizeof(float) * chunk);
      context->count = chunk;
      benchmark::DoNotOptimize(CalculateCPB(context));
    }
    benchmark::DoNotOptimize(context->overallRms);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRate));
  state.counters["frames_per_second_of_signal"] = kRate / context->blockLength;
  ReleaseCPBContext(context);
}
BENCHMARK(BM_CpbContextOneSecond)->Unit(benchmark::kMicrosecond);

void BM_CpbProcessFrame(benchmark::State& state) {
  brelix::KXCPBCalculatorWithFFT calculator;
  const int32_t n = calculator.Init(1, kRate, 8.0f, 20000.0f, 0);
  const brelix::QelOctaveFreqList& list = *brelix::OctaveFreqManagerInstance().List(1);
  const std::vector<float> block = Signal(n);
  std::vector<float> bands(kLastBand - kFirstBand + 1);
  for (auto _ : state) {
    calculator.Process(block.data(), n, bands.data());
    brelix::ApplyBandWeighting(bands.data(), list, kFirstBand, kLastBand, brelix::kWeightingA);
    benchmark::DoNotOptimize(brelix::OverallAndConvert(bands.data(), list, kFirstBand, kLastBand, 1));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CpbProcessFrame)->Unit(benchmark::kMicrosecond);

void BM_FftForwardFrame(benchmark::State& state) {
  brelix::FFTPlanHolder holder(false);
  holder.Init(kFrame, 0, 0);
  const std::vector<float> in = Signal(kFrame);
  std::vector<float> out(kFrame + 2);
  for (auto _ : state) {
    holder.Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrame);
  holder.Release();
}
BENCHMARK(BM_FftForwardFrame)->Unit(benchmark::kMicrosecond);

void BM_FftwForwardFrame(benchmark::State& state) {
  float* in = fftwf_alloc_real(kFrame);
  fftwf_complex* out = fftwf_alloc_complex(kFrame / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFrame, in, out, FFTW_MEASURE);
  const std::vector<float> signal = Signal(kFrame);
  std::memcpy(in, signal.data(), sizeof(float) * kFrame);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kFrame);
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_FftwForwardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
