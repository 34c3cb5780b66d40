// Ten seconds of two 48 kHz channels exported to a dataset 58 file through the export context,
// next to writing the same bytes with plain fwrite in the same run. The two are timed in
// alternating rounds of 50 ms (the median and quartiles of the rounds' ratios are printed), then
// interleaved over repetitions: run back to back, whichever comes second finds the page cache
// warmer. Before timing, the peer's file is checked to be byte for byte the export's file.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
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

constexpr std::size_t kSignalBytes = std::size_t{kSamples} * sizeof(float);
constexpr char kClosingLine[] = "    -1\r\n";
constexpr std::size_t kClosingBytes = sizeof(kClosingLine) - 1;

void ExportOnce(const std::string& path) {
  const std::vector<float>& samples = Samples();
  ExportContext* context = CreateExportContext(path.c_str(), true, 0);
  if (context == nullptr) bench::Fail("cannot create the export file %s", path.c_str());
  for (int c = 0; c < kChannels; ++c) {
    ExportSignalBegin(context, 48000.0, kSamples, "m/s^2", c == 0 ? "CH1" : "CH2", "", 2024, 3, 5, 14, 7, 9);
    for (int at = 0; at < kSamples; at += kBlock) {
      ExportSignalData(context, samples.data() + at, std::min(kBlock, kSamples - at));
    }
    ExportSignalEnd(context);
  }
  ReleaseExportContext(context);
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The headers the export writes, one per channel, taken from one export made before timing; the
// peer writes these same bytes.
std::vector<std::string>& Headers() {
  static std::vector<std::string> headers;
  return headers;
}

void BM_UffExportContext(benchmark::State& state) {
  const std::string path = TempPath("bench-export.uff");
  for (auto _ : state) ExportOnce(path);
  state.SetBytesProcessed(state.iterations() * int64_t{kChannels} * kSamples * 4);
  std::remove(path.c_str());
}
BENCHMARK(BM_UffExportContext)->Unit(benchmark::kMillisecond);

// The same bytes: each channel's header, the samples in the same blocks and the closing line.
void PlainWriteOnce(const std::string& path) {
  const std::vector<float>& samples = Samples();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) bench::Fail("cannot create %s", path.c_str());
  for (int c = 0; c < kChannels; ++c) {
    const std::string& header = Headers()[static_cast<std::size_t>(c)];
    std::fwrite(header.data(), 1, header.size(), file);
    for (int at = 0; at < kSamples; at += kBlock) {
      std::fwrite(samples.data() + at, sizeof(float), static_cast<size_t>(std::min(kBlock, kSamples - at)), file);
    }
    std::fwrite(kClosingLine, 1, kClosingBytes, file);
    std::fflush(file);
  }
  std::fclose(file);
}

void BM_PlainFwrite(benchmark::State& state) {
  const std::string path = TempPath("bench-plain.uff");
  for (auto _ : state) PlainWriteOnce(path);
  state.SetBytesProcessed(state.iterations() * int64_t{kChannels} * kSamples * 4);
  std::remove(path.c_str());
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);

// One export and one plain write, compared byte for byte. The file is one header per channel
// (both of the same length: the names differ only in a padded field), the samples, the closing line.
void CheckAgainstPlainWrite() {
  const std::string exported = TempPath("bench-check-export.uff");
  const std::string plain = TempPath("bench-check-plain.uff");
  ExportOnce(exported);
  const std::string bytes = FileBytes(exported);
  const std::size_t payload = kChannels * (kSignalBytes + kClosingBytes);
  if (bytes.size() <= payload || (bytes.size() - payload) % kChannels != 0) {
    bench::Fail("the export wrote %zu bytes, not two headers and %zu bytes of samples", bytes.size(), payload);
  }
  const std::size_t headerBytes = (bytes.size() - payload) / kChannels;
  for (std::size_t c = 0; c < kChannels; ++c) {
    Headers().push_back(bytes.substr(c * (headerBytes + kSignalBytes + kClosingBytes), headerBytes));
  }
  PlainWriteOnce(plain);
  const std::string peer = FileBytes(plain);
  std::remove(exported.c_str());
  std::remove(plain.c_str());
  if (peer != bytes) {
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), peer.begin(), peer.end());
    bench::Fail("the export (%zu bytes) and the plain write (%zu bytes) differ from byte %td", bytes.size(),
                peer.size(), differ.first - bytes.begin());
  }
  std::printf("checked: the export and the plain write give the same %zu bytes (headers of %zu bytes)\n", bytes.size(),
              headerBytes);
}

}  // namespace

// Each side writes its own file, removed when the side is done.
class TimedWrite {
 public:
  TimedWrite(void (*write)(const std::string&), const char* name) : write_(write), path_(TempPath(name)) {}
  ~TimedWrite() { std::remove(path_.c_str()); }
  TimedWrite(const TimedWrite&) = delete;
  TimedWrite& operator=(const TimedWrite&) = delete;
  void operator()() { write_(path_); }

 private:
  void (*write_)(const std::string&);
  std::string path_;
};

// The paired rounds first, then the repetitions (--paired_only: the rounds alone).
int main(int argc, char** argv) {
  const bool pairedOnly = bench::TakePairedOnlyFlag(argc, argv);
  CheckAgainstPlainWrite();
  {
    const double loadBefore = bench::OneMinuteLoad();
    TimedWrite ours(ExportOnce, "bench-paired-export.uff");
    TimedWrite peer(PlainWriteOnce, "bench-paired-plain.uff");
    const bench::PairedResult r = bench::RunPaired(ours, peer, 41, 50e-3);
    std::printf(
        "\ndataset 58 export of 2 x 480000 samples, paired rounds (median thread CPU time, ms; ratio median "
        "and quartiles)\n%-28s %12s %12s %10s %20s\n%-28s %12.3f %12.3f %10.3f %9.3f - %-9.3f\n",
        "case", "ours", "peer", "ours/peer", "quartiles", "export vs plain fwrite", 1e3 * r.ours, 1e3 * r.peer, r.ratio,
        r.lowRatio, r.highRatio);
    std::printf("load average (1 min): %.2f at start, %.2f at end\n", loadBefore, bench::OneMinuteLoad());
  }
  if (pairedOnly) return 0;
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms");
  bench::RunInterleaved(argc, argv, reporter);
  reporter.PrintPairs("dataset 58 export of 2 x 480000 samples",
                      {{"export vs plain fwrite", "BM_UffExportContext", "BM_PlainFwrite"}});
  benchmark::Shutdown();
  return 0;
}
