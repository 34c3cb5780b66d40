#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_peak.h"
#include "app/engine/analysis/analyzer_rms.h"
#include "app/engine/analysis/analyzer_time.h"
#include "app/engine/analysis/analyzer_vibration_level.h"
#include "app/model/preference.h"

namespace quorvane {
namespace {

using Values = std::vector<double>;
const BlockTime kLevelT0{};

SharedSamples constant(double v, size_t n) { return makeSamples(Values(n, v)); }

SharedSamples alternating(size_t n) {
  Values v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i % 2 == 0 ? 1.0 : -1.0;
  return makeSamples(std::move(v));
}

// amplitude * sin(2 pi f t) from running index first on.
SharedSamples sine(double amplitude, double frequency, int64_t rate, int64_t first, size_t n) {
  Values v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = amplitude * std::sin(2 * std::numbers::pi * frequency *
                                static_cast<double>(first + static_cast<int64_t>(i)) / static_cast<double>(rate));
  }
  return makeSamples(std::move(v));
}

class LevelAnalyzers : public ::testing::Test {
 protected:
  SignalProfile signal{48000, "m/s^2"};
  AnalysisProfile profile;
  Preference preference;
};

TEST_F(LevelAnalyzers, RmsAndAverageOfKnownBlocks) {
  struct Case {
    const char* name;
    SharedSamples block;
    double rms;
    double average;
  };
  const Case cases[] = {{"AllTwo", constant(2, 4800), 2, 2},
                        {"AlternatingOne", alternating(4800), 1, 0},
                        {"NegativeThree", constant(-3, 4800), 3, -3}};
  for (const Case& c : cases) {
    AnalyzerRms rms;
    AnalyzerAverage average;
    rms.onStart(signal, profile, preference);
    average.onStart(signal, profile, preference);
    EXPECT_EQ(rms.valueString(), "--");
    // The first block already gives values, of that block.
    rms.onReceive(c.block, 4800, kLevelT0);
    average.onReceive(c.block, 4800, kLevelT0);
    EXPECT_TRUE(rms.hasValue) << c.name;
    EXPECT_DOUBLE_EQ(rms.value, c.rms) << c.name;
    EXPECT_NEAR(average.value, c.average, 1e-12) << c.name;
  }
}

TEST_F(LevelAnalyzers, RmsAndAverageCoverTheNewestUpdateInterval) {
  // calLen 0.5 s at 48000 Hz: the window is the newest 24000 values, across block borders.
  AnalyzerRms rms;
  AnalyzerAverage average;
  rms.onStart(signal, profile, preference);
  average.onStart(signal, profile, preference);
  for (int i = 0; i < 4; ++i) {  // 4 x 6000 values of 3, then one block of 6000 values of 1
    rms.onReceive(constant(3, 6000), 6000, kLevelT0);
    average.onReceive(constant(3, 6000), 6000, kLevelT0);
  }
  rms.onReceive(constant(1, 6000), 6000, kLevelT0);
  average.onReceive(constant(1, 6000), 6000, kLevelT0);
  // 18000 values of 3 and 6000 of 1.
  EXPECT_DOUBLE_EQ(rms.value, std::sqrt((18000 * 9.0 + 6000) / 24000));
  EXPECT_DOUBLE_EQ(average.value, (18000 * 3.0 + 6000) / 24000);
  // Only the counted values of a padded block belong to it.
  AnalyzerAverage padded;
  padded.onStart(signal, profile, preference);
  padded.onReceive(makeSamples({4, 4, 0, 0}), 2, kLevelT0);
  EXPECT_DOUBLE_EQ(padded.value, 4);
}

TEST_F(LevelAnalyzers, WindowBelowOneValueKeepsTheLastValue) {
  profile.calLen = 0.00001;  // 0.48 values at 48000 Hz
  AnalyzerRms rms;
  AnalyzerVibrationLevel level(rms);
  rms.onStart(signal, profile, preference);
  level.onStart(signal, profile, preference);
  rms.onReceive(constant(2, 100), 100, kLevelT0);
  level.onReceive(constant(2, 100), 100, kLevelT0);
  EXPECT_FALSE(rms.hasValue);
  EXPECT_EQ(rms.valueString(), "--");
  // No RMS, no level (rather than the level of 0, minus infinity).
  EXPECT_EQ(level.valueString(), "--");
}

TEST_F(LevelAnalyzers, PeakOfASineFillingTheWindow) {
  struct Case {
    bool peakPeak;
    double shown;
  };
  for (const Case& c : {Case{false, 3}, Case{true, 6}}) {
    profile.valuePeakPeak = c.peakPeak;
    AnalyzerPeak peak;
    peak.onStart(signal, profile, preference);
    EXPECT_EQ(peak.stream.maxLength(), 48000);
    // 100 Hz: whole periods of 480 values; 24000 values fill the window.
    int64_t index = 0;
    for (int i = 0; i < 8; ++i, index += 6000) peak.onReceive(sine(3, 100, 48000, index, 6000), 6000, kLevelT0);
    EXPECT_NEAR(peak.maxValue, 3, 1e-12);
    EXPECT_NEAR(peak.minValue, -3, 1e-12);
    EXPECT_NEAR(peak.shownValue(), c.shown, 1e-12);
  }
}

TEST_F(LevelAnalyzers, PeakWindowIsTheNewestUpdateIntervalAndSkipsNaN) {
  AnalyzerPeak peak;
  peak.onStart(signal, profile, preference);
  // The first block alone: its extremes.
  peak.onReceive(makeSamples({std::nan(""), 5, -1, std::nan("")}), 4, kLevelT0);
  EXPECT_TRUE(peak.hasValue);
  EXPECT_EQ(peak.maxValue, 5);
  EXPECT_EQ(peak.minValue, -1);
  // 24000 newer values of 0.5 push the 5 and -1 out of the window.
  peak.onReceive(constant(0.5, 24000), 24000, kLevelT0);
  EXPECT_EQ(peak.maxValue, 0.5);
  EXPECT_EQ(peak.minValue, 0.5);
  // Stopping hides the peak; the next start begins without a value.
  peak.onStop();
  EXPECT_EQ(peak.valueString(), "--");
  EXPECT_EQ(peak.stream.bufferedLength(), 0);
}

// Blocks of uneven lengths, so the window starts inside a block, takes others whole and sees old
// blocks leave the stream; a restart in the middle. After every block each value must be the one
// of the newest window values taken plainly, the extremes exactly (of 0 and -0 the first).
TEST_F(LevelAnalyzers, WindowValuesOverUnevenBlocksMatchAPlainWalk) {
  profile.calLen = 0.01;  // 480 values
  const int64_t window = 480;
  AnalyzerRms rms;
  AnalyzerAverage average;
  AnalyzerPeak peak;
  Values seen;  // everything since the last start
  auto start = [&] {
    rms.onStart(signal, profile, preference);
    average.onStart(signal, profile, preference);
    peak.onStart(signal, profile, preference);
    seen.clear();
  };
  start();
  const size_t lengths[] = {1, 7, 480, 3, 200, 1000, 479, 481, 2, 0, 64, 960, 5, 33};
  uint32_t state = 3;
  for (int round = 0; round < 3; ++round) {
    for (size_t length : lengths) {
      Values v(length);
      for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t kind = state >> 28;
        const double x = static_cast<double>(state >> 8) / (1 << 23) - 1;
        // Values that are not numbers in the second round only, zeros of both signs in the third.
        v[i] = round == 1 && kind == 0 ? std::nan("") : round == 2 ? (kind % 2 ? -0.0 : 0.0) : kind == 1 ? -0.0 : x;
      }
      seen.insert(seen.end(), v.begin(), v.end());
      const SharedSamples block = makeSamples(v);
      rms.onReceive(block, static_cast<int64_t>(length), kLevelT0);
      average.onReceive(block, static_cast<int64_t>(length), kLevelT0);
      peak.onReceive(block, static_cast<int64_t>(length), kLevelT0);
      if (seen.empty()) continue;
      const size_t n = std::min<size_t>(seen.size(), window);
      double squares = 0, sum = 0, high = 0, low = 0;
      bool any = false;
      for (size_t i = seen.size() - n; i < seen.size(); ++i) {
        squares += seen[i] * seen[i];
        sum += seen[i];
        const double v = seen[i];
        if (std::isnan(v)) continue;
        if (!any) {
          high = low = v;
          any = true;
        }
        if (v > high) high = v;
        if (v < low) low = v;
      }
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(seen.size()) + " values");
      ASSERT_TRUE(rms.hasValue);
      if (std::isnan(squares)) {
        EXPECT_TRUE(std::isnan(rms.value));
        EXPECT_TRUE(std::isnan(average.value));
      } else {
        EXPECT_NEAR(rms.value, std::sqrt(squares / static_cast<double>(n)), 1e-12);
        EXPECT_NEAR(average.value, sum / static_cast<double>(n), 1e-12);
      }
      if (!any) continue;
      ASSERT_TRUE(peak.hasValue);
      EXPECT_EQ(std::signbit(peak.maxValue), std::signbit(high));
      EXPECT_EQ(std::signbit(peak.minValue), std::signbit(low));
      EXPECT_EQ(peak.maxValue, high);
      EXPECT_EQ(peak.minValue, low);
    }
    start();
  }
}

