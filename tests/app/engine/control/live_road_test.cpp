// The live road end to end: the real plug-in serving simulated devices, the live controllers
// converting and analysing their blocks, and the recorder's file read back. Figures are checked
// against the values the devices are set up with and against numpy on the very values the
// analyzers saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/bx_frequency_corrections.h"
#include "tests/app/engine/control/live_test_support.h"
#include "tests/app/engine/control/probe_group.h"
#include "tests/native/dsp/python_reference.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::ProbeAnalyzer;

constexpr double kG = 9.81;                  // the unit table's g, m/s^2
constexpr double kCountsPerMs2 = 40000.0;    // the accelerometer's descriptor
constexpr double kMicFullScale = 8388607.0;  // an uncalibrated microphone's counts for 1

// A group of the given kind that also hands every block to a probe, last, so tests see exactly
// the values the group's own analyzers saw.
template <class Group>
class ProbedGroup : public Group {
 public:
  ProbedGroup() { this->analyzers.push_back(&probe); }
  ProbeAnalyzer probe;
};

template <class Group>
class ProbedFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<ProbedGroup<Group>>(); }
};

template <class Group>
ProbedGroup<Group>& groupOf(SourceController& controller, size_t channel) {
  return static_cast<ProbedGroup<Group>&>(*controller.analyzerGroups.at(channel));
}

int64_t received(const ProbeAnalyzer& probe) {
  int64_t n = 0;
  for (auto c : probe.counts) n += c;
  return n;
}

// The last n values the probe saw.
std::vector<double> tail(const ProbeAnalyzer& probe, size_t n) {
  std::vector<double> all = probe.all();
  if (all.size() > n) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(n));
  return all;
}

// numpy's answer to a script over the values; the script finds them as x and sets out.
std::vector<double> numpy(const std::string& body, const std::vector<double>& x) {
  const std::string script = "import sys\nimport numpy as np\nx = np.fromfile(sys.argv[1], dtype=np.float64)\n" + body +
                             "\nnp.asarray(out, dtype=np.float64).tofile(sys.argv[2])\n";
  auto out = brelix::testing::RunReferenceScript(script, x);
  EXPECT_TRUE(out.has_value()) << "numpy failed on:\n" << body;
  return out.value_or(std::vector<double>{});
}

// RMS, and the peak amplitude of the best sine at frequency f (least squares over sin and cos).
std::string rmsAndToneAmplitude(double frequency, int64_t rate) {
  return "t = np.arange(len(x)) / " + std::to_string(rate) + "\nw = 2 * np.pi * " + std::to_string(frequency) +
         " * t\nA = np.column_stack([np.sin(w), np.cos(w), np.ones_like(w)])\n"
         "c = np.linalg.lstsq(A, x, rcond=None)[0]\nout = [np.sqrt(np.mean(x * x)), np.hypot(c[0], c[1])]";
}

// The simulated devices list the common rates only; this one offers 22050 Hz too.
void offer22050(SensorSource& source) {
  auto device = std::make_shared<BrelixDevice>(*source.device);
  device->freqs.push_back(22050);
  source.device = std::move(device);
}

class LiveRoad : public testing::LiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    if (!brelix::testing::ReferencePythonAvailable()) GTEST_SKIP() << "numpy is not installed";
  }

  // Starts the controller and runs it until every channel's probe saw `frames` values.
  template <class Group>
  void run(SensorSourceController& controller, int64_t frames, std::function<void()> afterStart = {}) {
    std::optional<bool> started;
    controller.startSample([&](bool ok) { started = ok; });
    ASSERT_TRUE(ui.pumpEachUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    if (afterStart) afterStart();
    ASSERT_TRUE(ui.pumpEachUntil(
        [&] {
          for (size_t c = 0; c < controller.analyzerGroups.size(); ++c) {
            if (received(groupOf<Group>(controller, c).probe) < frames) return false;
          }
          return true;
        },
        60s));
  }
};

