// The calibration controller: what each channel's recorder starts from, the settings it
// measures with, the run flags the screens poll, and the shipped simulated sensors through the
// real plug-in and FFT calibrating to their own sensitivities.
#include "app/engine/control/sensor_source_controller_calibration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "app/engine/sensor/sensor_source.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "tests/app/engine/control/live_test_support.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

CalibrationSchedule vibrationSchedule(double reference = 1.0) {
  return CalibrationSchedule::fromList("Vibration 1g @ 159.2Hz", "g", 1, SpectrumUnit::amplitude, {159.2, reference});
}

// A sensor of two channels on a device that no plug-in serves.
std::shared_ptr<SensorSource> offlineSensor() {
  auto device = std::make_shared<BrelixDevice>();
  device->id = "no-such-device";
  device->type = DeviceType::Conditioner;
  device->freqs = {44100};
  device->formats = {2};
  auto source = std::make_shared<SensorSource>();
  source->deviceType = DeviceType::Conditioner;
  for (int i = 0; i < 2; ++i) {
    InputChannel input;
    input.sensitivity.digitalInput.count = 40000;
    input.sensitivity.digitalInput.value = 2.0;
    input.sensitivity.digitalInput.unit = "m/s^2";
    source->inputs.push_back(std::move(input));
  }
  source->device = device;
  return source;
}

class CalibrationControllerTest : public testing::SettingsTest {
 protected:
  void SetUp() override {
    testing::SettingsTest::SetUp();
    auto& library = host::PluginLibrary::shared();
    library.closeForTesting();
    library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  }
  void TearDown() override {
    host::PluginLibrary::shared().closeForTesting();
    testing::SettingsTest::TearDown();
  }
  CalibrationRecorder& recorder(SensorSourceControllerCalibration& c, int64_t channel) {
    return c.calibrationGroup(channel)->recorder;
  }

  testing::ManualScheduler ui;
};

TEST_F(CalibrationControllerTest, EachChannelStartsFromItsOwnSensitivityAndScheduleCopy) {
  auto source = offlineSensor();
  // Input 1: an unlinked transducer record leaves the digital figure; input 2: a linked entry.
  source->inputs[0].sensitivity.transducer = CalibrationTransducer();
  auto entry = std::make_shared<Transducer>();
  entry->sensitivity = 10.2;
  entry->input = "mV";
  entry->measure = "g";
  source->inputs[1].sensitivity.transducer = CalibrationTransducer();
  source->inputs[1].sensitivity.transducer->transducer = entry;
  auto schedule = CalibrationSchedule::fromList("S", "dB", 3, SpectrumUnit::rms, {1000, 94.0, 250, 114.0});
  schedule.items[0].result = 93.0;

  SensorSourceControllerCalibration controller(ui, source, schedule);
  ASSERT_EQ(controller.analyzerGroups.size(), 2u);
  EXPECT_EQ(recorder(controller, 0).originSensitivity, (BasicSensitivity{20000, "", "m/s^2"}));
  EXPECT_EQ(recorder(controller, 1).originSensitivity, (BasicSensitivity{10.2, "mV", "g"}));
  for (int64_t i = 0; i < 2; ++i) {
    auto& copy = recorder(controller, i).schedule;
    EXPECT_EQ(controller.calibrationGroup(i)->spectrumUnit, SpectrumUnit::rms);
    EXPECT_EQ(copy.unit, "dB");
    EXPECT_EQ(copy.id, 3);
    ASSERT_EQ(copy.items.size(), 2u);
    EXPECT_EQ(copy.items[0].result, 0.0) << "results cleared";
  }
  recorder(controller, 0).schedule.items[1].result = 1;
  EXPECT_EQ(recorder(controller, 1).schedule.items[1].result, 0.0) << "each channel has its own copy";
  EXPECT_EQ(controller.calibrationGroup(2), nullptr);
  EXPECT_EQ(controller.calibrationGroup(-1), nullptr);
}

TEST_F(CalibrationControllerTest, AnalysesAtTheSampleRateWithoutIntegrating) {
  auto& shared = AnalysisProfile::instance();
  shared.freq = 12000;
  shared.calcu = CalculusType::integral;
  shared.lines = 1024;
  shared.calStableTime = 4;
  SensorSourceControllerCalibration controller(ui, offlineSensor(), vibrationSchedule());
  std::optional<bool> answer;
  controller.startSample([&](bool ok) { answer = ok; });
  ui.runPending();
  EXPECT_EQ(answer, std::optional<bool>(false)) << "no plug-in serves the device";
  EXPECT_EQ(controller.sampleFrequency, 44100);
  EXPECT_EQ(controller.analysisProfile.freq, 44100);
  EXPECT_EQ(controller.analysisProfile.lines, 32768);
  EXPECT_EQ(controller.analysisProfile.calcu, CalculusType::none);
  EXPECT_EQ(controller.resamplers[0], nullptr);
  EXPECT_EQ(controller.calibrationGroup(0)->fftAnalyzer.signalProfile.rate, 44100);
  EXPECT_EQ(recorder(controller, 1).stableTime, 4);
}