TEST_F(LevelAnalyzers, ValuesStayAfterStopAndClearOnTheNextStart) {
  AnalyzerRms rms;
  rms.onStart(signal, profile, preference);
  rms.onReceive(constant(2, 10), 10, kLevelT0);
  rms.onStop();
  EXPECT_TRUE(rms.hasValue);
  EXPECT_EQ(rms.valueString(), "2");  // "%.4G"
  rms.onStart(signal, profile, preference);
  EXPECT_EQ(rms.valueString(), "--");
}

TEST(ShownValueText, PreferencePatternOrTwoDecimals) {
  Preference preference;
  EXPECT_EQ(shownValueText(false, 1.5, &preference), "--");
  EXPECT_EQ(shownValueText(true, 139.8315, &preference), "139.8");
  EXPECT_EQ(shownValueText(true, 0.000123456, &preference), "0.0001235");
  EXPECT_EQ(shownValueText(true, 139.8315, nullptr), "139.83");
  EXPECT_EQ(shownValueText(true, -INFINITY, nullptr), "-inf");
}

struct Level {
  std::string unit;
  double rms;
  bool hasLevel;
  double level;
};

class VibrationLevel : public ::testing::TestWithParam<Level> {};

TEST_P(VibrationLevel, AgainstTheReferenceOfTheUnitsCategory) {
  const Level& c = GetParam();
  AnalysisProfile profile;
  Preference preference;
  AnalyzerRms rms;
  AnalyzerVibrationLevel level(rms);
  rms.onStart({48000, c.unit}, profile, preference);
  level.onStart({48000, c.unit}, profile, preference);
  rms.onReceive(constant(c.rms, 4800), 4800, kLevelT0);
  level.onReceive(constant(c.rms, 4800), 4800, kLevelT0);
  EXPECT_EQ(level.hasValue, c.hasLevel) << c.unit;
  if (c.hasLevel) {
    EXPECT_NEAR(level.level, c.level, 1e-9) << c.unit;
  } else {
    EXPECT_EQ(level.valueString(), "--");
  }
}

