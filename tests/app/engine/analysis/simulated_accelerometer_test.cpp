// The shipped simulated accelerometer through the real plug-in into the vibration analyzers: the
// readings a newcomer sees first on a hand-held calibrator's 1 g peak at 159.2 Hz.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"
#include "app/model/bx_frequency_corrections.h"
#include "tests/app/engine/control/live_test_support.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The shipped setup as it is, paced by the reader so the test runs many simulated seconds at once.
class SimulatedAccelerometer : public testing::LiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/accelerometer_and_microphone.json");
    std::stringstream text;
    text << in.rdbuf();
    startPlugin(parseJson(text.str())["devices"], Json::array(), 20.0);
  }

  Brelix brelix;
};

TEST_F(SimulatedAccelerometer, ReadsOneGPeakAtTheCalibratorFrequency) {
  const std::vector<BrelixDevice> devices = listDevices();
  const BrelixDevice* acc = nullptr;
  for (const auto& d : devices) {
    if (d.id == "sim-accelerometer") acc = &d;
  }
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->name, "QA-100-QV1001");
  ASSERT_EQ(acc->channels.size(), 2u);
  const BrelixChannel channel = acc->channels[0];
  EXPECT_EQ(channel.unit, "m/s^2");

  AnalysisProfile profile;
  Preference preference;
  AnalyzerGroupVibration group;
  const int64_t rate = 48000;
  group.onStart({rate, channel.unit}, profile, preference);

  // Channel 1 of each block in m/s^2: counts over counts per unit, over the rate's correction.
  const double perUnit = static_cast<double>(channel.counts) / channel.value;
  const double correction = BXFrequencyCorrections::frequencyCorrection(rate);
  int64_t received = 0;
  std::optional<bool> started;
  brelix.startSample(
      *acc, SampleParameter{SampleFormat::PCM24, rate},
      [&](const std::vector<int32_t>& samples, int64_t chs, int64_t countPerCh) {
        std::vector<double> values(static_cast<size_t>(countPerCh));
        for (int64_t i = 0; i < countPerCh; ++i) {
          values[static_cast<size_t>(i)] = samples[static_cast<size_t>(i * chs)] / perUnit / correction;
        }
        group.onReceive(makeSamples(std::move(values)), countPerCh, BlockTime{});
        received += countPerCh;
      },
      [&](bool ok) { started = ok; });
  ASSERT_TRUE(ui.pumpUntil([&] { return started.has_value(); }));
  ASSERT_TRUE(*started);
  // 1.5 s of signal: a full level window and two FFT frames.
  ASSERT_TRUE(ui.pumpUntil([&] { return received >= 72000; }, 60s));
  bool stopped = false;
  brelix.stopSample([&] { stopped = true; }, [](const ChannelError& e) { ADD_FAILURE() << e.toString(); });
  ASSERT_TRUE(ui.pumpUntil([&] { return stopped; }));
  group.onStop();

  // 9.81 m/s^2 peak (1 g of the unit table) with a little noise: 6.937 m/s^2 RMS. The 0.5 s
  // window holds 79.6 periods, so the window's mean may reach g / (pi x 79.6) = 0.039 and its
  // RMS differ from g / sqrt(2) by 0.1 %.
  const double g = 9.81;
  EXPECT_NEAR(group.rmsAnalyzer.value, g / std::sqrt(2.0), 0.015);
  EXPECT_NEAR(group.peakAnalyzer.shownValue(), g, 0.02);
  EXPECT_NEAR(group.averageAnalyzer.value, 0, 0.04);
  EXPECT_NEAR(group.freqReco.frequency, 159.2, 48000.0 / 32768);
  EXPECT_NEAR(group.freqReco.amplitude, g, 0.02 * g);
  // 20 log10(6.937 / 1e-6) dB.
  EXPECT_NEAR(group.levelAnalyzer.level, 136.823, 0.03);
}

}  // namespace
}  // namespace quorvane
