// The whole live chain on the UI thread, as a measurement screen runs it: the plug-in's blocks of
// a simulated two-channel accelerometer at 48 kHz (6000 frames each) arrive through the
// messenger, are checked and queued, converted to calibrated values, resampled to 24 kHz,
// converted to the shown unit, analysed by a vibration group per channel and recorded to a file
// in a temporary folder. One iteration is one second of signal. The simulated device runs on the
// plug-in's own threads, paced by what the UI thread reads, so the thread CPU time measured here
// is the UI thread's alone.
//
// The peer is the floor under any recorder: the same second of raw blocks, each copied once (as
// the controller copies what the messenger hands it) and written with plain write() to an open
// file, with no conversion, analysis or WAV layout.
//
// Counters: realtime_factor (seconds of signal per second of UI-thread CPU) and worst_block_ms
// (the longest single task the UI thread ran, thread CPU time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix.h"
#include "app/model/db_transducers.h"
#include "app/model/preference.h"
#include "bench/bench_support.h"
#include "bench/simulated_plugin.h"
#include "host/program/plugin_host.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kRate = 48000;
constexpr int64_t kBlockFrames = 6000;
constexpr int64_t kChannels = 2;
constexpr int64_t kSecondsPerFile = 30;  // the recording is restarted (untimed) after this much

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The UI thread's loop: tasks posted from any thread run in order on the thread that pumps, each
// timed in thread CPU time; timers fire when due.
class LoopScheduler : public Scheduler {
 public:
  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  TimerId singleShot(Duration delay, Task task) override { return arm(delay, Duration::zero(), std::move(task)); }
  TimerId periodic(Duration interval, Task task) override { return arm(interval, interval, std::move(task)); }
  void cancel(TimerId id) override { timers_.erase(id); }
  std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }

  // Runs tasks until done() holds; false when nothing arrives for the limit.
  template <typename Done>
  bool runUntil(Done done, std::chrono::milliseconds limit = 10s) {
    auto idleSince = std::chrono::steady_clock::now();
    while (!done()) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        if (posted_.empty()) wake_.wait_for(lock, 1ms, [&] { return !posted_.empty(); });
        if (posted_.size() > kMaxQueued) bench::Fail("the chain fell %zu tasks behind the device", posted_.size());
        if (!posted_.empty()) {
          task = std::move(posted_.front());
          posted_.pop_front();
        }
      }
      if (!task) task = dueTimer();
      if (!task) {
        if (std::chrono::steady_clock::now() - idleSince > limit) return false;
        continue;
      }
      const double begin = threadSeconds();
      task();
      worstTask = std::max(worstTask, threadSeconds() - begin);
      idleSince = std::chrono::steady_clock::now();
    }
    return true;
  }

  double worstTask = 0;

 private:
  static constexpr size_t kMaxQueued = 4096;
  struct Timer {
    std::chrono::steady_clock::time_point due;
    Duration interval;
    Task task;
  };
  TimerId arm(Duration delay, Duration interval, Task task) {
    const TimerId id = nextId_++;
    timers_[id] = Timer{std::chrono::steady_clock::now() + delay, interval, std::move(task)};
    return id;
  }
  Task dueTimer() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due > now) continue;
      Task task = it->second.task;
      if (it->second.interval > Duration::zero()) {
        it->second.due = now + it->second.interval;
      } else {
        timers_.erase(it);
      }
      return task;
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> posted_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
};

// The plug-in serving one simulated accelerometer, a live vibration controller sampling it and a
// recorder writing it, set up once for the whole run.
class LiveChain {
 public:
  LiveChain() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-live-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) bench::Fail("cannot make a temporary folder");
    dir_ = made;
    ::setenv("QUORVANE_DATA_DIR", dir_.c_str(), 1);
    const std::string devices = dir_ + "/devices.json";
    // 100 times real time: slower than the chain is meant to run, so the UI thread waits for
    // blocks and the queue stays short; what it spends is thread CPU time either way.
    std::ofstream(devices) << R"js({"pacing": "lockstep", "speed": 100, "devices": [{
        "key": "acc", "id": "acc", "channels": 2,
        "name": "Digital Accelerometer (QA-100 1QV10014000040000261115)",
        "signals": [{"tones": [{"frequency": 159.2, "amplitude": 392400.0}], "noise": 40, "seed": 11},
                    {"tones": [{"frequency": 80.0, "amplitude": 100000.0}], "noise": 200, "seed": 12}]}]})js";
    bench::RegisterSimulatedPlugin(host_, devices);

    std::optional<std::vector<BrelixDevice>> list;
    Brelix().getBrelixDevices([](const std::string&, int) {},
                              [&](std::vector<BrelixDevice> l) { list = std::move(l); });
    if (!ui.runUntil([&] { return list.has_value(); }) || list->empty()) bench::Fail("no simulated device");
    auto source = std::make_shared<SensorSource>();
    source->fromBrelixDevice(std::make_shared<BrelixDevice>(list->front()), sensors_, transducers_);

    // Resampled to 24 kHz for the analysis; values shown in g.
    AnalysisProfile::instance().freq = 24000;
    records_ = std::make_shared<DbRecordFile>();
    recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
    controller_ = std::make_unique<SensorSourceController>(ui, source, recorder, factory_, records_);
    std::optional<bool> started;
    controller_->startSample([&](bool ok) { started = ok; });
    if (!ui.runUntil([&] { return started.has_value(); }) || !*started) bench::Fail("sampling did not start");
    if (controller_->resamplers[0] == nullptr) bench::Fail("no resampler: the chain would not be the whole one");
    restartRecording();
  }

  ~LiveChain() {
    controller_->stopSample();
    controller_.reset();
    bool stopped = false;
    Brelix().stopSample([&] { stopped = true; }, [&](const ChannelError&) { stopped = true; });
    ui.runUntil([&] { return stopped; }, 2s);
    host_.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Finishes the current recording, drops its file and starts the next.
  void restartRecording() {
    if (recorder->isRecording) {
      if (auto done = controller_->stopRecord(); !done.ok) bench::Fail("%s", done.error.c_str());
      for (auto entry : std::vector<DbRecordFile::Entry>(records_->records)) records_->deleteRecord(entry, true);
    }
    if (!controller_->startRecord()) bench::Fail("the recording did not start");
  }

  // Runs the UI thread until one more second of signal went through the chain.
  void oneSecond() {
    const int64_t target = recorder->receivedFrames + kRate;
    if (!ui.runUntil([&] { return recorder->receivedFrames >= target; })) bench::Fail("the blocks stopped coming");
    if (!recorder->writeError().empty()) bench::Fail("%s", recorder->writeError().c_str());
  }

  LoopScheduler ui;
  std::shared_ptr<SensorSourceRecorder> recorder;

 private:
  std::string dir_;
  host::PluginHost host_{[this](std::function<void()> task) { ui.post(std::move(task)); }};
  DBSensorSourceFile sensors_;
  DbTransducers transducers_;
  AnalyzerGroupVibrationFactory factory_;
  std::shared_ptr<DbRecordFile> records_;
  std::unique_ptr<SensorSourceController> controller_;
};

