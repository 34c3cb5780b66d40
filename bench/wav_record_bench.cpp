// One second of a recording, 2 channels x 48 kHz x 24 bits, appended to a record file in the
// recorder's blocks of 6000 frames: each append encodes the block, writes it and rewrites the
// RIFF and data sizes. The peer writes the same encoded bytes with plain write() calls to an open
// file. Creating the files is outside the timing; "block" is the time per block.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/engine/record/wav_file.h"

namespace {

constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr int kBits = 24;
constexpr int kBlockFrames = 6000;
constexpr int kBlocks = kRate / kBlockFrames;

const std::vector<int32_t>& Samples() {
  static const std::vector<int32_t> samples = [] {
    std::vector<int32_t> v(static_cast<size_t>(kRate) * kChannels);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<int32_t>(4000000 * std::sin(0.001 * static_cast<double>(i)));
    return v;
  }();
  return samples;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".wav";
}

void SetCounters(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * int64_t{kRate} * kChannels * (kBits / 8));
  state.counters["block"] =
      benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WavFileAppend(benchmark::State& state) {
  const std::string path = TempPath("bench-record");
  const std::vector<int32_t>& samples = Samples();
  const std::span<const int32_t> all(samples);
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(path.c_str());
    quorvane::WavFile file;
    file.channels = kChannels;
    file.sampleRate = kRate;
    file.bitsPerSample = kBits;
    file.name = "bench";
    if (!file.open(path)) state.SkipWithError("cannot create the record file");
    state.ResumeTiming();
    for (int b = 0; b < kBlocks; ++b) {
      auto r = file.writeData(all.subspan(static_cast<size_t>(b) * kBlockFrames * kChannels, kBlockFrames * kChannels));
      if (!r) state.SkipWithError(r.error.c_str());
    }
    // Not closed: the file is complete as it stands after each append, and closing syncs it to
    // the disk, which would make the run crawl on a busy machine.
  }
  SetCounters(state);
  std::remove(path.c_str());
}
BENCHMARK(BM_WavFileAppend)->Unit(benchmark::kMicrosecond);

// The same bytes, already encoded, written block by block to a file that stays open.
void BM_PlainWrite(benchmark::State& state) {
  const std::string path = TempPath("bench-plain");
  quorvane::WavFile layout;
  layout.channels = kChannels;
  layout.sampleRate = kRate;
  layout.bitsPerSample = kBits;
  const std::string header = layout.header();
  std::string encoded;
  quorvane::WavFile::encodeSamples(Samples(), kBits, encoded);
  const size_t blockBytes = static_cast<size_t>(kBlockFrames) * kChannels * (kBits / 8);
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
      state.SkipWithError("cannot create the plain file");
    }
    state.ResumeTiming();
    for (int b = 0; b < kBlocks; ++b) {
      if (::write(fd, encoded.data() + b * blockBytes, blockBytes) != static_cast<ssize_t>(blockBytes)) {
        state.SkipWithError("write failed");
      }
    }
    state.PauseTiming();
    ::close(fd);
    state.ResumeTiming();
  }
  SetCounters(state);
  std::remove(path.c_str());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMicrosecond);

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
