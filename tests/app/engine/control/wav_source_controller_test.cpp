// The replay controller over small record files: its pace against the clock, pause, resume,
// rewind and ranges, the values it hands on, the files it refuses and the lines the screens show.
#include "app/engine/control/wav_source_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/record/wav_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "tests/app/engine/control/probe_group.h"
#include "tests/app/engine/control/settings_fixture.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::probeOf;

// A scheduler whose periodic timers fire only when the test says, at the time it says: ticks
// can come early, late or twice.
class TickScheduler : public Scheduler {
 public:
  // Posted tasks are only kept, and nothing in this class runs them. An answer that a test reads
  // right after a call must therefore have been given during that call, not through the queue.
  void post(Task task) override { posted_.push_back(std::move(task)); }
  TimerId singleShot(Duration, Task task) override { return add(std::move(task)); }
  TimerId periodic(Duration interval, Task task) override {
    // The requested interval is recorded but does not drive anything, since firing is left to
    // tickAt. Tests compare this list to check both the step length and that a single periodic
    // timer was asked for.
    intervals_.push_back(interval);
    return add(std::move(task));
  }
  void cancel(TimerId id) override { tasks_.erase(id); }
  // At 0 ms the clock already stands one hour past the steady clock's epoch, so a
  // default-constructed time point can't be mistaken for the start of a replay.
  std::chrono::steady_clock::time_point steadyNow() const override { return base_ + now_; }
  std::chrono::system_clock::time_point wallNow() const override { return {}; }

  // Fires every timer at ms since the start.
  void tickAt(int64_t ms) {
    // The time is set before any task runs, so a task that asks steadyNow sees the moment of this
    // tick.
    now_ = std::chrono::milliseconds(ms);
    // Tasks run from a copy because a callback may cancel timers, as a replay does when it reaches
    // its end or is paused from inside a step. Erasing from the map being walked would break the
    // loop, and the copy also keeps the running task alive after its own entry is gone.
    auto tasks = tasks_;
    for (auto& [id, task] : tasks) {
      // Looks in the live map again, so a timer cancelled by an earlier task of the same tick does
      // not fire. One added during the tick is not in the copy and waits for the next.
      if (tasks_.count(id)) task();
    }
  }
  // Moves the clock without firing anything, for a pause or a play that falls between two ticks.
  void setNow(int64_t ms) { now_ = std::chrono::milliseconds(ms); }
  size_t timers() const { return tasks_.size(); }
  std::vector<Duration> intervals_;

 private:
  TimerId add(Task task) {
    tasks_.emplace(next_, std::move(task));
    return next_++;
  }
  std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::time_point() + 1h;
  std::chrono::milliseconds now_{0};
  std::map<TimerId, Task> tasks_;
  std::vector<Task> posted_;
  // Ids count up from 1 and are not reused, so cancelling an old id can't remove a newer timer.
  TimerId next_ = 1;
};

// Builds a calibration whose unit stands on the right side only; sens is the number of counts, on
// the 24-bit scale, that make up one such unit.
CalibrationTransducer recordTransducer(double sens, const std::string& unit) {
  CalibrationTransducer t;
  t.sens = sens;
  t.left = "";
  t.right = unit;
  return t;
}

// Describes a file to be written. The defaults give 10000 frames at 8000 Hz, which is 1.25 s and
// matches the fixed start and stop times writeRecord puts into the record. A test that changes the
// frames or the rate may no longer match them.
struct RecordFile {
  int channels = 2;
  int rate = 8000;
  int bits = 16;
  int64_t frames = 10000;
  std::string descriptor;
  std::optional<std::vector<CalibrationTransducer>> calibrations;
  // Frame i of channel c; by default the frame index, negated on the second channel.
  std::function<int32_t(int64_t, int)> sample = [](int64_t i, int c) {
    // The remainder keeps values within 16 bits. Below 30000 frames each value is the frame's own
    // index, so delivered data tells which frames were played, and the opposite sign tells the two
    // channels apart.
    return static_cast<int32_t>(c == 0 ? i % 30000 : -(i % 30000));
  };
};