INSTANTIATE_TEST_SUITE_P(Units, VibrationLevel,
                         ::testing::Values(Level{"m/s^2", 1, true, 120},
                                           // 20 log10(9.81 / 1e-6), the unit table's g being 9.81 m/s^2.
                                           Level{"g", 1, true, 139.83338014759897},
                                           Level{"mm/s", 1, true, 120},  // 1e-3 m/s over 1e-9 m/s
                                           Level{"m", 1e-6, true, 120},  // 1e-6 m over 1e-12 m
                                           Level{"Pa", 1, true, 93.97940008672037}, Level{"N", 1, false, 0},
                                           Level{"V", 1, false, 0},
                                           // Outside the unit table: its own reference of 1.
                                           Level{"furlong", 10, true, 20}));

TEST(AnalyzerTime, ScopeOfTheSettingsPlusOneValue) {
  AnalysisProfile profile;
  Preference preference;
  AnalyzerTime time;
  time.onStart({48000, "g"}, profile, preference);
  EXPECT_EQ(time.sampleCount, 48001);
  EXPECT_EQ(time.stream.maxLength(), 48001);
  profile.scopeLen = 0.25;
  time.onStart({8000, "g"}, profile, preference);
  EXPECT_EQ(time.sampleCount, 2001);
  time.onReceive(makeSamples({1, 2}), 2, kLevelT0);
  const TimeStreamSnapshot snapshot = time.snapshot();
  EXPECT_EQ(snapshot.rate, 8000);
  ASSERT_EQ(snapshot.samples.size(), 2001u);
  EXPECT_EQ(snapshot.samples[2000], 2);
}

}  // namespace
}  // namespace quorvane
