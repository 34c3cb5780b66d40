// The stability window of a calibration run on a clock the test moves, and the sensitivity the
// measured levels propose.
#include "app/engine/calibration/calibration_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_freq.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Drives the recorder with single hand-made FFT peaks, so that each rule of a calibration run can
// be tried without a signal. A peak near an unmeasured point opens a window, and later peaks
// either keep it open, close it or, once the stable time has passed, store a level in the
// schedule. Time moves only when a test advances the clock, and the recorder looks at the window
// when a peak arrives. From the stored level, the reference and the sensitivity before calibration
// comes the proposed new sensitivity.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The points are a flat list of frequency and reference level in turn, so {100, 1.0, 110, 1.0}
// makes two points.
CalibrationSchedule schedule(const std::string& unit, std::vector<double> points) {
  return CalibrationSchedule::fromList("S", unit, 1, SpectrumUnit::amplitude, points);
}

class CalibrationRecorderTest : public ::testing::Test {
 protected:
  // A running recorder over the schedule whose peaks come in signalUnit, with the default
  // limits (6 s, -40 dB, 20 Hz) unless the test changed the profile first.
  void begin(CalibrationSchedule s, const std::string& signalUnit,
             std::optional<BasicSensitivity> origin = BasicSensitivity{1000, "", "g"}) {
    // onStart takes the limits from the profile, closes an open window and leaves the recorder
    // stopped, so start has to come after it. Calling begin again therefore gives the next table
    // case a clean run.
    recorder.schedule = std::move(s);
    recorder.originSensitivity = origin;
    freq.amplitudeUnit = signalUnit;
    recorder.onStart(freq, profile);
    recorder.start();
  }
  // One FFT frame's main peak, now.
  void peak(double f, double a) {
    // The frame goes through the frequency analyzer, so the recorder gets it the way it would in a
    // live group, by way of the link made in onStart.
    FrameResult frame;
    frame.mainFrequency = f;
    frame.mainAmplitude = a;
    freq.onFFTCalculated(frame);
  }
  // This moves time without sending a frame, so a window that is old enough is still not stored
  // until the next peak.
  void after(milliseconds d) { clock.advance(d); }
  bool windowOpen() const { return recorder.candidateStart.has_value(); }
  // A result of 0 stands for a point that is not measured yet.
  double result(size_t i) const { return recorder.schedule.items.at(i).result; }

  testing::ManualScheduler clock;
  AnalysisProfile profile;
  AnalyzerFFT fft;
  AnalyzerFreq freq{fft};
  CalibrationRecorder recorder{clock};
};

