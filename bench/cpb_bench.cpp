// Octave band analysis cost next to the FFT it is built on: one second of 48 kHz signal through the
// 1/3-octave context with A weighting, one calculator frame against the same frame computed on
// FFTW, and the bare forward FFT of that frame length (ours and FFTW's). The frames are checked
// against each other before timing. Each pair is timed in alternating rounds of 10 ms (the median
// and quartiles of the rounds' ratios are printed), then as benchmarks interleaved over
// repetitions, with the ratio of their medians.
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

// One calculator frame with its band weighting and overall level, as the program runs it.
class OurBandFrame {
 public:
  OurBandFrame() : n_(calculator_.Init(1, kRate, 8.0f, 20000.0f, 0)), block_(Signal(n_)), bands_(kBands) {}
  void operator()() {
    calculator_.Process(block_.data(), n_, bands_.data());
    brelix::ApplyBandWeighting(bands_.data(), List(), kFirstBand, kLastBand, brelix::kWeightingA);
    benchmark::DoNotOptimize(brelix::OverallAndConvert(bands_.data(), List(), kFirstBand, kLastBand, 1));
  }

 private:
  static const brelix::QelOctaveFreqList& List() { return *brelix::OctaveFreqManagerInstance().List(1); }
  brelix::KXCPBCalculatorWithFFT calculator_;
  int32_t n_;
  std::vector<float> block_;
  std::vector<float> bands_;
};

template <typename Case>
void Repeated(benchmark::State& state) {
  Case timed;
  for (auto _ : state) timed();
  state.SetItemsProcessed(state.iterations() * kFrame);
}

void BM_CpbProcessFrame(benchmark::State& state) { Repeated<OurBandFrame>(state); }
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

// The same frame, weighting and level on FFTW's transform.
class FftwBandFrameCase {
 public:
  FftwBandFrameCase() : block_(Signal(kFrame)), bands_(kBands) {}
  void operator()() {
    const brelix::QelOctaveFreqList& list = *brelix::OctaveFreqManagerInstance().List(1);
    SharedFftwBandFrame().Process(block_.data(), bands_.data());
    brelix::ApplyBandWeighting(bands_.data(), list, kFirstBand, kLastBand, brelix::kWeightingA);
    benchmark::DoNotOptimize(brelix::OverallAndConvert(bands_.data(), list, kFirstBand, kLastBand, 1));
  }

 private:
  std::vector<float> block_;
  std::vector<float> bands_;
};

// The bare forward transform of the frame's length, ours and FFTW's.
class OurForward {
 public:
  OurForward() : holder_(false), in_(Signal(kFrame)), out_(kFrame + 2) { holder_.Init(kFrame, 0, 0); }
  ~OurForward() { holder_.Release(); }
  OurForward(const OurForward&) = delete;
  OurForward& operator=(const OurForward&) = delete;
  void operator()() {
    holder_.Forward(in_.data(), out_.data());
    benchmark::DoNotOptimize(out_.data());
    benchmark::ClobberMemory();
  }

 private:
  brelix::FFTPlanHolder holder_;
  std::vector<float> in_;
  std::vector<float> out_;
};

class FftwForward {
 public:
  FftwForward() : in_(fftwf_alloc_real(kFrame)), out_(fftwf_alloc_complex(kFrame / 2 + 1)) {
    plan_ = fftwf_plan_dft_r2c_1d(kFrame, in_, out_, FFTW_PATIENT);
    if (plan_ == nullptr) bench::Fail("FFTW made no plan for %d points", kFrame);
    const std::vector<float> signal = Signal(kFrame);
    std::memcpy(in_, signal.data(), sizeof(float) * kFrame);
  }
  ~FftwForward() {
    fftwf_destroy_plan(plan_);
    fftwf_free(out_);
    fftwf_free(in_);
  }
  FftwForward(const FftwForward&) = delete;
  FftwForward& operator=(const FftwForward&) = delete;
  void operator()() {
    fftwf_execute(plan_);
    benchmark::DoNotOptimize(out_);
    benchmark::ClobberMemory();
  }

 private:
  float* in_;
  fftwf_complex* out_;
  fftwf_plan plan_ = nullptr;
};

void BM_FftwCpbProcessFrame(benchmark::State& state) { Repeated<FftwBandFrameCase>(state); }
BENCHMARK(BM_FftwCpbProcessFrame)->Unit(benchmark::kMicrosecond);
void BM_FftForwardFrame(benchmark::State& state) { Repeated<OurForward>(state); }
BENCHMARK(BM_FftForwardFrame)->Unit(benchmark::kMicrosecond);
void BM_FftwForwardFrame(benchmark::State& state) { Repeated<FftwForward>(state); }
BENCHMARK(BM_FftwForwardFrame)->Unit(benchmark::kMicrosecond);

// One line of paired rounds: ours and the peer alternating in rounds of 10 ms.
template <typename Ours, typename Peer>
void PrintPaired(const char* label) {
  Ours ours;
  Peer peer;
  const bench::PairedResult r = bench::RunPaired(ours, peer, 41, 10e-3);
  std::printf("%-28s %12.3f %12.3f %10.3f %9.3f - %-9.3f\n", label, 1e6 * r.ours, 1e6 * r.peer, r.ratio, r.lowRatio,
              r.highRatio);
  std::fflush(stdout);
}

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

// The paired rounds first, then the repetitions (--paired_only: the rounds alone).
int main(int argc, char** argv) {
  const bool pairedOnly = bench::TakePairedOnlyFlag(argc, argv);
  CheckBandsAgainstFftw();
  const double loadBefore = bench::OneMinuteLoad();
  std::printf(
      "\noctave bands, 32768-point frame, paired rounds (median thread CPU time, us; ratio median and "
      "quartiles)\n%-28s %12s %12s %10s %20s\n",
      "case", "ours", "peer", "ours/peer", "quartiles");
  PrintPaired<OurBandFrame, FftwBandFrameCase>("bands frame vs FFTW frame");
  PrintPaired<OurForward, FftwForward>("transform vs FFTW patient");
  std::printf("load average (1 min): %.2f at start, %.2f at end\n", loadBefore, bench::OneMinuteLoad());
  if (pairedOnly) return 0;
  bench::MedianReporter reporter;
  reporter.SetUnitName("us");
  bench::RunInterleaved(argc, argv, reporter);
  reporter.PrintPairs("octave bands, 32768-point frame",
                      {{"bands frame vs FFTW frame", "BM_CpbProcessFrame", "BM_FftwCpbProcessFrame"},
                       {"transform vs FFTW patient", "BM_FftForwardFrame", "BM_FftwForwardFrame"}});
  benchmark::Shutdown();
  return 0;
}