// The helpers are public because the case tables call writeRecord through a ReplayTest reference.
// Inside a TEST_F body, which belongs to a derived class, protected access through a reference to
// the base would not compile.
class ReplayTest : public testing::SettingsTest {
 public:
  // Writes the file into the record folder and answers the record that lists it.
  // Each file gets its own name: a record file is never overwritten.
  DbRecord writeRecord(const RecordFile& f) {
    const std::string name = "replay-" + std::to_string(++written_) + ".wav";
    std::filesystem::create_directories(Preference::getRecordDirectory());
    WavFile file;
    file.channels = f.channels;
    file.sampleRate = f.rate;
    file.bitsPerSample = f.bits;
    file.descriptor = f.descriptor;
    file.calibrations = f.calibrations;
    const auto opened = file.open(Preference::getRecordFilePath(name));
    EXPECT_TRUE(opened) << opened.error;
    std::vector<int32_t> samples;
    for (int64_t i = 0; i < f.frames; ++i) {
      // Samples are interleaved, with the channels of one frame side by side: frame 5 of a
      // two-channel default file is written as 5, -5.
      for (int c = 0; c < f.channels; ++c) samples.push_back(f.sample(i, c));
    }
    EXPECT_TRUE(file.writeData(samples));
    EXPECT_TRUE(file.close());
    DbRecord record;
    record.name = "Record 1";
    record.dataFile = name;
    record.freq = f.rate;
    record.chs = f.channels;
    record.format = f.bits == 16 ? SampleFormat::PCM16 : SampleFormat::PCM24;
    record.start = LocalDateTime{2026, 3, 4, 10, 0, 0, 0};
    // The last field is in microseconds, so the record lasts 1.25 s whatever the file's real
    // length is.
    record.stop = LocalDateTime{2026, 3, 4, 10, 0, 1, 250000};
    // Without calibrations the record keeps its default transducers, and the pacing test then
    // expects the plain counts to reach the analyzers unchanged.
    if (f.calibrations) record.transducers = *f.calibrations;
    return record;
  }

  // Answers an empty optional if the callback has not run by the time startSample returns.
  // Comparing with optional true or false thus also checks that the answer came at once.
  static std::optional<bool> start(WavSourceController& controller) {
    std::optional<bool> answer;
    controller.startSample([&](bool ok) { answer = ok; });
    return answer;
  }

 protected:
  testing::ProbeFactory probes;
  int written_ = 0;
};

// What one action of a replay script does: a tick at a time, a pause or a play.
struct Action {
  enum Kind { Tick, Stop, Play } kind;
  int64_t atMs;
  int64_t frames;  // the frames a tick delivers (expected)
};
Action tick(int64_t at, int64_t frames) { return {Action::Tick, at, frames}; }
Action stop(int64_t at) { return {Action::Stop, at, 0}; }
Action play(int64_t at) { return {Action::Play, at, 0}; }

