// One second of a 48 kHz channel through the resampler context, in the blocks the program uses
// (rate / 8), the input written into the context inside the timed loop as the program does:
// decimation by 4 to 12 kHz and by 6 to 8 kHz (the live vibration path), each with one
// integration and the 10 Hz high-pass. Before timing, each chain's output is checked against the
// integral of a tone; at the end the real-time factor per channel is printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "native/include/brelix_plugin.h"

namespace {

constexpr double kInputRate = 48000.0;
constexpr int32_t kBlock = 6000;
constexpr int32_t kIntegral = 3;
constexpr int32_t kHighPass10Hz = 2;
constexpr double kTone = 200.0;  // Hz, well inside both pass bands and far above the high-pass

// `seconds` of a 1 m/s^2 tone over a little of a second tone, so the blocks are not all alike.
std::vector<double> Signal(int seconds) {
  std::vector<double> x(static_cast<std::size_t>(seconds * kInputRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kInputRate;
    x[i] = std::sin(2 * std::numbers::pi * kTone * t) + 0.01 * std::sin(2 * std::numbers::pi * 1234.5 * t);
  }
  return x;
}

ResamplerContext* NewChain(double outputRate) {
  ResamplerContext* context = CreateResamplerContext(kInputRate, kBlock, outputRate, kIntegral, kHighPass10Hz, "m/s^2");
  if (context == nullptr || context->resampler == nullptr || 48000 % context->blockLength != 0) {
    bench::Fail("no resampler chain to %g Hz in blocks dividing a second", outputRate);
  }
  return context;
}

// Three seconds of the tone: the chain must give outputRate samples a second, and after the first
// second (filters settled) a velocity of amplitude 1 / (2 pi f) m/s, to 1 %, in the unit it names.
void CheckChain(double outputRate) {
  ResamplerContext* context = NewChain(outputRate);
  const std::string unit = context->outputUnit;
  const double scale = unit == "m/s" ? 1.0 : unit == "mm/s" ? 1000.0 : 0.0;
  if (scale == 0.0) bench::Fail("the integral of m/s^2 came out in %s", unit.c_str());
  const std::vector<double> signal = Signal(3);
  std::vector<double> output;
  for (std::size_t at = 0; at < signal.size(); at += static_cast<std::size_t>(context->blockLength)) {
    std::memcpy(context->input, signal.data() + at, sizeof(double) * static_cast<std::size_t>(context->blockLength));
    const int32_t produced = CalculateResample(context);
    output.insert(output.end(), context->output, context->output + std::max(produced, 0));
  }
  ReleaseResamplerContext(context);
  if (output.size() != static_cast<std::size_t>(3 * outputRate)) {
    bench::Fail("%zu samples from 3 s at %g Hz", output.size(), outputRate);
  }
  double peak = 0.0;
  for (std::size_t i = static_cast<std::size_t>(outputRate); i < output.size(); ++i)
    peak = std::max(peak, std::abs(output[i]));
  const double expected = scale / (2 * std::numbers::pi * kTone);
  if (!(std::abs(peak / expected - 1.0) <= 0.01)) {
    bench::Fail("at %g Hz the integrated %g Hz tone peaks at %.6g %s, not %.6g", outputRate, kTone, peak, unit.c_str(),
                expected);
  }
  std::printf("checked 48 kHz -> %g Hz: %zu samples in 3 s, tone integral %.5g %s (expected %.5g)\n", outputRate,
              output.size(), peak, unit.c_str(), expected);
}

void BM_ResamplerChainOneSecond(benchmark::State& state) {
  const auto outputRate = static_cast<double>(state.range(0));
  ResamplerContext* context = NewChain(outputRate);
  const std::vector<double> second = Signal(1);
  const auto block = static_cast<std::size_t>(context->blockLength);
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += block) {
      std::memcpy(context->input, second.data() + at, sizeof(double) * block);
      benchmark::DoNotOptimize(CalculateResample(context));
    }
    benchmark::ClobberMemory();
  }
  // Seconds of signal per second of CPU time.
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ReleaseResamplerContext(context);
}
BENCHMARK(BM_ResamplerChainOneSecond)->Arg(12000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CheckChain(12000.0);
  CheckChain(8000.0);
  bench::MedianReporter reporter;
  bench::RunInterleaved(argc, argv, reporter);
  std::printf("\nresampler, one channel (median CPU time per second of signal)\n%-24s %14s %14s\n", "case", "us",
              "x real time");
  for (const char* rate : {"12000", "8000"}) {
    const double us = reporter.Median(std::string("BM_ResamplerChainOneSecond/") + rate);
    std::printf("48 kHz -> %-14s %14.3f %14.0f\n", rate, us, us > 0.0 ? 1e6 / us : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