TEST_F(CalibrationControllerTest, RunFlagsThePagesPoll) {
  SensorSourceControllerCalibration controller(ui, offlineSensor(), vibrationSchedule());
  auto& r0 = recorder(controller, 0);
  const auto& item0 = r0.schedule.items[0];
  EXPECT_FALSE(controller.running);
  EXPECT_TRUE(controller.startRunning());
  EXPECT_TRUE(controller.running);
  EXPECT_TRUE(r0.running);
  EXPECT_TRUE(recorder(controller, 1).running);

  // A window on channel 1, half of the stable time gone.
  r0.onFrequencyResultUpdated(159.2, "Hz", 1.0, "g");
  ui.advance(3s);
  EXPECT_DOUBLE_EQ(controller.getProgressIndicator(0), 0.5);
  EXPECT_EQ(controller.getProgressIndicator(1), 0);
  EXPECT_EQ(controller.getProgressIndicator(7), 0);
  EXPECT_TRUE(controller.isCalibrating(0, item0));
  EXPECT_FALSE(controller.isCalibrating(1, item0)) << "a point of another channel's schedule";
  EXPECT_FALSE(controller.isCalibrating(1, recorder(controller, 1).schedule.items[0]));
  EXPECT_FALSE(controller.isCalibrating(9, item0));

  ui.advance(3s);
  r0.onFrequencyResultUpdated(159.2, "Hz", 1.0, "g");
  EXPECT_FALSE(controller.isFinished(0)) << "not while running";
  controller.stopRunning();
  EXPECT_FALSE(controller.running);
  EXPECT_FALSE(r0.running);
  EXPECT_TRUE(controller.isFinished(0));
  EXPECT_FALSE(controller.isFinished(1));
  EXPECT_FALSE(controller.isFinished(2));
  EXPECT_EQ(controller.getProgressIndicator(0), 0) << "not running";
  EXPECT_FALSE(controller.isCalibrating(0, item0));
}

// The shipped sensors through the real plug-in, with the clock following the signal's own time
// whenever the posted blocks have been worked off.
class CalibrationLiveTest : public testing::LiveTest {
 protected:
  // Slow enough that the test's pumping keeps up and the clock moves between frames.
  void startSimulation() { startPlugin(testing::shippedDevices(), Json::array(), 5.0); }

  // Samples the device and measures until channel 0 has every point, or 60 s of real time.
  void run(SensorSourceControllerCalibration& controller) {
    std::optional<bool> started;
    controller.startSample([&](bool ok) { started = ok; });
    ASSERT_TRUE(ui.pumpUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    ASSERT_EQ(controller.sampleFrequency, 48000);
    controller.startRunning();
    auto* group = controller.calibrationGroup(0);
    std::chrono::milliseconds clock{0};
    const bool finished = ui.pumpUntil(
        [&] {
          const std::chrono::milliseconds signal{group->timeAnalyzer.stream.totalLength() / 48};
          if (signal > clock) {
            ui.advance(signal - clock);
            clock = signal;
          }
          return group->recorder.finished();
        },
        60s);
    controller.stopRunning();
    controller.stopSample();
    ASSERT_TRUE(finished) << group->recorder.refusal;
  }
};

TEST_F(CalibrationLiveTest, AccelerometerCalibratesToItsOwnSensitivity) {
  startSimulation();
  auto source = sourceOf("sim-accelerometer");
  ASSERT_TRUE(source);
  // 1 g peak against the 1 g schedule, and against a 0.5 g one (twice the counts per m/s^2).
  for (double reference : {1.0, 0.5}) {
    SCOPED_TRACE(reference);
    SensorSourceControllerCalibration controller(ui, source, vibrationSchedule(reference));
    run(controller);
    auto& recorder = controller.calibrationGroup(0)->recorder;
    EXPECT_TRUE(controller.isFinished(0));
    EXPECT_FALSE(controller.isFinished(1)) << "channel 2 carries noise only";
    const auto& item = recorder.schedule.items[0];
    EXPECT_NEAR(item.result, 1.0, 1e-4);
    EXPECT_NEAR(recorder.getCalibratedSensitivity(item), 40000 / reference, 4 / reference);
    const auto result = recorder.calibratdResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->originSensitivity, (BasicSensitivity{40000, "", "m/s^2"}));
    EXPECT_EQ(result->refUnit, "g");
    ASSERT_EQ(result->items.size(), 1u);
    EXPECT_EQ(result->items[0].f, 159.2);
    EXPECT_EQ(result->items[0].rv, reference);
    EXPECT_NEAR(*result->getCalibratedSensitivity(0), 40000 / reference, 4 / reference);
  }
}

TEST_F(CalibrationLiveTest, MicrophoneWithoutUnitCalibratesInPascal) {
  // 420426 counts peak, 0.0501 of full scale (-26 dBFS), at 94 dB: the rms level re 20 uPa, the
  // microphone's value taken as pascal, proposes counts per pascal; figure from Python:
  // 8388607 * (420426 / 8388607) / sqrt(2) / (2e-5 * 10 ** (94 / 20)).
  startSimulation();
  auto source = sourceOf("sim-microphone");
  ASSERT_TRUE(source);
  ASSERT_EQ(source->inputs[0].sensitivity.digitalInput.unit, "");
  SensorSourceControllerCalibration controller(
      ui, source, CalibrationSchedule::fromList("Acoustic 94dB @ 1kHz", "dB", 3, SpectrumUnit::rms, {1000, 94.0}));
  run(controller);
  auto& recorder = controller.calibrationGroup(0)->recorder;
  const auto& item = recorder.schedule.items[0];
  EXPECT_NEAR(item.result, 64.969094, 0.005);
  EXPECT_NEAR(recorder.getCalibratedSensitivity(item), 296581.85, 5e-4 * 296581.85);
}

}  // namespace
}  // namespace quorvane