// Each case is a script of ticks, pauses and plays with the frames every tick must deliver. The
// expected numbers fit a rule of elapsed time rounded to the nearest step: at 70 ms, 70 / 125 =
// 0.56 makes step 1 due, while at 40 ms 0.32 makes none. A single tick delivers at most two steps.
// After the 3000 ms stall the backlog is dropped, as the next ticks bring one step each.
TEST_F(ReplayTest, PacesStepsByTheClockThroughPausesRangesAndTheEnd) {
  struct Case {
    const char* name;
    int64_t frames, startFrame, endFrame;
    std::vector<Action> actions;
    std::vector<std::pair<int64_t, int64_t>> played;  // the frame ranges delivered, in order
    int finished;
    int64_t positionAfter;
    bool samplingAfter;
  };
  // 8000 Hz: one step is 1000 frames, due every 125 ms.
  std::vector<Action> tenSteps;
  // Ten steps of 1000 use up the 10000 frames at 1250 ms; the extra tick added after them must
  // find no timer left.
  for (int k = 1; k <= 10; ++k) tenSteps.push_back(tick(125 * k, 1000));
  tenSteps.push_back(tick(1375, 0));
  // An end frame of -1 means the end of the file, and an end frame is exclusive: 500 to 3200 gives
  // 1000 + 1000 + 700 frames. A replay that runs to its end rewinds to its start frame, not to 0,
  // whereas a paused one keeps its position.
  const Case cases[] = {
      {"to the end in steps of 1000", 10000, 0, -1, tenSteps, {{0, 10000}}, 1, 0, false},
      {"a range that is no multiple of a step",
       10000,
       500,
       3200,
       {tick(125, 1000), tick(250, 1000), tick(375, 700), tick(500, 0)},
       {{500, 3200}},
       1,
       500,
       false},
      {"a range end past the file",
       2500,
       0,
       9000,
       {tick(125, 1000), tick(250, 1000), tick(375, 500)},
       {{0, 2500}},
       1,
       0,
       false},
      {"pause and resume where it stopped",
       10000,
       0,
       -1,
       {tick(125, 1000), tick(250, 1000), stop(300), tick(375, 0), play(5000), tick(5060, 0), tick(5125, 1000),
        tick(5250, 1000)},
       {{0, 4000}},
       0,
       4000,
       true},
      {"early ticks still play",
       10000,
       0,
       -1,
       {tick(70, 1000), tick(190, 1000), tick(320, 1000), tick(500, 1000)},
       {{0, 4000}},
       0,
       4000,
       true},
      {"a tick too early and a doubled one play nothing",
       10000,
       0,
       -1,
       {tick(40, 0), tick(125, 1000), tick(126, 0), tick(250, 1000)},
       {{0, 2000}},
       0,
       2000,
       true},
      {"late ticks catch up one extra step at a time",
       10000,
       0,
       -1,
       {tick(125, 1000), tick(500, 2000), tick(625, 2000), tick(750, 1000), tick(875, 1000)},
       {{0, 7000}},
       0,
       7000,
       true},
      {"a long stall goes on from where it is",
       10000,
       0,
       -1,
       {tick(125, 1000), tick(3125, 2000), tick(3250, 1000), tick(3375, 1000)},
       {{0, 5000}},
       0,
       5000,
       true},
      {"play again after the end replays the range",
       3000,
       0,
       -1,
       {tick(125, 1000), tick(250, 1000), tick(375, 1000), play(400), tick(525, 1000)},
       {{0, 3000}, {0, 1000}},
       1,
       1000,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile f;
    f.frames = c.frames;
    TickScheduler clock;
    WavSourceController controller(clock, writeRecord(f), c.startFrame, c.endFrame, probes);
    int finished = 0;
    controller.onFinished = [&] {
      ++finished;
      // The callback must come while the controller still counts as sampling; the state after the
      // stop is checked at the end of the case.
      EXPECT_TRUE(controller.sampling);  // before the stop
    };
    ASSERT_EQ(start(controller), std::optional<bool>(true));
    // Exactly one timer of one step's length after the first start: 1000 frames at 8000 Hz are 125
    // ms.
    ASSERT_EQ(clock.intervals_, std::vector<Scheduler::Duration>{125ms});
    auto& probe = probeOf(controller.analyzerGroups[0]);
    auto& second = probeOf(controller.analyzerGroups[1]);
    // Index of the first block not yet counted. It runs on across pauses and restarts, so it
    // relies on the probe keeping its earlier blocks when the replay starts again.
    size_t seen = 0;
    std::vector<double> delivered;
    for (const auto& a : c.actions) {
      SCOPED_TRACE("at " + std::to_string(a.atMs) + " ms");
      if (a.kind == Action::Stop) {
        clock.setNow(a.atMs);
        controller.stopSample();
        // A pause cancels the timer instead of letting it idle, so the tick at 375 ms in the
        // resume case has nothing to fire.
        EXPECT_EQ(clock.timers(), 0u);
        continue;
      }
      if (a.kind == Action::Play) {
        clock.setNow(a.atMs);
        EXPECT_EQ(start(controller), std::optional<bool>(true));
        continue;
      }
      clock.tickAt(a.atMs);
      int64_t frames = 0;
      for (; seen < probe.blocks.size(); ++seen) {
        frames += probe.counts[seen];
        EXPECT_EQ(probe.blocks[seen].size(), static_cast<size_t>(probe.counts[seen]));
        delivered.insert(delivered.end(), probe.blocks[seen].begin(), probe.blocks[seen].end());
      }
      EXPECT_EQ(frames, a.frames);
    }
    std::vector<double> expected;
    for (const auto& [from, to] : c.played) {
      for (int64_t i = from; i < to; ++i) expected.push_back(static_cast<double>(i));
    }
    // Compares values and not just counts, so a skipped, repeated or reordered frame shows even
    // when every tick delivered the right number.
    EXPECT_EQ(delivered, expected);
    // The second channel carries the same frames.
    ASSERT_EQ(second.blocks.size(), probe.blocks.size());
    EXPECT_EQ(second.blocks.back().front(), -probe.blocks.back().front());
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(controller.position, c.positionAfter);
    EXPECT_EQ(controller.sampling, c.samplingAfter);
    EXPECT_EQ(clock.timers(), c.samplingAfter ? 1u : 0u);
    EXPECT_EQ(probe.afterStop, 0);
  }
}

// Here the timer fires by itself at its due times, unlike the scripted ticks above. The 20000
// frames make 20 steps, the last due at 2500 ms.
TEST_F(ReplayTest, KeepsRealTimePaceOnTheManualScheduler) {
  RecordFile f;
  f.frames = 20000;
  testing::ManualScheduler ui;
  WavSourceController controller(ui, writeRecord(f), 0, -1, probes);
  ASSERT_EQ(start(controller), std::optional<bool>(true));
  auto& probe = probeOf(controller.analyzerGroups[0]);
  // One millisecond short of the first step: a start does not play a block at once, it waits a
  // full interval.
  ui.advance(124ms);
  EXPECT_TRUE(probe.blocks.empty());
  ui.advance(1ms);
  EXPECT_EQ(probe.blocks.size(), 1u);
  // A second of signal per second of clock, block times one step apart from the record start.
  ui.advance(1000ms);
  // The clock is at 1125 ms, which is nine steps of 125 ms and 9000 frames. The first and ninth
  // block lie eight steps apart, hence 1000 ms between their times.
  ASSERT_EQ(probe.blocks.size(), 9u);
  EXPECT_EQ(controller.position, 9000);
  EXPECT_EQ(probe.times[0], (LocalDateTime{2026, 3, 4, 10, 0, 0, 0}).toTimePoint());
  EXPECT_EQ(probe.times[8] - probe.times[0], 1000ms);
  // The rest plays out and the controller stops by itself, rewound.
  ui.advance(2000ms);
  EXPECT_EQ(probe.all().size(), 20000u);
  EXPECT_FALSE(controller.sampling);
  EXPECT_EQ(controller.position, 0);
  EXPECT_EQ(ui.pendingTimers(), 0u);
}

TEST_F(ReplayTest, StartWhileReplayingAnswersFalseAndChangesNothing) {
  TickScheduler clock;
  WavSourceController controller(clock, writeRecord(RecordFile{}), 0, -1, probes);
  ASSERT_EQ(start(controller), std::optional<bool>(true));
  clock.tickAt(125);
  EXPECT_EQ(start(controller), std::optional<bool>(false));
  EXPECT_EQ(controller.position, 1000);
  // Still one timer and one start of the analyzers: the refused call neither adds a second timer
  // nor restarts the groups. It leaves no error text either, so the answer false alone does not
  // mean the file was refused.
  EXPECT_EQ(clock.timers(), 1u);
  EXPECT_EQ(probeOf(controller.analyzerGroups[0]).starts, 1);
  EXPECT_TRUE(controller.startError().empty());
  clock.tickAt(250);
  EXPECT_EQ(controller.position, 2000);
}

TEST_F(ReplayTest, RefusesFilesItCannotReplayWithTheReason) {
  struct Case {
    const char* name;
    std::function<DbRecord(ReplayTest&)> record;
    int64_t startFrame, endFrame;
    const char* reason;  // a piece of the answer's text
  };
  // The default file holds frames 0 to 9999, so a start at 10000 is the first one out of range.
  // With an exclusive end, 300 to 300 holds nothing.
  const Case cases[] = {
      {"missing file",
       [](ReplayTest& t) {
         DbRecord r = t.writeRecord(RecordFile{});
         r.dataFile = "gone.wav";
         return r;
       },
       0, -1, "gone.wav"},
      {"not a WAV file",
       [](ReplayTest& t) {
         DbRecord r = t.writeRecord(RecordFile{});
         // Truncating replaces the valid file with 30 bytes of text, less than the 44 bytes of a
         // plain WAV header, so the length is what gets reported.
         std::ofstream(Preference::getRecordFilePath(r.dataFile), std::ios::trunc) << "not a wave file at all, really";
         return r;
       },
       0, -1, "too short"},
      {"fewer channels than the record",
       [](ReplayTest& t) {
         DbRecord r = t.writeRecord(RecordFile{});
         r.chs = 3;
         return r;
       },
       0, -1, "the file has 2 channels, the record 3"},
      {"another rate than the record",
       [](ReplayTest& t) {
         DbRecord r = t.writeRecord(RecordFile{});
         r.freq = 48000;
         return r;
       },
       0, -1, "sampled at 8000 Hz, the record at 48000 Hz"},
      {"no rate",
       [](ReplayTest& t) {
         DbRecord r = t.writeRecord(RecordFile{});
         // Zero also differs from the file's 8000 Hz, but the expected text names the zero rate
         // itself instead of the mismatch.
         r.freq = 0;
         return r;
       },
       0, -1, "sample rate 0 Hz"},
      {"a range after the last frame", [](ReplayTest& t) { return t.writeRecord(RecordFile{}); }, 10000, -1,
       "holds 10000 frames, none from frame 10000"},
      {"an empty range", [](ReplayTest& t) { return t.writeRecord(RecordFile{}); }, 300, 300,
       "none from frame 300 to 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TickScheduler clock;
    WavSourceController controller(clock, c.record(*this), c.startFrame, c.endFrame, probes);
    EXPECT_EQ(start(controller), std::optional<bool>(false));
    EXPECT_NE(controller.startError().find(c.reason), std::string::npos) << controller.startError();
    EXPECT_FALSE(controller.sampling);
    EXPECT_EQ(clock.timers(), 0u);
    // A refusal must come before the analyzers are started; otherwise they would be left running
    // with no replay to feed them.
    for (const auto& group : controller.analyzerGroups) EXPECT_EQ(probeOf(group).starts, 0);
    // A later stop (the screen leaving) is harmless.
    controller.stopSample();
    EXPECT_EQ(controller.position, c.startFrame);
  }
}

// Counts of a 16-bit file are raised to the 24-bit scale by 256, then divided by the sensitivity
// and, for the accelerometer, by the correction and, if g is shown, by 9.81. The first sample,
// -10000, becomes -10000 x 256 / 40000 = -64, then about -62.69 m/s^2 or -6.39 g.
TEST_F(ReplayTest, HandsOnCalibratedValuesInTheShownUnitCorrectingOnlySensors) {
  // 22050 Hz: a digital sensor's values are divided by 1.02091196; a microphone's are not.
  const double correction = 1.02091196;
  const double g = 9.81;
  struct Case {
    const char* name;
    std::string descriptor;
    CalibrationTransducer transducer;
    std::string shownUnit;
    double perCount;  // value of one count on the 16-bit scale
  };
  const Case cases[] = {
      {"accelerometer in g", "QV1001 descriptor", recordTransducer(40000, "m/s^2"), "g",
       256.0 / 40000 / correction / g},
      {"accelerometer with the shown unit set to m/s^2", "QV1001 descriptor", recordTransducer(40000, "m/s^2"), "m/s^2",
       256.0 / 40000 / correction},
      {"microphone", "", recordTransducer(8388607, ""), "", 256.0 / 8388607},
      {"microphone in pascal", "", recordTransducer(8388607, "Pa"), "Pa", 256.0 / 8388607},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the microphone cases the acceleration unit is set to g, yet their own unit is expected
    // unchanged: the preference applies to acceleration alone.
    Preference::instance().unitShownAcc = c.shownUnit == "m/s^2" ? "m/s^2" : "g";
    RecordFile f;
    f.channels = 1;
    f.rate = 22050;
    f.frames = 3000;
    f.descriptor = c.descriptor;
    f.calibrations = std::vector<CalibrationTransducer>{c.transducer};
    // Runs from -10000 to 10993 over the 3000 frames, so both signs are covered within 16 bits.
    f.sample = [](int64_t i, int) { return static_cast<int32_t>(i * 7 - 10000); };
    testing::ManualScheduler ui;
    WavSourceController controller(ui, writeRecord(f), 0, -1, probes);
    ASSERT_EQ(start(controller), std::optional<bool>(true));
    ui.advance(500ms);
    auto& probe = probeOf(controller.analyzerGroups[0]);
    EXPECT_EQ(probe.signal.rate, 22050);
    EXPECT_EQ(probe.signal.unit, c.shownUnit);
    // A step of 2756.25 frames is cut to 2756, which leaves 244 frames for the second and last
    // block. The 500 ms allow four steps, so the replay is over by then.
    ASSERT_EQ(probe.blocks.size(), 2u);
    EXPECT_EQ(probe.blocks[0].size(), 2756u);  // 22050 x 125 / 1000
    const auto values = probe.all();
    ASSERT_EQ(values.size(), 3000u);
    // The stride of 499 picks seven samples, the last of them, 2994, from the second block.
    for (size_t i = 0; i < values.size(); i += 499) {
      // The index is made signed before the subtraction; as an unsigned value, 0 x 7 - 10000 would
      // wrap to a huge number.
      const double raw = static_cast<double>(static_cast<int64_t>(i) * 7 - 10000);
      EXPECT_NEAR(values[i], raw * c.perCount, 1e-12 * std::fabs(raw * c.perCount) + 1e-15) << i;
    }
  }
}

// The analyzers can be started by initAnalyzers before any replay runs, so stopSample has to stop
// them even when no timer exists, and only once however often it is called.
TEST_F(ReplayTest, StartedGroupsAreStoppedWhetherOrNotTheReplayRan) {
  TickScheduler clock;
  {
    WavSourceController controller(clock, writeRecord(RecordFile{}), 0, -1, probes);
    controller.initAnalyzers();
    auto& probe = probeOf(controller.analyzerGroups[0]);
    EXPECT_EQ(probe.starts, 1);
    EXPECT_EQ(probe.signal.rate, 8000);
    // The screen leaves without playing.
    controller.stopSample();
    EXPECT_EQ(probe.stops, 1);
    controller.stopSample();
    EXPECT_EQ(probe.stops, 1);
  }
  {
    WavSourceController controller(clock, writeRecord(RecordFile{}), 0, -1, probes);
    controller.initAnalyzers();
    ASSERT_EQ(start(controller), std::optional<bool>(true));
    controller.initAnalyzers();  // ignored while replaying
    auto& probe = probeOf(controller.analyzerGroups[0]);
    // One start from the first initAnalyzers and one from startSample. The restart happens without
    // a stop in between, which is why a single stop is counted at the end.
    EXPECT_EQ(probe.starts, 2);
    controller.stopSample();
    EXPECT_EQ(probe.stops, 1);
  }
  {
    // Dropped while replaying: the timer goes and the groups stop.
    std::optional<WavSourceController> controller;
    // The optional lets the test destroy the controller at a chosen point. Its probes go with it,
    // so the timer count is what can still be checked afterwards.
    controller.emplace(clock, writeRecord(RecordFile{}), 0, -1, probes);
    ASSERT_EQ(start(*controller), std::optional<bool>(true));
    controller.reset();
    EXPECT_EQ(clock.timers(), 0u);
  }
}

// An analyzer whose listener pauses the replay while it takes a block.
class PausingAnalyzer : public testing::ProbeAnalyzer {
 public:
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override {
    testing::ProbeAnalyzer::onReceive(values, count, time);
    // The base class has stored the block by now, so pauseAt counts from 1 and includes the
    // current block. The stop runs inside the controller's own delivery, within the timer task.
    // The default of -1 never pauses.
    if (pauseAt >= 0 && static_cast<int64_t>(blocks.size()) == pauseAt && controller) controller->stopSample();
  }
  int64_t pauseAt = -1;
  // Not owned, and set only after construction, because the group holding this analyzer is created
  // for the controller before a test can reach it.
  WavSourceController* controller = nullptr;
};

class PausingGroup : public AnalyzerGroup {
 public:
  // The list holds the address of a member, so the group has to stay where it was created;
  // make_unique sees to that.
  PausingGroup() { analyzers.push_back(&probe); }
  PausingAnalyzer probe;
};

class PausingFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<PausingGroup>(); }
};

