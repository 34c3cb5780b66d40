// The whole live chain on the UI thread, as a measurement screen runs it. Vibration: the plug-in's
// blocks of a simulated two-channel accelerometer at 48 kHz arrive through the messenger, are
// checked and queued, converted to calibrated values, resampled to 24 kHz, converted to the shown
// unit, analysed by a vibration group per channel and recorded to a file in a temporary folder.
// Acoustic: a simulated one-channel microphone at 48 kHz, analysed at its own rate by the
// acoustic group (time signal, octave bands, sound level) and recorded. One iteration is one
// second of signal. The simulated device runs on the plug-in's own threads, paced by what the UI
// thread reads, so the thread CPU time measured here is the UI thread's alone. When the chain
// falls behind the device (a loaded machine), the device's thread waits for it: the run reports
// how far behind it fell (max_queued), it does not stop.
//
// The peer is the floor under any recorder: the same second of raw blocks, each copied once (as
// the controller copies what the messenger hands it) and written with plain write() to an open
// file, with no conversion, analysis or WAV layout.
//
// Counters: realtime_factor (seconds of signal per second of UI-thread CPU), worst_block_ms (the
// longest single task the UI thread ran, thread CPU time) and max_queued (the most tasks waiting
// for the UI thread).
//
// Measured on the shared 8-core machine, pinned to two cores, load average 1.1 to 2.4 (UI
// thread CPU ms per second of signal, median of 5): vibration 2.00 against 0.19 for the bare
// copy and write (10.5x; 500x real time, worst block 0.89 ms, at most 82 tasks queued);
// acoustic 0.74 against 0.13 (5.9x; 1,347x real time, worst block 0.36 ms, 83 queued).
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
#include <thread>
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
// timed in thread CPU time; timers fire when due. Another thread posting to a long queue waits
// until the loop has caught up, so a slow chain holds the device back instead of piling up
// blocks.
class LoopScheduler : public Scheduler {
 public:
  void post(Task task) override {
    {
      std::unique_lock lock(mutex_);
      if (std::this_thread::get_id() != pumping_)
        caughtUp_.wait(lock, [&] { return posted_.size() < kMaxQueued || stopping_; });
      posted_.push_back(std::move(task));
      maxQueued_ = std::max(maxQueued_, posted_.size());
    }
    wake_.notify_one();
  }
  // Lets waiting posters go for good (at the end of the run).
  void release() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    caughtUp_.notify_all();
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
    {
      std::lock_guard lock(mutex_);
      pumping_ = std::this_thread::get_id();
    }
    while (!done()) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        if (posted_.empty()) wake_.wait_for(lock, 1ms, [&] { return !posted_.empty(); });
        if (!posted_.empty()) {
          task = std::move(posted_.front());
          posted_.pop_front();
        }
      }
      caughtUp_.notify_all();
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
  size_t maxQueued() {
    std::lock_guard lock(mutex_);
    return maxQueued_;
  }
  void resetMaxQueued() {
    std::lock_guard lock(mutex_);
    maxQueued_ = 0;
  }

 private:
  static constexpr size_t kMaxQueued = 256;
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
  std::condition_variable caughtUp_;
  std::deque<Task> posted_;
  std::thread::id pumping_;
  bool stopping_ = false;
  size_t maxQueued_ = 0;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
};

enum class Kind { vibration, acoustic };

