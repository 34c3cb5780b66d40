// One second of a 48 kHz channel through the resampler context: decimation by 4, one integration
// and the 10 Hz high-pass, in the blocks the program uses (rate / 8). Counters report how many
// times faster than real time the chain runs.

#include <benchmark/benchmark.h>

#include <cmath>

#include "native/include/brelix_plugin.h"

namespace {

constexpr double kInputRate = 48000.0;

void BM_ResamplerChainOneSecond(benchmark::State& state) {
  ResamplerContext* context = CreateResamplerContext(kInputRate, 6000, 12000.0, 3, 2, "m/s^2");
  const int32_t blocks = static_cast<int32_t>(kInputRate) / context->blockLength;
  for (int32_t i = 0; i < context->blockLength; ++i) context->input[i] = std::sin(0.013 * i) + 0.1 * std::cos(1.7 * i);
  for (auto _ : state) {
    for (int32_t b = 0; b < blocks; ++b) benchmark::DoNotOptimize(CalculateResample(context));
    benchmark::ClobberMemory();
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ReleaseResamplerContext(context);
}
BENCHMARK(BM_ResamplerChainOneSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
