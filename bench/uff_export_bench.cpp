// Ten seconds of two 48 kHz channels exported to a dataset 58 file through the export context,
// next to writing the same bytes with plain fwrite in the same run. The two are interleaved over
// repetitions by default: run back to back, whichever comes second finds the page cache warmer.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "native/include/brelix_plugin.h"

namespace {

constexpr int kChannels = 2;
constexpr int kSamples = 48000 * 10;
constexpr int kBlock = 16384;  // the program's export buffer

const std::vector<float>& Samples() {
  static const std::vector<float> samples = [] {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) v[i] = std::sin(0.001f * static_cast<float>(i));
    return v;
  }();
  return samples;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

void BM_UffExportContext(benchmark::State& state) {
  const std::string path = TempPath("bench-export.uff");
  const std::vector<float>& samples = Samples();
  for (auto _ : state) {
    ExportContext* context = CreateExportContext(path.c_str(), true, 0);
    for (int c = 0; c < kChannels; ++c) {
      ExportSignalBegin(context, 48000.0, kSamples, "m/s^2", c == 0 ? "CH1" : "CH2", "", 2024, 3, 5, 14, 7, 9);
      for (int at = 0; at < kSamples; at += kBlock) {
        ExportSignalData(context, samples.data() + at, std::min(kBlock, kSamples - at));
      }
      ExportSignalEnd(context);
    }
    ReleaseExportContext(context);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kChannels} * kSamples * 4);
  std::remove(path.c_str());
}
BENCHMARK(BM_UffExportContext)->Unit(benchmark::kMillisecond);

// The same bytes: a header of the same length per channel, the samples in the same blocks and
// the closing line.
void BM_PlainFwrite(benchmark::State& state) {
  const std::string path = TempPath("bench-plain.uff");
  const std::vector<float>& samples = Samples();
  const std::string header(928, ' ');  // the thirteen header lines of one signal
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    for (int c = 0; c < kChannels; ++c) {
      std::fwrite(header.data(), 1, header.size(), file);
      for (int at = 0; at < kSamples; at += kBlock) {
        std::fwrite(samples.data() + at, sizeof(float), static_cast<size_t>(std::min(kBlock, kSamples - at)), file);
      }
      std::fwrite("    -1\r\n", 1, 8, file);
      std::fflush(file);
    }
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kChannels} * kSamples * 4);
  std::remove(path.c_str());
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Defaults first, so flags given on the command line still win.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=8";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave, repetitions, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
