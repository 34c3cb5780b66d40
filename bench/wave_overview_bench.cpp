// The waveform overview's whole load of a one-hour record (2 channels, 48 kHz, 24 bits, 1 GiB),
// step by step as the screen runs it, against a plain read() of the same file in the same
// chunks. The longest single step is reported as "maxStepMs": it is what the screen waits for
// at worst, and should stay under one frame of 16 ms. The record is written once into the
// temporary folder and removed at the end. Measured on a shared 8-core machine under load
// (load average 26): the whole load 0.87 s of CPU against 0.09 s for the plain read (9.6 times:
// the 24-bit decoding, calibration and thinning of 345.6 million samples), the longest step 7.5 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/engine/record/wav_file.h"
#include "app/ui/measure/widget_wave_overview.h"
#include "bench/bench_support.h"

namespace {

constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr int64_t kFrames = int64_t{kRate} * 3600;

// Runs the posted steps one by one and times each.
class StepScheduler : public quorvane::Scheduler {
 public:
  void post(Task task) override { tasks_.push_back(std::move(task)); }
  quorvane::TimerId singleShot(Duration, Task) override { return ++next_; }
  quorvane::TimerId periodic(Duration, Task) override { return ++next_; }
  void cancel(quorvane::TimerId) override {}
  std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }

  // Runs every task; answers the longest one in milliseconds.
  double runAll() {
    double longest = 0;
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      const auto t0 = std::chrono::steady_clock::now();
      task();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      longest = std::max(longest, ms);
    }
    return longest;
  }

 private:
  std::deque<Task> tasks_;
  quorvane::TimerId next_ = 0;
};

const std::string& RecordPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/bench-overview-" + std::to_string(getpid()) + ".wav";
    quorvane::WavFile file;
    file.channels = kChannels;
    file.sampleRate = kRate;
    file.bitsPerSample = 24;
    file.name = "bench";
    if (!file.open(p)) bench::Fail("cannot create %s", p.c_str());
    std::vector<int32_t> block(static_cast<size_t>(kRate) * kChannels);
    for (int64_t second = 0; second < kFrames / kRate; ++second) {
      for (size_t i = 0; i < block.size(); ++i) {
        const double t = static_cast<double>(second * kRate) + static_cast<double>(i / kChannels);
        block[i] = static_cast<int32_t>(4000000 * std::sin(0.01 * t + static_cast<double>(i % kChannels)));
      }
      if (!file.writeData(block)) bench::Fail("cannot write %s", p.c_str());
    }
    if (!file.close()) bench::Fail("cannot finish %s", p.c_str());
    return p;
  }();
  return path;
}

void BM_OverviewLoad(benchmark::State& state) {
  const std::string& path = RecordPath();
  auto record = std::make_shared<quorvane::DbRecord>();
  record->dataFile = path;
  record->chs = kChannels;
  record->freq = kRate;
  double longest = 0;
  for (auto _ : state) {
    StepScheduler scheduler;
    quorvane::WidgetWaveOverview view(scheduler, record, path, 0, false, -1, -1);
    view.resize(720, 32);
    view.show();
    longest = std::max(longest, scheduler.runAll());
    if (!view.loaded() || view.loadFailed() || view.points().size() != kChannels) bench::Fail("the load failed");
    // Thinned to a few points per column of 720, whatever the length.
    if (view.points().at(0).size() > 4 * 721) bench::Fail("%zu points", view.points().at(0).size());
  }
  state.counters["maxStepMs"] = longest;
  state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 3);
}
BENCHMARK(BM_OverviewLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = RecordPath();
  std::vector<char> buffer(static_cast<size_t>(quorvane::WidgetWaveOverview::kChunkFrames) * kChannels * 3);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) bench::Fail("cannot open %s", path.c_str());
    int64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
    if (total < kFrames * kChannels * 3) bench::Fail("short read");
  }
  state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 3);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms");
  bench::RunInterleaved(argc, argv, reporter, "3");
  reporter.PrintPairs(
      "Overview load of 1 h, 2 channels, 48 kHz, 24 bits",
      {{"whole load / plain read", "BM_OverviewLoad/iterations:1/real_time", "BM_PlainRead/iterations:1/real_time"}});
  std::remove(RecordPath().c_str());
  benchmark::Shutdown();
  return 0;
}
