// Replaying a record through the vibration analyzers with the step timer driven as fast as
// possible: every tick moves the controller's clock on by one step period, so each tick plays one
// step of 6000 frames of a 2-channel, 48 kHz, 24-bit record of ten seconds and of one hour. The
// peer reads the same file plainly with the record reader, as calibrated values in the same steps.
// Both report the real-time factor: seconds of record per second of CPU. Before timing, one replay
// of each record is checked against the tone in the file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/wav_source_controller.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/preference.h"
#include "bench/bench_support.h"
#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kHour = 3600;
constexpr int64_t kStep = 6000;
constexpr double kCountsPerUnit = 40000;  // counts per m/s^2
constexpr double kPeak = 9.81;            // m/s^2, 1 g
constexpr double kFrequency = 159.2;

// Runs periodic timers when the benchmark ticks, each tick one period later on its clock.
class FastScheduler : public Scheduler {
 public:
  void post(Task task) override { task(); }
  TimerId singleShot(Duration, Task task) override { return add(std::move(task)); }
  TimerId periodic(Duration interval, Task task) override {
    period_ = interval;
    return add(std::move(task));
  }
  void cancel(TimerId id) override { tasks_.erase(id); }
  std::chrono::steady_clock::time_point steadyNow() const override { return now_; }
  std::chrono::system_clock::time_point wallNow() const override { return {}; }

  // One period on, then every timer; false when none is left.
  bool tick() {
    now_ += period_;
    if (tasks_.empty()) return false;
    auto tasks = tasks_;
    for (auto& [id, task] : tasks) {
      if (tasks_.count(id)) task();
    }
    return !tasks_.empty();
  }

 private:
  TimerId add(Task task) {
    tasks_.emplace(next_, std::move(task));
    return next_++;
  }
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  Duration period_{125};
  std::map<TimerId, Task> tasks_;
  TimerId next_ = 1;
};

std::vector<CalibrationTransducer> calibrations() {
  CalibrationTransducer t;
  t.sens = kCountsPerUnit;
  t.left = "";
  t.right = "m/s^2";
  return {t, t};
}

const std::filesystem::path& dataDir() {
  static const std::filesystem::path dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("bench-replay-" + std::to_string(getpid()));
  }();
  return dir;
}

