// A recording of the simulated accelerometer, made through the live controller and the real
// plug-in, replayed through the same vibration analyzers: the replay's readings equal those the
// live screen showed, and the replay keeps the pace of the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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

class CountedVibrationFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<CountedVibrationGroup>(); }
};

struct Readings {
  double rms = 0, peak = 0, fftFrequency = 0, fftAmplitude = 0;
  int64_t frames = 0;
};

Readings readingsOf(const std::unique_ptr<AnalyzerGroup>& group) {
  const auto& g = static_cast<const CountedVibrationGroup&>(*group);
  return {g.rmsAnalyzer.value, g.peakAnalyzer.shownValue(), g.fftAnalyzer.frameResult->mainFrequency,
          g.fftAnalyzer.frameResult->mainAmplitude, g.counter.frames};
}

class ReplayOfLiveRecording : public testing::LiveTest {};

TEST_F(ReplayOfLiveRecording, ReadsWhatTheLiveRunRead) {
  // Twice real time: the analysis keeps up with the device even on a loaded machine.
  startPlugin(testing::shippedDevices(), Json::array(), 2.0);
  // Spectra of 8192 values keep the run short; live and replay share the setting.
  AnalysisProfile::instance().lines = 8192;
  auto source = sourceOf("sim-accelerometer");
  ASSERT_TRUE(source);
  auto records = std::make_shared<DbRecordFile>();
  auto recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
  CountedVibrationFactory factory;

  // Live: the recording starts with the sampling, so both see the same frames.
  std::vector<Readings> live;
  {
    SensorSourceController controller(ui, source, recorder, factory, records);
    std::optional<bool> started, recording;
    controller.startSample([&](bool ok) {
      started = ok;
      if (ok) recording = controller.startRecord();
    });
    ASSERT_TRUE(ui.pumpUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    ASSERT_EQ(recording, std::optional<bool>(true));
    // Four spectra and more than two level windows.
    auto& counter = static_cast<CountedVibrationGroup&>(*controller.analyzerGroups[0]).counter;
    ASSERT_TRUE(ui.pumpUntil([&] { return counter.frames >= 60000; }, 60s));
    ASSERT_TRUE(controller.stopSample());
    for (const auto& group : controller.analyzerGroups) live.push_back(readingsOf(group));
  }
  ASSERT_EQ(records->queryAllRecords().size(), 1u);
  const DbRecord record = *records->queryAllRecords().front();
  ASSERT_EQ(record.chs, 2);
  ASSERT_EQ(record.freq, 48000);

  // Replay at the pace of the clock: one step of 6000 frames per 125 ms.
  WavSourceController replay(ui, record, 0, -1, factory);
  bool finished = false;
  replay.onFinished = [&] { finished = true; };
  std::optional<bool> started;
  replay.startSample([&](bool ok) { started = ok; });
  ASSERT_EQ(started, std::optional<bool>(true));
  auto& counter = static_cast<CountedVibrationGroup&>(*replay.analyzerGroups[0]).counter;
  const int64_t frames = replay.endFrame;
  int64_t ticks = 0;
  while (!finished && ticks < 1000) {
    const int64_t before = counter.frames;
    ui.advance(125ms);
    ++ticks;
    EXPECT_EQ(counter.frames - before, std::min<int64_t>(6000, frames - before)) << "tick " << ticks;
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(ticks, (frames + 5999) / 6000);
  EXPECT_FALSE(replay.sampling);
  EXPECT_EQ(replay.position, 0);

  for (size_t c = 0; c < live.size(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(c + 1));
    const Readings played = readingsOf(replay.analyzerGroups[c]);
    const Readings& seen = live[c];
    EXPECT_EQ(played.frames, frames);
    EXPECT_EQ(seen.frames, frames);  // nothing was analysed live that was not recorded
    EXPECT_GT(seen.rms, 0);
    EXPECT_NEAR(played.rms, seen.rms, 1e-3 * seen.rms);
    EXPECT_NEAR(played.peak, seen.peak, 1e-3 * seen.peak);
    EXPECT_NEAR(played.fftAmplitude, seen.fftAmplitude, 1e-3 * seen.fftAmplitude);
    EXPECT_DOUBLE_EQ(played.fftFrequency, seen.fftFrequency);
  }
  // The calibrator's 1 g peak at 159.2 Hz on the first channel, shown in g.
  EXPECT_NEAR(live[0].fftFrequency, 159.2, 48000.0 / 8192);
  EXPECT_NEAR(live[0].peak, 1.0, 0.01);

  // The newest half second by numpy from the file's own samples and calibration.
  if (!brelix::testing::ReferencePythonAvailable()) GTEST_SKIP() << "no numpy";
  WavReader reader;
  ASSERT_TRUE(reader.open(Preference::getRecordFilePath(record.dataFile))) << reader.error();
  ASSERT_EQ(reader.bitsPerSample, 24);
  std::vector<int32_t> raw(static_cast<size_t>(24000 * reader.channels));
  ASSERT_EQ(reader.readAsInts(raw, frames - 24000, 24000), 24000);
  std::vector<double> input{record.transducers[0].sensitivity()};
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
  const Readings played = readingsOf(replay.analyzerGroups[0]);
  EXPECT_NEAR(played.rms, (*reference)[0], 1e-6 * (*reference)[0]);
  EXPECT_NEAR(played.peak, (*reference)[1], 1e-6 * (*reference)[1]);
}

}  // namespace
}  // namespace quorvane