// The block being delivered counts as played: a pause in block 2 leaves the position at 2000, not
// 1000. In the last block the position goes back to 0 as after a normal end, but onFinished stays
// silent because the stop came from the listener.
TEST_F(ReplayTest, APauseFromInsideAStepKeepsThePositionRight) {
  struct Case {
    const char* name;
    int64_t pauseAt;  // the block whose delivery pauses
    int64_t position;
  };
  const Case cases[] = {{"in the middle", 2, 2000}, {"at the last step", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile f;
    f.channels = 1;
    f.frames = 3000;
    TickScheduler clock;
    PausingFactory factory;
    WavSourceController controller(clock, writeRecord(f), 0, -1, factory);
    auto& probe = static_cast<PausingGroup&>(*controller.analyzerGroups[0]).probe;
    probe.pauseAt = c.pauseAt;
    probe.controller = &controller;
    int finished = 0;
    controller.onFinished = [&] { ++finished; };
    ASSERT_EQ(start(controller), std::optional<bool>(true));
    // One tick more than the file has steps, so a timer that survived the pause would show up as
    // an extra block.
    for (int k = 1; k <= 4; ++k) clock.tickAt(125 * k);
    EXPECT_EQ(static_cast<int64_t>(probe.blocks.size()), c.pauseAt);
    EXPECT_EQ(controller.position, c.position);
    EXPECT_FALSE(controller.sampling);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(clock.timers(), 0u);
  }
}

TEST_F(ReplayTest, PositionTimesAndLengths) {
  RecordFile f;
  f.channels = 1;
  f.rate = 48000;
  f.frames = 60000;
  DbRecord record = writeRecord(f);
  TickScheduler clock;
  {
    WavSourceController controller(clock, record, 0, -1, probes);
    // Before the start the end is unknown: the record's own length (1.25 s) stands for it.
    EXPECT_DOUBLE_EQ(controller.stopTime(), 1.25);
    EXPECT_EQ(controller.totalLength(), 1250ms);
    controller.position = 24000;
    EXPECT_EQ(controller.curPosGlobal(), (LocalDateTime{2026, 3, 4, 10, 0, 0, 500000}));
    // A start goes on from the current position, so it is put back to have the replay begin at
    // frame 0.
    controller.position = 0;
    ASSERT_EQ(start(controller), std::optional<bool>(true));
    // The start replaces the open end of -1 with the file's real frame count.
    EXPECT_EQ(controller.endFrame, 60000);
    EXPECT_DOUBLE_EQ(controller.stopTime(), 1.25);
    EXPECT_EQ(controller.totalLength(), 1250ms);
  }
  {
    WavSourceController controller(clock, record, 1000, 25001, probes);
    // The stop time counts from the beginning of the file, while the total length counts from the
    // start frame: (25001 - 1000) / 48000 s is 500.02 ms.
    EXPECT_DOUBLE_EQ(controller.stopTime(), 25001.0 / 48000);
    EXPECT_EQ(controller.totalLength(), 500ms);  // 24001 frames, truncated
    EXPECT_EQ(controller.position, 1000);
  }
  {
    // Whole milliseconds, across midnight and the month's end.
    record.start = LocalDateTime{2026, 2, 28, 23, 59, 59, 900000};
    WavSourceController controller(clock, record, 0, -1, probes);
    controller.position = 9647;  // 200.98 ms
    // 9647 / 48000 s is cut to 200 ms, and 23:59:59.900 plus 200 ms is 00:00:00.100 on the next
    // day, 1 March.
    EXPECT_EQ(controller.curPosGlobal(), (LocalDateTime{2026, 3, 1, 0, 0, 0, 100000}));
  }
}

TEST_F(ReplayTest, InformationLinesNameTheRecordAndTheSharedSettings) {
  const AppLocalizationsEn en;
  TickScheduler clock;
  WavSourceController controller(clock, writeRecord(RecordFile{}), 0, -1, probes);
  // Before the settings were taken only the record's own pieces show.
  EXPECT_EQ(controller.getFFTSampleInformation(en), "8000 Hz, 16bits, 0 lines, , ");
  EXPECT_EQ(controller.getAcousticInformation(en), "8000 Hz, 16bits, , ");
  auto& shared = AnalysisProfile::instance();
  // This field holds the size of the spectrum, not the number of lines shown: 4096 appears as
  // 1600, a ratio of 2.56.
  shared.lines = 4096;
  shared.fftwin = WindowType::hanning;
  shared.avgMode = AverageMode::Linear;
  shared.avgNum = 10;
  shared.cpbWeight = AcousticWeightingMode::A;
  controller.initAnalyzers();
  // The controller points at the shared profile from initAnalyzers on. It is a local of the test,
  // so it is gone before the fixture resets those settings.
  EXPECT_EQ(controller.analysisProfile, &shared);
  EXPECT_EQ(controller.getFFTSampleInformation(en), "8000 Hz, 16bits, 1600 lines, Hanning, Linear: 10");
  // The shared settings themselves, not a copy: a change shows at once.
  shared.avgNum = 4;
  EXPECT_EQ(controller.getFFTAverage(en), "Linear: 4");
  EXPECT_EQ(controller.getCPBAcousticWightingName(), "A");
  // The spectrum unit is not set in this test, so its name is looked up from the current setting
  // instead of being written out.
  EXPECT_EQ(controller.getAcousticInformation(en),
            "8000 Hz, 16bits, " + std::string(Formatter::getSpectrumUnitName(en, shared.cpbSpec)) + ", A");
}

}  // namespace
}  // namespace quorvane
