// Octave band analysis cost next to the FFT it is built on: one second of 48 kHz signal through the
// 1/3-octave context with A weighting, one calculator frame against the same frame computed on
// FFTW, and the bare forward FFT of that frame length (ours and FFTW's). The frames are checked
// against each other before timing; the runs are interleaved and the ratios printed.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench/bench_support.h"
#include "native/dsp/qel_win_hanning.h"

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
constexpr int32_t kBands = kLastBand - kFirstBand + 1;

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
  std::vector<float> bands(kBands);
  for (auto _ : state) {
    calculator.Process(block.data(), n, bands.data());
    brelix::ApplyBandWeighting(bands.data(), list, kFirstBand, kLastBand, brelix::kWeightingA);
    benchmark::DoNotOptimize(brelix::OverallAndConvert(bands.data(), list, kFirstBand, kLastBand, 1));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CpbProcessFrame)->Unit(benchmark::kMicrosecond);

// The calculator's frame with FFTW's transform: Hann window, transform, squared magnitudes
// averaged exponentially (fast: one block time constant), one-sided density, then each band's
// sum over the bins within its edges.
class FftwBandFrame {
 public:
  FftwBandFrame() : in_(fftwf_alloc_real(kFrame)), out_(fftwf_alloc_complex(kFrame / 2 + 1)) {
    plan_ = fftwf_plan_dft_r2c_1d(kFrame, in_, out_, FFTW_PATIENT);
    if (plan_ == nullptr) bench::Fail("FFTW made no plan for %d points", kFrame);
    const brelix::WindowCoefficients& c = window_.Coefficients(kFrame);
    density_ = static_cast<float>(2.0 / c.sumOfSquares / kRate);
    average_.assign(kFrame / 2 + 1, 0.0f);
    power_.assign(kFrame / 2 + 1, 0.0f);
    const brelix::QelOctaveFreqList& list = *brelix::OctaveFreqManagerInstance().List(1);
    const float df = static_cast<float>(kRate / kFrame);
    for (int32_t band = kFirstBand; band <= kLastBand; ++band) {
      float lo = 0, hi = 0;
      list.BandEdges(band, &lo, &hi);
      const auto first = static_cast<int32_t>(std::ceil(lo / df) + 0.1f);
      const auto last = std::min(static_cast<int32_t>(std::floor(hi / df) + 0.1f), kFrame / 2);
      ranges_.push_back({first, last});
    }
  }
  ~FftwBandFrame() {
    fftwf_destroy_plan(plan_);
    fftwf_free(out_);
    fftwf_free(in_);
  }
  FftwBandFrame(const FftwBandFrame&) = delete;
  FftwBandFrame& operator=(const FftwBandFrame&) = delete;

  void Process(const float* block, float* bands) {
    const float* w = window_.Coefficients(kFrame).coefficients.data();
    for (int32_t i = 0; i < kFrame; ++i) in_[i] = block[i] * w[i];
    fftwf_execute(plan_);
    const float alpha = frames_ == 0 ? 1.0f : static_cast<float>(1.0 - std::exp(-1.0));
    for (int32_t k = 0; k <= kFrame / 2; ++k) {
      const float square = out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
      average_[k] = (1.0f - alpha) * average_[k] + alpha * square;
      power_[k] = average_[k] * density_;
    }
    power_[0] *= 0.5f;
    ++frames_;
    const double df = kRate / kFrame;
    for (std::size_t b = 0; b < ranges_.size(); ++b) {
      double sum = 0.0;
      for (int32_t k = ranges_[b].first; k <= ranges_[b].last; ++k) sum += power_[k];
      bands[b] = static_cast<float>(sum * df);
    }
  }

 private:
  struct Range {
    int32_t first, last;
  };
  float* in_;
  fftwf_complex* out_;
  fftwf_plan plan_ = nullptr;
  brelix::QelWinHanning window_;
  float density_ = 0.0f;
  std::vector<float> average_, power_;
  std::vector<Range> ranges_;
  int32_t frames_ = 0;
};

FftwBandFrame& SharedFftwBandFrame() {
  static FftwBandFrame frame;
  return frame;
}

void BM_FftwCpbProcessFrame(benchmark::State& state) {
  FftwBandFrame& frame = SharedFftwBandFrame();
  const brelix::QelOctaveFreqList& list = *brelix::OctaveFreqManagerInstance().List(1);
  const std::vector<float> block = Signal(kFrame);
  std::vector<float> bands(kBands);
  for (auto _ : state) {
    frame.Process(block.data(), bands.data());
    brelix::ApplyBandWeighting(bands.data(), list, kFirstBand, kLastBand, brelix::kWeightingA);
    benchmark::DoNotOptimize(brelix::OverallAndConvert(bands.data(), list, kFirstBand, kLastBand, 1));
  }
  state.SetItemsProcessed(state.iterations() * kFrame);
}
BENCHMARK(BM_FftwCpbProcessFrame)->Unit(benchmark::kMicrosecond);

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
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFrame, in, out, FFTW_PATIENT);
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

// Three frames of different blocks (the average at work), calculator against the FFTW frame: every
// band within 1e-4 of its own value, or 1e-6 of the largest band where it is that small.
void CheckBandsAgainstFftw() {
  brelix::KXCPBCalculatorWithFFT calculator;
  const int32_t n = calculator.Init(1, kRate, 8.0f, 20000.0f, 0);
  if (n != kFrame || calculator.firstBand() != kFirstBand || calculator.lastBand() != kLastBand) {
    bench::Fail("calculator chose %d points, bands %d-%d", n, calculator.firstBand(), calculator.lastBand());
  }
  FftwBandFrame reference;
  const std::vector<float> signal = Signal(3 * kFrame);
  std::vector<float> ours(kBands), theirs(kBands);
  double worst = 0.0;
  for (int frame = 0; frame < 3; ++frame) {
    calculator.Process(signal.data() + frame * kFrame, n, ours.data());
    reference.Process(signal.data() + frame * kFrame, theirs.data());
    const double largest = *std::max_element(theirs.begin(), theirs.end());
    for (int32_t b = 0; b < kBands; ++b) {
      const double error =
          std::abs(static_cast<double>(ours[b]) - theirs[b]) / std::max<double>(theirs[b], 1e-2 * largest);
      worst = std::isnan(error) ? INFINITY : std::max(worst, error);
      if (!(error <= 1e-4)) {
        bench::Fail("frame %d band %d: %.7g against %.7g on FFTW", frame, kFirstBand + b, ours[b], theirs[b]);
      }
    }
  }
  std::printf("checked %d bands over 3 frames against the bands on FFTW: largest relative difference %.2g\n", kBands,
              worst);
}

}  // namespace

int main(int argc, char** argv) {
  CheckBandsAgainstFftw();
  bench::MedianReporter reporter;
  reporter.SetUnitName("us");
  bench::RunInterleaved(argc, argv, reporter);
  reporter.PrintPairs("octave bands, 32768-point frame",
                      {{"bands frame vs FFTW frame", "BM_CpbProcessFrame", "BM_FftwCpbProcessFrame"},
                       {"transform vs FFTW patient", "BM_FftForwardFrame", "BM_FftwForwardFrame"}});
  benchmark::Shutdown();
  return 0;
}