TEST_F(LiveRoad, ShippedAccelerometerReadsItsToneOnChannelOneAndNoiseOnChannelTwo) {
  startPlugin(testing::shippedDevices(), Json::array(), 20.0);
  Preference::instance().unitShownAcc = "m/s^2";
  ProbedFactory<AnalyzerGroupVibration> factory;
  SensorSourceController controller(ui, sourceOf("sim-accelerometer"), nullptr, factory, nullptr);
  // 1.5 s: a full level window and more than one 32768-line frame.
  run<AnalyzerGroupVibration>(controller, 72000);
  controller.stopSample();
  EXPECT_EQ(controller.sampleFrequency, 48000);
  EXPECT_EQ(controller.sampleFormat, SampleFormat::PCM24);

  auto& tone = groupOf<AnalyzerGroupVibration>(controller, 0);
  auto& noise = groupOf<AnalyzerGroupVibration>(controller, 1);
  EXPECT_EQ(tone.probe.signal.unit, "m/s^2");
  EXPECT_EQ(tone.probe.signal.rate, 48000);

  // 392400 counts peak (1 g of the unit table) over 40000 counts per m/s^2: 9.81 m/s^2 peak,
  // 6.937 m/s^2 RMS.
  const double peak = 392400.0 / kCountsPerMs2;
  EXPECT_NEAR(peak, kG, 1e-12);
  const size_t window = 24000;  // the 0.5 s level window
  const auto reference = numpy(rmsAndToneAmplitude(159.2, 48000), tail(tone.probe, window));
  ASSERT_EQ(reference.size(), 2u);
  EXPECT_NEAR(tone.rmsAnalyzer.value, reference[0], 1e-9 * reference[0]);
  EXPECT_NEAR(tone.rmsAnalyzer.value, peak / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(reference[1], peak, 0.002);

  // The spectrum's peak lies at 159.2 Hz, where numpy's transform of the newest frame has it.
  const auto spectrumPeak =
      numpy("n = 32768\nf = np.fft.rfft(x[-n:] * np.hanning(n))\nk = np.argmax(np.abs(f))\nout = [k * 48000.0 / n]",
            tone.probe.all());
  ASSERT_EQ(spectrumPeak.size(), 1u);
  const double bin = 48000.0 / 32768;
  EXPECT_NEAR(spectrumPeak[0], 159.2, bin);
  EXPECT_NEAR(tone.freqReco.frequency, 159.2, bin);
  EXPECT_NEAR(tone.freqReco.amplitude, peak, 0.02 * peak);

  // Channel 2 carries only its 200 counts of noise: 0.005 m/s^2 RMS, no tone in its spectrum.
  const auto noiseReference = numpy("out = [np.sqrt(np.mean(x * x))]", tail(noise.probe, window));
  ASSERT_EQ(noiseReference.size(), 1u);
  EXPECT_NEAR(noise.rmsAnalyzer.value, noiseReference[0], 1e-9);
  EXPECT_NEAR(noise.rmsAnalyzer.value, 200.0 / kCountsPerMs2, 0.0005);
  EXPECT_LT(noise.freqReco.amplitude, peak / 100);
  EXPECT_LT(noise.peakAnalyzer.shownValue(), 6 * 200.0 / kCountsPerMs2);
}

TEST_F(LiveRoad, StereoSensorAtTwentyFourBitsReadsHalfAGInG) {
  // Both channels 0.5 g peak at 1 kHz: 0.5 x 9.81 x 40000 = 196200 counts.
  startPlugin(
      Json::array({testing::simDevice("sim-stereo", testing::kAccelerometerName,
                                      {testing::simTone(1000, 196200, 0, 1), testing::simTone(1000, 196200, 0, 2)})}),
      Json::array(), 20.0);
  Preference::instance().defSampleFormat = SampleFormat::PCM24;
  ProbedFactory<AnalyzerGroupVibration> factory;
  SensorSourceController controller(ui, sourceOf("sim-stereo"), nullptr, factory, nullptr);
  run<AnalyzerGroupVibration>(controller, 48000);
  controller.stopSample();
  EXPECT_EQ(controller.sampleFormat, SampleFormat::PCM24);
  EXPECT_FALSE(controller.sampleParameterAdjusted);
  for (size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    auto& group = groupOf<AnalyzerGroupVibration>(controller, c);
    EXPECT_EQ(group.probe.signal.unit, "g");
    const auto reference = numpy(rmsAndToneAmplitude(1000, 48000), tail(group.probe, 24000));
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_NEAR(group.rmsAnalyzer.value, reference[0], 1e-9);
    // 0.5 / sqrt(2) = 0.35355 g; the window holds whole periods of 1 kHz.
    EXPECT_NEAR(group.rmsAnalyzer.value, 0.5 / std::sqrt(2.0), 0.0005);
    EXPECT_NEAR(reference[1], 0.5, 0.0005);
  }
}

TEST_F(LiveRoad, MicrophoneToneLandsInItsOneKilohertzBand) {
  startPlugin(testing::shippedDevices(), Json::array(), 20.0);
  ProbedFactory<AnalyzerGroupAcoustic> factory;
  SensorSourceControllerAcoustic controller(ui, sourceOf("sim-microphone"), nullptr, factory, nullptr);
  run<AnalyzerGroupAcoustic>(controller, 96000);
  controller.stopSample();
  auto& group = groupOf<AnalyzerGroupAcoustic>(controller, 0);
  ASSERT_TRUE(group.cpbAnalyzer.cpbResult);
  const auto& bands = *group.cpbAnalyzer.cpbResult;
  const auto at = std::find(bands.x.begin(), bands.x.end(), 1000.0);
  ASSERT_NE(at, bands.x.end());
  ASSERT_EQ(bands.y.size(), bands.x.size());
  const size_t k = static_cast<size_t>(at - bands.x.begin());

  // An uncalibrated microphone counts 8388607 for 1 (full scale): the 420426-count peak is
  // 0.050119 of it, RMS 0.035439, a level of -29.01 dB against 1.
  EXPECT_EQ(group.probe.signal.unit, "");
  const double expected = 20 * std::log10(420426.0 / kMicFullScale / std::sqrt(2.0));
  EXPECT_NEAR(expected, -29.01, 0.005);
  const auto reference = numpy("out = [20 * np.log10(np.sqrt(np.mean(x * x)))]", tail(group.probe, 48000));
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_NEAR(reference[0], expected, 0.01);
  EXPECT_NEAR(group.cpbAnalyzer.toDb(bands.y[k]), expected, 0.1);
  EXPECT_NEAR(group.levelAnalyzer.level, expected, 0.1);
  // The neighbouring bands hold at least 20 dB less.
  for (size_t j : {k - 1, k + 1}) EXPECT_LT(group.cpbAnalyzer.toDb(bands.y[j]), expected - 20) << bands.x[j];
}

TEST_F(LiveRoad, FrequencyCorrectionDividesSensorValuesOnly) {
  startPlugin(testing::shippedDevices(), Json::array(), 20.0);
  struct Case {
    const char* device;
    int64_t rate;
    double toneFrequency;
    double peak;     // of the uncorrected values
    double divisor;  // published for a digital sensor at this rate; 1 for a microphone
  };
  const Case cases[] = {
      {"sim-accelerometer", 48000, 159.2, kG, 1.0},
      {"sim-accelerometer", 22050, 159.2, kG, 1.02091196},
      {"sim-microphone", 48000, 1000, 420426.0 / kMicFullScale, 1.0},
      {"sim-microphone", 22050, 1000, 420426.0 / kMicFullScale, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " at " + std::to_string(c.rate));
    Preference::instance().defSampleFreq = c.rate;
    Preference::instance().unitShownAcc = "m/s^2";
    auto source = sourceOf(c.device);
    ASSERT_TRUE(source);
    offer22050(*source);
    testing::ProbeFactory probes;
    SensorSourceControllerAcoustic controller(ui, source, nullptr, probes, nullptr);
    std::optional<bool> started;
    controller.startSample([&](bool ok) { started = ok; });
    ASSERT_TRUE(ui.pumpEachUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    EXPECT_EQ(controller.sampleFrequency, c.rate);
    const auto& probe = testing::probeOf(controller.analyzerGroups[0]);
    ASSERT_TRUE(ui.pumpEachUntil([&] { return received(probe) >= c.rate; }, 60s));
    controller.stopSample();
    const auto reference = numpy(rmsAndToneAmplitude(c.toneFrequency, c.rate), probe.all());
    ASSERT_EQ(reference.size(), 2u);
    // The noise moves the fitted amplitude by far less than the 2 % the correction makes.
    EXPECT_NEAR(reference[1], c.peak / c.divisor, 2e-5 * c.peak);
  }
}

// Live values and the record's values read back through the stored calibration agree sample for
// sample: the recorder's file holds the tail of what the analyzers saw.
TEST_F(LiveRoad, RecordingReadsBackAsTheLiveValues) {
  startPlugin(testing::shippedDevices(), Json::array(), 20.0);
  auto records = std::make_shared<DbRecordFile>();
  for (int64_t rate : {48000, 22050}) {
    SCOPED_TRACE(rate);
    Preference::instance().defSampleFreq = rate;
    Preference::instance().unitShownAcc = "m/s^2";
    auto source = sourceOf("sim-accelerometer");
    ASSERT_TRUE(source);
    offer22050(*source);
    auto recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
    testing::ProbeFactory probes;
    SensorSourceController controller(ui, source, recorder, probes, records);
    std::optional<bool> started;
    controller.startSample([&](bool ok) { started = ok; });
    ASSERT_TRUE(ui.pumpEachUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    const auto& probe = testing::probeOf(controller.analyzerGroups[0]);
    const int64_t before = received(probe);
    ASSERT_TRUE(controller.startRecord());
    ASSERT_TRUE(ui.pumpEachUntil([&] { return received(probe) >= rate * 3 / 2; }, 60s));
    const size_t listed = records->records.size();
    ASSERT_TRUE(controller.stopSample().ok);
    ASSERT_EQ(records->records.size(), listed + 1);
    const auto entry = records->records.back();
    EXPECT_EQ(entry->freq, rate);
    EXPECT_EQ(entry->chs, 2);

    WavReader reader;
    ASSERT_TRUE(reader.open(Preference::getRecordDirectory() + "/" + entry->dataFile)) << reader.error();
    ASSERT_TRUE(reader.calibrations);
    EXPECT_EQ(reader.sampleRate, rate);
    EXPECT_EQ(reader.bitsPerSample, 24);
    // Every block from the record button on, none before.
    EXPECT_EQ(reader.frames(), received(probe) - before);
    ASSERT_GT(reader.frames(), 0);
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(c);
      const std::vector<double> live = tail(testing::probeOf(controller.analyzerGroups[static_cast<size_t>(c)]),
                                            static_cast<size_t>(reader.frames()));
      ASSERT_EQ(static_cast<int64_t>(live.size()), reader.frames());
      std::vector<double> stored(live.size());
      ASSERT_EQ(reader.readAsValue(c, stored, 0, reader.frames(), *reader.calibrations), reader.frames());
      size_t mismatches = 0;
      for (size_t i = 0; i < live.size(); ++i) {
        if (std::fabs(stored[i] - live[i]) > 1e-12 * std::max(1.0, std::fabs(live[i]))) ++mismatches;
      }
      EXPECT_EQ(mismatches, 0u) << "first live " << live[0] << ", stored " << stored[0];
    }
  }
}

}  // namespace
}  // namespace quorvane
