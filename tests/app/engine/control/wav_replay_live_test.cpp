// A recording of the simulated accelerometer, made through the live controller and the real
// plug-in, replayed through the same vibration analyzers: the replay's readings equal those the
// live screen showed, and the replay keeps the pace of the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/control/wav_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/engine/record/wav_reader.h"
#include "tests/app/engine/control/live_test_support.h"
#include "tests/native/dsp/python_reference.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Counts the frames the group was given, after the vibration analyzers.
class FrameCounter : public Analyzer {
 public:
  void onStart(const SignalProfile&, const AnalysisProfile&, const Preference&) override {}
  void onReceive(const SharedSamples&, int64_t count, BlockTime) override {
    frames += count;
    counts.push_back(count);
  }
  void onStop() override {}
  int64_t frames = 0;
  std::vector<int64_t> counts;
};

class CountedVibrationGroup : public AnalyzerGroupVibration {
 public:
  CountedVibrationGroup() { analyzers.push_back(&counter); }
  FrameCounter counter;
};

class CountedAcousticGroup : public AnalyzerGroupAcoustic {
 public:
  CountedAcousticGroup() { analyzers.push_back(&counter); }
  FrameCounter counter;
};

template <typename Group>
class CountedFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<Group>(); }
};

// The counter each counted group ends with.
const FrameCounter& counterOf(const std::unique_ptr<AnalyzerGroup>& group) {
  return static_cast<const FrameCounter&>(*group->analyzers.back());
}

struct Readings {
  double rms = 0, peak = 0, fftFrequency = 0, fftAmplitude = 0;
  int64_t frames = 0;
};

Readings readingsOf(const std::unique_ptr<AnalyzerGroup>& group) {
  const auto& g = static_cast<const CountedVibrationGroup&>(*group);
  return {g.rmsAnalyzer.value, g.peakAnalyzer.shownValue(), g.fftAnalyzer.frameResult->mainFrequency,
          g.fftAnalyzer.frameResult->mainAmplitude, g.counter.frames};
}

class ReplayOfLiveRecording : public testing::LiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    // Twice real time: the analysis keeps up with the device even on a loaded machine.
    startPlugin(testing::shippedDevices(), Json::array(), 2.0);
    // Spectra of 8192 values keep the run short; live and replay share the setting.
    AnalysisProfile::instance().lines = 8192;
  }

  // Samples the device with a recording from its first block until the first group has seen
  // the frames, stops, hands the live groups to read and answers the record.
  template <typename Controller>
  std::optional<DbRecord> recordLive(const std::string& id, RecordAppMode mode, const AnalyzerGroupFactory& factory,
                                     int64_t frames, const std::function<void(const SourceController&)>& read) {
    auto source = sourceOf(id);
    if (!source) return std::nullopt;
    auto records = std::make_shared<DbRecordFile>();
    auto recorder = std::make_shared<SensorSourceRecorder>(mode);
    {
      Controller controller(ui, source, recorder, factory, records);
      std::optional<bool> started, recording;
      controller.startSample([&](bool ok) {
        started = ok;
        if (ok) recording = controller.startRecord();
      });
      EXPECT_TRUE(ui.pumpUntil([&] { return started.has_value(); }));
      EXPECT_EQ(started, std::optional<bool>(true));
      EXPECT_EQ(recording, std::optional<bool>(true));
      if (started != true || recording != true) return std::nullopt;
      EXPECT_TRUE(ui.pumpUntil([&] { return counterOf(controller.analyzerGroups[0]).frames >= frames; }, 60s));
      EXPECT_TRUE(controller.stopSample());
      read(controller);
    }
    EXPECT_EQ(records->queryAllRecords().size(), 1u);
    if (records->queryAllRecords().size() != 1) return std::nullopt;
    return *records->queryAllRecords().front();
  }

  // Replays the record to its end at the pace of the clock: one step of 6000 frames per 125 ms.
  std::unique_ptr<WavSourceController> replayAtPace(const DbRecord& record, const AnalyzerGroupFactory& factory) {
    auto replay = std::make_unique<WavSourceController>(ui, record, 0, -1, factory);
    bool finished = false;
    replay->onFinished = [&] { finished = true; };
    std::optional<bool> started;
    replay->startSample([&](bool ok) { started = ok; });
    EXPECT_EQ(started, std::optional<bool>(true)) << replay->startError();
    const FrameCounter& counter = counterOf(replay->analyzerGroups[0]);
    const int64_t frames = replay->endFrame;
    int64_t ticks = 0;
    while (started == true && !finished && ticks < 1000) {
      const int64_t before = counter.frames;
      ui.advance(125ms);
      ++ticks;
      EXPECT_EQ(counter.frames - before, std::min<int64_t>(6000, frames - before)) << "tick " << ticks;
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(ticks, (frames + 5999) / 6000);
    EXPECT_EQ(counter.frames, frames);
    EXPECT_FALSE(replay->sampling);
    EXPECT_EQ(replay->position, 0);
    replay->onFinished = nullptr;
    return replay;
  }
};