// A record of the given length in a data folder of its own, written once.
const DbRecord& benchRecord(int seconds) {
  static std::map<int, DbRecord> records;
  if (auto found = records.find(seconds); found != records.end()) return found->second;
  const int64_t frames = int64_t{kRate} * seconds;
  const DbRecord& made = records[seconds] = [&] {
    const std::filesystem::path& dir = dataDir();
    std::filesystem::create_directories(dir);
    ::setenv("QUORVANE_DATA_DIR", dir.c_str(), 1);
    host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
    const std::string path = (dir / ("bench-replay-" + std::to_string(seconds) + "s.wav")).string();
    std::filesystem::remove(path);
    WavFile file;
    file.channels = kChannels;
    file.sampleRate = kRate;
    file.bitsPerSample = 24;
    file.model = "QV1001";
    file.descriptor = "bench accelerometer";
    file.calibrations = calibrations();
    if (!file.open(path)) bench::Fail("cannot create %s", path.c_str());
    std::vector<int32_t> block(static_cast<size_t>(kStep * kChannels));
    uint32_t noise = 7;
    for (int64_t at = 0; at < frames; at += kStep) {
      for (int64_t i = 0; i < kStep; ++i) {
        const double t = static_cast<double>(at + i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        block[static_cast<size_t>(2 * i)] =
            static_cast<int32_t>(std::lround(kPeak * kCountsPerUnit * std::sin(2 * std::numbers::pi * kFrequency * t)));
        block[static_cast<size_t>(2 * i + 1)] = static_cast<int32_t>(noise >> 20) - 2048;
      }
      if (!file.writeData(block)) bench::Fail("cannot write %s", path.c_str());
    }
    if (!file.close()) bench::Fail("cannot finish %s", path.c_str());
    DbRecord r;
    r.name = "bench";
    r.dataFile = path;
    r.freq = kRate;
    r.chs = kChannels;
    r.format = SampleFormat::PCM24;
    r.transducers = calibrations();
    return r;
  }();
  return made;
}

// One whole replay; the vibration group of the first channel.
struct Replay {
  int64_t ticks = 0;
  double rms = 0, peak = 0;
};

Replay replayOnce(int seconds) {
  FastScheduler clock;
  AnalyzerGroupVibrationFactory factory;
  WavSourceController controller(clock, benchRecord(seconds), 0, -1, factory);
  bool started = false;
  controller.startSample([&](bool ok) { started = ok; });
  if (!started) bench::Fail("the replay did not start: %s", controller.startError().c_str());
  Replay result;
  while (clock.tick()) ++result.ticks;
  const auto& group = static_cast<const AnalyzerGroupVibration&>(*controller.analyzerGroups[0]);
  result.rms = group.rmsAnalyzer.value;
  result.peak = group.peakAnalyzer.shownValue();
  return result;
}

void checkReplay(int seconds) {
  static std::map<int, bool> checked;
  if (checked[seconds]) return;
  const int64_t frames = int64_t{kRate} * seconds;
  const Replay r = replayOnce(seconds);
  // Shown in g: a 1 g peak, 1 / sqrt(2) g RMS.
  if (r.ticks != frames / kStep - 1) bench::Fail("%lld ticks for %lld steps", (long long)r.ticks, frames / kStep);
  if (std::fabs(r.rms - 1 / std::sqrt(2.0)) > 1e-3) bench::Fail("RMS %.6f g, 0.707107 expected", r.rms);
  if (std::fabs(r.peak - 1) > 1e-3) bench::Fail("peak %.6f g, 1 expected", r.peak);
  checked[seconds] = true;
}

void replayBench(benchmark::State& state, int seconds) {
  checkReplay(seconds);
  for (auto _ : state) benchmark::DoNotOptimize(replayOnce(seconds));
  state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The peer: the same file read plainly, calibrated values in the same steps.
void plainReadBench(benchmark::State& state, int seconds) {
  checkReplay(seconds);
  const DbRecord& record = benchRecord(seconds);
  const int64_t total = int64_t{kRate} * seconds;
  std::vector<std::vector<double>> lists(kChannels, std::vector<double>(kStep));
  std::vector<std::span<double>> destinations(lists.begin(), lists.end());
  for (auto _ : state) {
    WavReader reader;
    if (!reader.open(record.dataFile)) bench::Fail("%s", reader.error().c_str());
    int64_t frames = 0;
    for (int64_t at = 0; at < total; at += kStep) {
      frames += reader.readAsValues(destinations, at, kStep, record.transducers);
      benchmark::DoNotOptimize(lists[0].data());
    }
    if (frames != total) bench::Fail("%lld frames read", (long long)frames);
  }
  state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReplayAnalysis(benchmark::State& state) { replayBench(state, kSeconds); }
void BM_PlainRead(benchmark::State& state) { plainReadBench(state, kSeconds); }
void BM_ReplayAnalysisHour(benchmark::State& state) { replayBench(state, kHour); }
void BM_PlainReadHour(benchmark::State& state) { plainReadBench(state, kHour); }
BENCHMARK(BM_ReplayAnalysis)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplayAnalysisHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainReadHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms per record");
  bench::RunInterleaved(argc, argv, reporter, "3");
  reporter.PrintPairs(
      "Replay analysis against a plain read",
      {{"replay 10 s, 2 ch 48 kHz", "BM_ReplayAnalysis/min_time:1.000", "BM_PlainRead/min_time:1.000"},
       {"replay 1 h, 2 ch 48 kHz", "BM_ReplayAnalysisHour/iterations:1", "BM_PlainReadHour/iterations:1"}});
  // Seconds of record per CPU second, from the medians.
  const double replay = reporter.Median("BM_ReplayAnalysis/min_time:1.000");
  if (replay > 0) std::printf("replay real-time factor (10 s): %.0fx\n", quorvane::kSeconds * 1e3 / replay);
  const double hour = reporter.Median("BM_ReplayAnalysisHour/iterations:1");
  if (hour > 0) std::printf("replay real-time factor (1 h): %.0fx\n", quorvane::kHour * 1e3 / hour);
  std::error_code ec;
  std::filesystem::remove_all(quorvane::dataDir(), ec);
  return 0;
}
