// Our real forward transform against FFTW's single-precision r2c plan (measured, one thread),
// and the whole FFT context frame, at the same sizes. Prints the time ratios at the end.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "native/dsp/fft_plan_holder.h"
#include "native/include/brelix_plugin.h"

namespace {

constexpr int64_t kSizes[] = {256, 1024, 4096, 16384, 65536, 262144};

std::vector<float> Signal(int64_t n) {
  std::mt19937 generator(42);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = uniform(generator);
  return x;
}

void BM_OurRealForward(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<float> in = Signal(n);
  std::vector<float> out(static_cast<std::size_t>(n) + 2);
  brelix::FFTPlanHolder holder(false);
  holder.Init(n, 0, 0);
  for (auto _ : state) {
    holder.Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  holder.Release();
}

void BM_FftwRealForward(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
  fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const std::vector<float> signal = Signal(n);
  std::memcpy(in, signal.data(), signal.size() * sizeof(float));
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}

// One frame as the program runs it: write the samples, then window, transform, scale and find
// the peak (Hanning, rms, peak recognition on).
void BM_CalculateFFTFrame(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<float> signal = Signal(n);
  FFTContext* context = CreateFFTContext(n, 51200.0, "m/s^2", 1, 0, 1, 0, 1);
  for (auto _ : state) {
    std::memcpy(context->input, signal.data(), signal.size() * sizeof(float));
    CalculateFFT(context);
    benchmark::DoNotOptimize(context->output);
    benchmark::ClobberMemory();
  }
  ReleaseFFTContext(context);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_OurRealForward)->Apply(Sizes);
BENCHMARK(BM_FftwRealForward)->Apply(Sizes);
BENCHMARK(BM_CalculateFFTFrame)->Apply(Sizes);

// Keeps the times (the median when the run is repeated) so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const std::string name = run.benchmark_name();
        const std::string base = name.substr(0, name.size() - std::string("_median").size());
        times_[base] = run.GetAdjustedRealTime();
        medians_[base] = true;
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians_[run.benchmark_name()]) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  void PrintRatios() const {
    std::printf("\n%8s %14s %14s %14s %16s %18s\n", "N", "ours us", "fftw us", "frame us", "ours / fftw",
                "frame / ours");
    for (int64_t n : kSizes) {
      std::string suffix("/");
      suffix += std::to_string(n);
      const double ours = Find("BM_OurRealForward" + suffix);
      const double fftw = Find("BM_FftwRealForward" + suffix);
      const double frame = Find("BM_CalculateFFTFrame" + suffix);
      std::printf("%8lld %14.3f %14.3f %14.3f %16.2f %18.2f\n", static_cast<long long>(n), ours, fftw, frame,
                  fftw > 0 ? ours / fftw : 0.0, ours > 0 ? frame / ours : 0.0);
    }
  }

 private:
  double Find(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