TEST_F(CalibrationRecorderTest, StoresWithTheFirstFrameSixWholeSecondsAfterTheWindowOpened) {
  struct Case {
    const char* name;
    milliseconds frameAt;
    bool stored;
  };
  const Case cases[] = {
      {"5.9 s counts as 5", 5900ms, false},
      {"6 s", 6000ms, true},
      {"later frames after a gap", 7400ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    begin(schedule("g", {159.2, 1.0}), "g");
    peak(159.2, 1.0);
    ASSERT_TRUE(windowOpen());
    EXPECT_EQ(recorder.candidateFreq, 159.2);
    EXPECT_EQ(recorder.candidateIndex, 0);
    EXPECT_TRUE(recorder.isCalibrating(recorder.schedule.items[0]));
    after(3000ms);
    EXPECT_DOUBLE_EQ(recorder.progressIndicator(), 0.5);
    // The clock already moved 3 s for the progress check, so the frame lands at frameAt after the
    // opening.
    after(c.frameAt - 3000ms);
    // Slightly off the opening peak, by 0.1 Hz and 0.1 %, which is within the limits and lets the
    // stored level be told apart from the first one.
    peak(159.3, 1.001);
    EXPECT_EQ(result(0) != 0, c.stored);
    EXPECT_EQ(windowOpen(), !c.stored);
    if (!c.stored) {
      // Progress also counts whole seconds: 5.9 s gives 5 of 6, not 0.983.
      EXPECT_DOUBLE_EQ(recorder.progressIndicator(), 5.0 / 6);
      // 5.9 s and 0.1 s make the full 6 s, so the early frame did not restart the window.
      after(100ms);
      peak(159.3, 1.001);
    }
    EXPECT_DOUBLE_EQ(result(0), 1.001) << "the level of the frame that completed the time";
    EXPECT_TRUE(recorder.finished());
    EXPECT_EQ(recorder.progressIndicator(), 0);
    EXPECT_FALSE(recorder.isCalibrating(recorder.schedule.items[0]));
  }
}

TEST_F(CalibrationRecorderTest, WhichPeaksOpenAWindow) {
  struct Case {
    double f, a;
    bool opens;
  };
  // Defaults: within 20 Hz (exclusive) of the unmeasured 159.2 Hz point, level above 0.
  const Case cases[] = {
      {159.2, 1.0, true}, {139.3, 1.0, true},   {179.1, 1.0, true},   {139.2, 1.0, false}, {179.2, 1.0, false},
      {159.2, 0, false},  {159.2, -1.0, false}, {159.2, kNaN, false}, {kNaN, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.f << " Hz, " << c.a);
    begin(schedule("g", {159.2, 1.0}), "g");
    peak(c.f, c.a);
    EXPECT_EQ(windowOpen(), c.opens);
  }
  // A point near 0 Hz still needs a peak above 0 Hz.
  begin(schedule("g", {5, 1.0}), "g");
  // 0 Hz is only 5 Hz from the point and so within the 20 Hz tolerance; the frequency itself is
  // what keeps the window closed.
  peak(0, 1.0);
  EXPECT_FALSE(windowOpen());
  // Not running: nothing opens.
  begin(schedule("g", {159.2, 1.0}), "g");
  recorder.stop();
  peak(159.2, 1.0);
  EXPECT_FALSE(windowOpen());
}

TEST_F(CalibrationRecorderTest, FrameThatLeavesTheLimitsClosesTheWindow) {
  struct Case {
    const char* name;
    double stableAmp;
    double a0, f, a;
    bool stays;
  };
  // A limit in dB is a ratio of 10^(dB/20): -40 allows a change of 1 %, or 10 on a level of 1000.
  // The 1e-7 slack is an absolute difference, since 1e-6 on 1000 is a mere 1e-9 of the level and
  // still closes the window.
  const Case cases[] = {
      {"1 % up", -40, 1000, 159.2, 1010, true},
      {"1 % down", -40, 1000, 159.2, 990, true},
      {"1.05 %", -40, 1000, 159.2, 1010.5, false},
      {"level 0", -40, 1000, 159.2, 0, false},
      {"level not a number", -40, 1000, 159.2, kNaN, false},
      {"level infinite", 100, 1000, 159.2, kInf, false},
      {"within 1e-7 whatever the limit", -400, 1000, 159.2, 1000 + 5e-8, true},
      {"beyond 1e-7 under a tight limit", -400, 1000, 159.2, 1000 + 1e-6, false},
      {"frequency 19.9 Hz off", -40, 1000, 179.1, 1000, true},
      {"frequency 20 Hz off", -40, 1000, 179.2, 1000, false},
      {"frequency not a number", -40, 1000, kNaN, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    profile.calStableAmp = c.stableAmp;
    begin(schedule("g", {159.2, 1.0}), "g");
    peak(159.2, c.a0);
    // Well short of 6 s, so no case can store a level and a closed window can only mean that the
    // frame broke a limit.
    after(1000ms);
    peak(c.f, c.a);
    EXPECT_EQ(windowOpen(), c.stays);
    EXPECT_EQ(result(0), 0.0);
  }
}

TEST_F(CalibrationRecorderTest, OnlyTheNearestPointIsConsidered) {
  // The points lie 10 Hz apart, so a peak between them is within 20 Hz of both and only the choice
  // of the nearest decides.
  begin(schedule("g", {100, 1.0, 110, 1.0}), "g");
  peak(100, 1.0);
  after(6000ms);
  peak(100, 1.0);
  ASSERT_EQ(result(0), 1.0);
  // 4 Hz from the measured point and 6 Hz from the free one. Falling back to the free point would
  // credit a peak to the wrong calibration frequency.
  peak(104, 1.0);
  EXPECT_FALSE(windowOpen()) << "100 Hz is nearest and measured; 110 Hz is not looked at";
  peak(106, 1.0);
  ASSERT_TRUE(windowOpen());
  EXPECT_EQ(recorder.candidateFreq, 110);
  EXPECT_EQ(recorder.candidateIndex, 1);
}

TEST_F(CalibrationRecorderTest, StopKeepsTheWindowAndItsStartTime) {
  begin(schedule("g", {159.2, 1.0}), "g");
  peak(159.2, 1.0);
  after(1000ms);
  recorder.stop();
  after(1000ms);
  // Twice the opening level would close the window if the frame were looked at.
  peak(159.2, 2.0);
  EXPECT_TRUE(windowOpen()) << "frames while stopped are not looked at";
  after(1000ms);
  recorder.start();
  // The window opened at 0 s, the stop came at 1 s and the restart at 3 s, so these 3 s complete
  // the 6 s.
  after(3000ms);
  peak(159.2, 1.0);
  EXPECT_EQ(result(0), 1.0) << "6 s since the window opened, stopped time included";

  // A new acquisition closes the window and stops watching, but keeps the results.
  begin(schedule("g", {159.2, 1.0, 1000, 1.0}), "g");
  peak(1000, 1.0);
  // Set by hand to have a stored result next to an open window on the other point.
  recorder.schedule.items[0].result = 0.9;
  recorder.onStart(freq, profile);
  EXPECT_FALSE(windowOpen());
  EXPECT_FALSE(recorder.running);
  EXPECT_EQ(result(0), 0.9);
}

TEST_F(CalibrationRecorderTest, TakesTheProfileLimits) {
  profile.calStableTime = 2;
  profile.calStableFreq = 5;
  profile.calStableAmp = -20;
  begin(schedule("g", {159.2, 1.0}), "g");
  EXPECT_EQ(recorder.stableTime, 2);
  EXPECT_EQ(recorder.stableFreq, 5);
  EXPECT_EQ(recorder.stableAmp, -20);
  // 5.8 Hz from the point, outside the new 5 Hz limit though the default 20 Hz would accept it.
  // The next peak is 3.8 Hz away.
  peak(165, 1.0);
  EXPECT_FALSE(windowOpen());
  peak(163, 1.0);
  after(2000ms);
  // -20 dB allows a change of 10 %; the default of 1 % would have closed the window here.
  peak(163, 1.09);
  EXPECT_DOUBLE_EQ(result(0), 1.09) << "9 % is within -20 dB";
}

// Expected figures computed with Python: 10 ** (-0.025); 8388607 * 0.05 / (2e-5 * 10 ** (94 / 20)).
TEST_F(CalibrationRecorderTest, MeasuredLevelInTheScheduleUnitAndTheSensitivityItProposes) {
  struct Case {
    const char* name;
    std::string scheduleUnit, signalUnit;
    double s0, reference, level;
    double result, sensitivity;
  };
  // The proposal is the old sensitivity times measured over reference: 40000 x 1.0 / 0.5 = 80000.
  // For decibels the ratio comes from the difference: 113.5 against 114 dB gives 10^(-0.5/20) =
  // 0.944, so 1000 becomes 944.06.
  const Case cases[] = {
      {"g", "g", "g", 1000, 1.0, 0.98, 0.98, 980},
      {"m/s^2 into g", "g", "m/s^2", 40000, 1.0, 9.81, 1.0, 40000},
      {"half the reference", "g", "m/s^2", 40000, 0.5, 9.81, 1.0, 80000},
      {"pascal into dB", "dB", "Pa", 1000, 114, 9.463025179229607, 113.5, 944.0608762859234},
      // -26 dBFS at 94 dB: the level re 20 uPa, the microphone's value taken as pascal.
      {"microphone into dB", "dB", "", 8388607, 94, 0.05, 67.95880017344075, 418436.7855546035},
      {"unconvertible level stays", "g", "", 1000, 1.0, 0.5, 0.5, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1000 here is the point's frequency in Hz, the same as in the peaks below, and not a
    // sensitivity.
    begin(schedule(c.scheduleUnit, {1000, c.reference}), c.signalUnit, BasicSensitivity{c.s0, "", c.signalUnit});
    peak(1000, c.level);
    after(6000ms);
    peak(1000, c.level);
    const auto& item = recorder.schedule.items.at(0);
    EXPECT_NEAR(item.result, c.result, 1e-9 * std::abs(c.result));
    EXPECT_NEAR(recorder.getCalibratedSensitivity(item), c.sensitivity, 1e-9 * c.sensitivity);
    EXPECT_EQ(recorder.refusal, "");
  }
}

TEST_F(CalibrationRecorderTest, FiguresThatGiveNoSensitivityAreRefusedNotStored) {
  struct Case {
    const char* name;
    std::string unit;
    double s0, reference;
    double stableAmp;
    double first, last;  // levels of the opening and the completing frame
    bool opens;
    const char* reason;
  };
  // Where opens is false, the reference or the old sensitivity is refused before a window starts.
  // The other two fail on the completing frame. A 10 dB limit allows a change of 3.16 times the
  // level, so going from 1 to -1 passes it. 1e300 Pa is 6093.98 dB, and 6193.98 dB above the
  // reference is a factor of about 10^309.7, more than a double can hold.
  const Case cases[] = {
      {"reference 0", "g", 1000, 0, -40, 1, 1, false, "reference level 0"},
      {"negative reference", "g", 1000, -1, -40, 1, 1, false, "reference level -1"},
      {"infinite reference", "g", 1000, kInf, -40, 1, 1, false, "reference level inf"},
      {"infinite decibel reference", "dB", 1000, kInf, -40, 1, 1, false, "reference level inf"},
      {"sensitivity before 0", "g", 0, 1, -40, 1, 1, false, "before calibration, 0"},
      {"negative sensitivity before", "g", -5, 1, -40, 1, 1, false, "before calibration, -5"},
      {"negative level under a loose limit", "g", 1000, 1, 10, 1, -1, true, "The level -1.0 g"},
      {"decibel figure beyond the range", "dB", 1000, -100, -40, 1e300, 1e300, true, "The level 6093.97"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    profile.calStableAmp = c.stableAmp;
    // Decibel schedules get their peaks in pascal, so that the level can be converted to dB re 20
    // uPa.
    begin(schedule(c.unit, {159.2, c.reference}), c.unit == "dB" ? "Pa" : "g", BasicSensitivity{c.s0, "", "g"});
    peak(159.2, c.first);
    EXPECT_EQ(windowOpen(), c.opens);
    after(6000ms);
    peak(159.2, c.last);
    // A refusal on the completing frame closes the window as well, so the point stays unmeasured
    // and the run unfinished.
    EXPECT_FALSE(windowOpen());
    EXPECT_EQ(result(0), 0.0);
    EXPECT_FALSE(recorder.finished());
    EXPECT_NE(recorder.refusal.find(c.reason), std::string::npos) << recorder.refusal;
  }
}

TEST_F(CalibrationRecorderTest, ResultOnlyOnceEveryPointIsMeasured) {
  clock.setWallNow(LocalDateTime{2026, 3, 14, 15, 9, 26, 0}.toTimePoint());
  // The signal has no unit, so the levels are taken as they are. The points are deliberately not
  // in rising order, which lets the order of the result items be checked.
  begin(schedule("g", {159.2, 1.0, 80, 1.0}), "", BasicSensitivity{1000, "", "g"});
  EXPECT_EQ(recorder.getCalibratedSensitivity(recorder.schedule.items[0]), 0) << "not measured";
  peak(159.2, 0.98);
  after(6000ms);
  peak(159.2, 0.98);
  EXPECT_EQ(recorder.calibratdResult(), nullptr) << "80 Hz is still unmeasured";
  peak(80, 1.02);
  after(6000ms);
  peak(80, 1.02);
  const auto result = recorder.calibratdResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->refUnit, "g");
  EXPECT_EQ(result->originSensitivity, (BasicSensitivity{1000, "", "g"}));
  EXPECT_EQ(result->items, (std::vector<CalibrationResultItem>{{159.2, 0.98, 1.0}, {80, 1.02, 1.0}}))
      << "in schedule order";
  EXPECT_EQ(result->dateTime.year, 2026);
  EXPECT_EQ(result->dateTime.minute, 9);
  // The second item's own proposal: 1000 x 1.02 / 1.0.
  EXPECT_NEAR(*result->getCalibratedSensitivity(1), 1020, 1e-9);

  // Without a sensitivity from before the calibration there is nothing to scale, so even a fully
  // measured schedule gives no result.
  recorder.originSensitivity.reset();
  EXPECT_EQ(recorder.calibratdResult(), nullptr);
  EXPECT_EQ(recorder.getCalibratedSensitivity(recorder.schedule.items[0]), 0);
}

}  // namespace
}  // namespace quorvane