LiveChain* chain = nullptr;

void BM_LiveChain(benchmark::State& state) {
  LiveChain& live = *chain;
  live.ui.worstTask = 0;
  int64_t seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    if (live.recorder->receivedFrames >= kSecondsPerFile * kRate) {
      state.PauseTiming();
      live.restartRecording();
      state.ResumeTiming();
    }
    const double begin = threadSeconds();
    live.oneSecond();
    cpu += threadSeconds() - begin;
    ++seconds;
  }
  state.counters["realtime_factor"] = cpu > 0 ? static_cast<double>(seconds) / cpu : 0;
  state.counters["worst_block_ms"] = live.ui.worstTask * 1e3;
}
BENCHMARK(BM_LiveChain)->Unit(benchmark::kMillisecond);

// One second of raw blocks, as the plug-in delivers them.
const std::vector<std::vector<int32_t>>& rawSecond() {
  static const std::vector<std::vector<int32_t>> blocks = [] {
    std::vector<std::vector<int32_t>> all;
    for (int64_t at = 0; at < kRate; at += kBlockFrames) {
      std::vector<int32_t> b(static_cast<size_t>(kBlockFrames * kChannels));
      for (int64_t i = 0; i < kBlockFrames; ++i) {
        const double t = static_cast<double>(at + i) / kRate;
        b[static_cast<size_t>(2 * i)] = static_cast<int32_t>(392400 * std::sin(2 * std::numbers::pi * 159.2 * t));
        b[static_cast<size_t>(2 * i + 1)] = static_cast<int32_t>(100000 * std::sin(2 * std::numbers::pi * 80 * t));
      }
      all.push_back(std::move(b));
    }
    return all;
  }();
  return blocks;
}

void BM_BareCopyAndWrite(benchmark::State& state) {
  const auto& blocks = rawSecond();
  const std::string path = std::string(std::getenv("QUORVANE_DATA_DIR")) + "/bare.raw";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) bench::Fail("cannot create %s", path.c_str());
  std::vector<int32_t> copy;
  double worst = 0, cpu = 0;
  int64_t seconds = 0;
  for (auto _ : state) {
    if (seconds % kSecondsPerFile == kSecondsPerFile - 1) {
      state.PauseTiming();
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) bench::Fail("cannot rewind the file");
      state.ResumeTiming();
    }
    const double second = threadSeconds();
    for (const auto& block : blocks) {
      const double begin = threadSeconds();
      copy.resize(block.size());
      std::memcpy(copy.data(), block.data(), block.size() * sizeof(int32_t));
      const auto bytes = static_cast<ssize_t>(copy.size() * sizeof(int32_t));
      if (::write(fd, copy.data(), static_cast<size_t>(bytes)) != bytes) bench::Fail("write failed");
      worst = std::max(worst, threadSeconds() - begin);
    }
    cpu += threadSeconds() - second;
    ++seconds;
  }
  ::close(fd);
  std::remove(path.c_str());
  state.counters["realtime_factor"] = cpu > 0 ? static_cast<double>(seconds) / cpu : 0;
  state.counters["worst_block_ms"] = worst * 1e3;
}
BENCHMARK(BM_BareCopyAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  quorvane::chain = new quorvane::LiveChain();
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms per second of signal");
  bench::RunInterleaved(argc, argv, reporter, "5");
  reporter.PrintPairs("Live chain, 2 channels x 48 kHz",
                      {{"convert+resample+analyse+record", "BM_LiveChain", "BM_BareCopyAndWrite"}});
  delete quorvane::chain;
  benchmark::Shutdown();
  return 0;
}
