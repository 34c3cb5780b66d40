// The calibration group: its members, the settings it measures with whatever the profile says,
// and a sine through the real FFT into the recorder.
#include "app/engine/calibration/analyzer_group_calibration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/model/preference.h"
#include "tests/app/engine/analysis/native_library_test.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Checks the calibration analyzers as a group, from fresh construction to a finished run. Blocks
// given to the group pass through the FFT and the frequency analyzer, and the recorder receives
// each main peak. Settings come from two sides: the schedule's spectrum unit is set on the group
// before onStart, while the recorder's limits come from the profile passed to it. The recorder
// reads time from the shared manual clock, so a test has to advance it along with the samples.
class CalibrationGroupTest : public testing::NativeLibraryTest {
 protected:
  testing::ManualScheduler clock;
  AnalysisProfile profile;
  Preference preference;
};

TEST_F(CalibrationGroupTest, FactoryMakesFreshGroupsOfThreeMembers) {
  AnalyzerGroupCalibrationFactory factory(clock);
  auto made = factory.create();
  auto& g = dynamic_cast<AnalyzerGroupCalibration&>(*made);
  EXPECT_EQ(g.analyzers, (std::vector<Analyzer*>{&g.timeAnalyzer, &g.fftAnalyzer, &g.freqAnalyzer}));
  // The frequency analyzer must read from this group's own FFT; bound to another one it would get
  // no frames from the blocks sent here.
  EXPECT_EQ(&g.freqAnalyzer.fftAnalyzer, &g.fftAnalyzer);
  EXPECT_EQ(g.spectrumUnit, SpectrumUnit::amplitude);
  EXPECT_NE(factory.create().get(), made.get());
}

TEST_F(CalibrationGroupTest, MeasuresWithHanningInTheScheduleUnitWithoutIntegrating) {
  // Each of these three settings differs from what the group must use, so a value that leaked
  // through from the profile would show up below.
  profile.calcu = CalculusType::integral;
  profile.fftwin = WindowType::flatTop;
  profile.fftSpecUnit = SpectrumUnit::power;
  profile.calStableTime = 3;
  AnalyzerGroupCalibration group(clock);
  group.spectrumUnit = SpectrumUnit::rms;
  group.onStart({48000, "g"}, profile, preference);
  EXPECT_EQ(group.fftAnalyzer.profile.calcu, CalculusType::none);
  EXPECT_EQ(group.fftAnalyzer.profile.fftwin, WindowType::hanning);
  EXPECT_EQ(group.fftAnalyzer.profile.fftSpecUnit, SpectrumUnit::rms);
  EXPECT_EQ(profile.fftwin, WindowType::flatTop) << "the given profile is not changed";
  EXPECT_EQ(group.recorder.stableTime, 3) << "the recorder's limits come from the given profile";
  EXPECT_TRUE(group.freqAnalyzer.resultCallback);
  group.onStop();
}

TEST_F(CalibrationGroupTest, SineInTheScheduleSpectrumUnit) {
  // 1 g peak at 159.2 Hz, between FFT lines, for 9 s in 100 ms blocks on the clock.
  struct Case {
    SpectrumUnit unit;
    double level;
  };
  for (const Case& c : {Case{SpectrumUnit::amplitude, 1.0}, Case{SpectrumUnit::rms, 1 / std::sqrt(2.0)}}) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    AnalyzerGroupCalibration group(clock);
    group.spectrumUnit = c.unit;
    group.recorder.schedule = CalibrationSchedule::fromList("", "g", 1, c.unit, {159.2, 1.0});
    group.recorder.originSensitivity = BasicSensitivity{392400, "", "g"};
    group.onStart({48000, "g"}, profile, preference);
    group.recorder.start();
    // 4800 samples at 48000 Hz are 100 ms, the same step the clock takes. 9 s leaves room for the
    // first frame to open the window and for the 6 s it must then hold.
    for (int64_t sent = 0; sent < 9 * 48000 && !group.recorder.finished(); sent += 4800) {
      group.onReceive(testing::sineBlock(1.0, 159.2, 48000, sent, 4800), 4800, BlockTime{});
      clock.advance(100ms);
    }
    group.onStop();
    ASSERT_TRUE(group.recorder.finished()) << group.recorder.refusal;
    const auto& item = group.recorder.schedule.items[0];
    EXPECT_NEAR(item.result, c.level, 0.01 * c.level);
    // With a reference of 1.0 the proposal is the old sensitivity times the measured level: 392400
    // for amplitude, about 277469 for RMS.
    EXPECT_NEAR(group.recorder.getCalibratedSensitivity(item), 392400 * c.level, 0.01 * 392400 * c.level);
  }
}

}  // namespace
}  // namespace quorvane