TEST_F(ReplayOfLiveRecording, ReadsWhatTheLiveRunRead) {
  CountedFactory<CountedVibrationGroup> factory;
  // Four spectra and more than two level windows.
  std::vector<Readings> live;
  const auto record = recordLive<SensorSourceController>("sim-accelerometer", RecordAppMode::Vibration, factory, 60000,
                                                         [&](const SourceController& controller) {
                                                           for (const auto& group : controller.analyzerGroups)
                                                             live.push_back(readingsOf(group));
                                                         });
  ASSERT_TRUE(record);
  ASSERT_EQ(record->chs, 2);
  ASSERT_EQ(record->freq, 48000);
  const auto replay = replayAtPace(*record, factory);
  const int64_t frames = replay->endFrame;

  ASSERT_EQ(live.size(), 2u);
  for (size_t c = 0; c < live.size(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(c + 1));
    const Readings played = readingsOf(replay->analyzerGroups[c]);
    const Readings& seen = live[c];
    // A block the plug-in delivers before its answer to the start is analysed but not recorded.
    // The level windows hold the same newest frames either way; the averaged spectra see the
    // same frames only when the recording holds all of them (the tone's peak matches anyway).
    EXPECT_LE(frames, seen.frames);
    EXPECT_GT(seen.rms, 0);
    EXPECT_NEAR(played.rms, seen.rms, 1e-3 * seen.rms);
    EXPECT_NEAR(played.peak, seen.peak, 1e-3 * seen.peak);
    if (c == 0 || seen.frames == frames) {
      EXPECT_NEAR(played.fftAmplitude, seen.fftAmplitude, 1e-3 * seen.fftAmplitude);
      EXPECT_NEAR(played.fftFrequency, seen.fftFrequency, 1e-3 * seen.fftFrequency);
    }
  }
  // The calibrator's 1 g peak at 159.2 Hz on the first channel, shown in g.
  EXPECT_NEAR(live[0].fftFrequency, 159.2, 48000.0 / 8192);
  EXPECT_NEAR(live[0].peak, 1.0, 0.01);

  // The newest half second by numpy from the file's own samples and calibration.
  if (!brelix::testing::ReferencePythonAvailable()) GTEST_SKIP() << "no numpy";
  WavReader reader;
  ASSERT_TRUE(reader.open(Preference::getRecordFilePath(record->dataFile))) << reader.error();
  ASSERT_EQ(reader.bitsPerSample, 24);
  std::vector<int32_t> raw(static_cast<size_t>(24000 * reader.channels));
  ASSERT_EQ(reader.readAsInts(raw, frames - 24000, 24000), 24000);
  std::vector<double> input{record->transducers[0].sensitivity()};
  for (size_t i = 0; i < raw.size(); i += 2) input.push_back(raw[i]);
  const auto reference = brelix::testing::RunReferenceScript(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float64)
sens, counts = x[0], x[1:]
# counts per m/s^2 (no sensor correction at 48 kHz), 9.81 m/s^2 per g
g = counts / sens / 9.81
np.array([np.sqrt(np.mean(g * g)), (g.max() - g.min()) / 2]).tofile(sys.argv[2])
)",
                                                             input);
  ASSERT_TRUE(reference.has_value());
  ASSERT_EQ(reference->size(), 2u);
  const Readings played = readingsOf(replay->analyzerGroups[0]);
  EXPECT_NEAR(played.rms, (*reference)[0], 1e-6 * (*reference)[0]);
  EXPECT_NEAR(played.peak, (*reference)[1], 1e-6 * (*reference)[1]);
}

// The microphone through the acoustic analyzers: sound level and octave bands alike.
TEST_F(ReplayOfLiveRecording, ReadsTheMicrophoneLevelsTheLiveRunRead) {
  CountedFactory<CountedAcousticGroup> factory;
  struct Acoustic {
    double level = 0;
    std::vector<double> bands;
    int64_t frames = 0;
  };
  auto acousticOf = [](const std::unique_ptr<AnalyzerGroup>& group) {
    const auto& g = static_cast<const CountedAcousticGroup&>(*group);
    return Acoustic{g.levelAnalyzer.level, g.cpbAnalyzer.cpbResult->y, g.counter.frames};
  };
  Acoustic live;
  const auto record = recordLive<SensorSourceControllerAcoustic>(
      "sim-microphone", RecordAppMode::Acoustic, factory, 48000,
      [&](const SourceController& controller) { live = acousticOf(controller.analyzerGroups[0]); });
  ASSERT_TRUE(record);
  ASSERT_EQ(record->chs, 1);
  const auto replay = replayAtPace(*record, factory);
  const Acoustic played = acousticOf(replay->analyzerGroups[0]);
  EXPECT_LE(replay->endFrame, live.frames);
  // The shipped tone of 420426 counts peak in full scale (unit ""), 0 dB weighting at 1 kHz.
  EXPECT_NEAR(live.level, 20 * std::log10(420426.0 / 8388607 / std::sqrt(2.0)), 0.05);
  // 0.1 % of the pressure is 0.0087 dB.
  EXPECT_NEAR(played.level, live.level, 0.0087);
  ASSERT_FALSE(live.bands.empty());
  ASSERT_EQ(played.bands.size(), live.bands.size());
  const auto loudest = std::max_element(live.bands.begin(), live.bands.end()) - live.bands.begin();
  EXPECT_EQ(std::max_element(played.bands.begin(), played.bands.end()) - played.bands.begin(), loudest);
  EXPECT_NEAR(played.bands[static_cast<size_t>(loudest)], live.bands[static_cast<size_t>(loudest)], 0.0087);
}

}  // namespace
}  // namespace quorvane