// The plug-in serving one simulated sensor, a live controller of the kind sampling it and a
// recorder writing it, set up once for the whole run.
class LiveChain {
 public:
  explicit LiveChain(Kind kind) : kind_(kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-live-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) bench::Fail("cannot make a temporary folder");
    dir_ = made;
    ::setenv("QUORVANE_DATA_DIR", dir_.c_str(), 1);
    const std::string devices = dir_ + "/devices.json";
    // 100 times real time: slower than the chain is meant to run, so the UI thread waits for
    // blocks and the queue stays short; what it spends is thread CPU time either way.
    if (kind == Kind::vibration) {
      std::ofstream(devices) << R"js({"pacing": "lockstep", "speed": 100, "devices": [{
          "key": "acc", "id": "acc", "channels": 2,
          "name": "Digital Accelerometer (QA-100 1QV10014000040000261115)",
          "signals": [{"tones": [{"frequency": 159.2, "amplitude": 392400.0}], "noise": 40, "seed": 11},
                      {"tones": [{"frequency": 80.0, "amplitude": 100000.0}], "noise": 200, "seed": 12}]}]})js";
    } else {
      std::ofstream(devices) << R"js({"pacing": "lockstep", "speed": 100, "devices": [{
          "key": "mic", "id": "mic", "channels": 1, "name": "Measurement Microphone",
          "signals": [{"tones": [{"frequency": 1000.0, "amplitude": 420426.0}], "noise": 30, "seed": 21}]}]})js";
    }
    bench::RegisterSimulatedPlugin(host_, devices);

    std::optional<std::vector<BrelixDevice>> list;
    Brelix().getBrelixDevices([](const std::string&, int) {},
                              [&](std::vector<BrelixDevice> l) { list = std::move(l); });
    if (!ui.runUntil([&] { return list.has_value(); }) || list->empty()) bench::Fail("no simulated device");
    auto source = std::make_shared<SensorSource>();
    source->fromBrelixDevice(std::make_shared<BrelixDevice>(list->front()), sensors_, transducers_);

    // Vibration resampled to 24 kHz for the analysis; values shown in g. Sound at its own rate.
    AnalysisProfile::instance().freq = 24000;
    records_ = std::make_shared<DbRecordFile>();
    if (kind == Kind::vibration) {
      recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
      controller_ = std::make_unique<SensorSourceController>(ui, source, recorder, vibrationGroups_, records_);
    } else {
      recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Acoustic);
      controller_ = std::make_unique<SensorSourceControllerAcoustic>(ui, source, recorder, acousticGroups_, records_);
    }
    std::optional<bool> started;
    controller_->startSample([&](bool ok) { started = ok; });
    if (!ui.runUntil([&] { return started.has_value(); }) || !*started) bench::Fail("sampling did not start");
    if (kind == Kind::vibration && controller_->resamplers[0] == nullptr)
      bench::Fail("no resampler: the chain would not be the whole one");
    restartRecording();
    check();
  }

  // The chain's output, once before timing: two seconds of signal give the tone's level.
  void check() {
    oneSecond();
    oneSecond();
    if (kind_ == Kind::vibration) {
      const auto& g = static_cast<const AnalyzerGroupVibration&>(*controller_->analyzerGroups.at(0));
      const auto samples = g.timeAnalyzer.snapshot().samples;
      double peak = 0;
      for (double v : samples) peak = std::max(peak, std::fabs(v));
      if (!(peak > 0.99 && peak < 1.01)) bench::Fail("Input 1 peaks at %g g, not the tone's 1 g", peak);
    } else {
      const auto& g = static_cast<const AnalyzerGroupAcoustic&>(*controller_->analyzerGroups.at(0));
      const auto& bands = g.cpbAnalyzer.cpbResult;
      if (!bands || bands->y.empty()) bench::Fail("no octave bands after two seconds");
      // The 1 kHz tone holds nearly all the power: the loudest band is the one around it.
      const auto loudest = std::max_element(bands->y.begin(), bands->y.end()) - bands->y.begin();
      const double centre = bands->x.at(static_cast<size_t>(loudest));
      if (!(centre > 700 && centre < 1400)) bench::Fail("the loudest band is at %g Hz, not 1 kHz", centre);
    }
    if (recorder->receivedFrames < kRate) bench::Fail("nothing is recorded");
  }

  ~LiveChain() {
    // First: stopping joins the plug-in's sending thread, which must not be left waiting for
    // this thread to take its blocks.
    ui.release();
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
  Kind kind_;
  AnalyzerGroupVibrationFactory vibrationGroups_;
  AnalyzerGroupAcousticFactory acousticGroups_;
  std::shared_ptr<DbRecordFile> records_;
  std::unique_ptr<SensorSourceController> controller_;
};

// One chain at a time: each holds the plug-in host of the process.
std::unique_ptr<LiveChain> chain;
Kind chainKind = Kind::vibration;

LiveChain& chainOf(Kind kind) {
  if (!chain || chainKind != kind) {
    chain.reset();
    chainKind = kind;
    chain = std::make_unique<LiveChain>(kind);
  }
  return *chain;
}

void BM_LiveChain(benchmark::State& state) {
  // Made before the loop, outside the timing.
  LiveChain& live = chainOf(state.range(0) == 0 ? Kind::vibration : Kind::acoustic);
  live.ui.worstTask = 0;
  live.ui.resetMaxQueued();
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
  state.counters["max_queued"] = static_cast<double>(live.ui.maxQueued());
}
BENCHMARK(BM_LiveChain)->Arg(0)->Arg(1)->ArgName("acoustic")->Unit(benchmark::kMillisecond);

// One second of raw blocks of the channels, as the plug-in delivers them.
std::vector<std::vector<int32_t>> rawSecond(int64_t channels) {
  std::vector<std::vector<int32_t>> all;
  for (int64_t at = 0; at < kRate; at += kBlockFrames) {
    std::vector<int32_t> b(static_cast<size_t>(kBlockFrames * channels));
    for (int64_t i = 0; i < kBlockFrames; ++i) {
      const double t = static_cast<double>(at + i) / kRate;
      for (int64_t c = 0; c < channels; ++c)
        b[static_cast<size_t>(channels * i + c)] =
            static_cast<int32_t>(392400 * std::sin(2 * std::numbers::pi * (c ? 80 : 159.2) * t));
    }
    all.push_back(std::move(b));
  }
  return all;
}

void BM_BareCopyAndWrite(benchmark::State& state) {
  const auto blocks = rawSecond(state.range(0) == 0 ? kChannels : 1);
  // A file of its own: the peer may run before any chain has made its folder.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("quorvane-live-chain-bare-" + std::to_string(::getpid()) + ".raw"))
          .string();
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
BENCHMARK(BM_BareCopyAndWrite)->Arg(0)->Arg(1)->ArgName("acoustic")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms per second of signal");
  bench::RunInterleaved(argc, argv, reporter, "5");
  reporter.PrintPairs(
      "Live chain at 48 kHz, vibration 2 channels, acoustic 1 channel",
      {{"vibration: resample+analyse+record", "BM_LiveChain/acoustic:0", "BM_BareCopyAndWrite/acoustic:0"},
       {"acoustic: bands+level+record", "BM_LiveChain/acoustic:1", "BM_BareCopyAndWrite/acoustic:1"}});
  quorvane::chain.reset();
  benchmark::Shutdown();
  return 0;
}
