/*
 * Pins the exact texts Formatter gives for numbers, durations, dates and localized names, and
 * which texts its parser takes as numbers. Formatting and parsing are first checked apart against
 * fixed values and then joined in a round trip, so a suffix changed on one side alone shows up.
 * The tests share no state and can run in any order.
 */
#include "app/model/formatter.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The scale steps by thousands from n to G. Below n the plain exponent form stays (5e-12), and
// above G there is no larger suffix, so -7e12 becomes -7000G. Six significant digits are kept:
// 123456789 is 123.456789M, written 123.457M.
TEST(Formatter, EngineeringForm) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {1500, "1.5K"},
      {-0.002, "-2m"},
      {2.5e9, "2.5G"},
      {0, "0"},
      {5e-12, "5e-12"},
      {1, "1"},
      {999.5, "999.5"},
      {1e6, "1M"},
      {123456789, "123.457M"},
      {4.7e-6, "4.7u"},
      {3e-9, "3n"},
      {-7e12, "-7000G"},
      {0.001, "1m"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatter::formatEnginer(c.x), c.text) << c.text;
}

// 1500 is a tie, four characters either way, so the suffix form wins; 0.5 stays plain because 500m
// is longer. Values as tiny as 1e-16 read as zero instead of showing an exponent.
TEST(Formatter, AutoTakesTheShorterAndTiesGoToEngineering) {
  EXPECT_EQ(Formatter::formatAuto(1e-16), "0");
  EXPECT_EQ(Formatter::formatAuto(-1e-16), "0");
  EXPECT_EQ(Formatter::formatAuto(1500), "1.5K");
  EXPECT_EQ(Formatter::formatAuto(0.5), "0.5");
  EXPECT_EQ(Formatter::formatAuto(100), "100");
  EXPECT_EQ(Formatter::formatAuto(2e6), "2M");
  EXPECT_EQ(Formatter::formatAuto(std::numeric_limits<double>::infinity()), "inf");
}

// Case matters for m and M (10m is 0.01, 4M is 4e6) but not for k and K. Blanks around the text
// are skipped, blanks inside are not.
TEST(Formatter, ParseReadsSuffixesAndRefusesNonNumbers) {
  EXPECT_DOUBLE_EQ(*Formatter::parse(" 2.5k "), 2500);
  EXPECT_DOUBLE_EQ(*Formatter::parse("10m"), 0.01);
  EXPECT_DOUBLE_EQ(*Formatter::parse("3"), 3);
  EXPECT_DOUBLE_EQ(*Formatter::parse("1.25K"), 1250);
  EXPECT_DOUBLE_EQ(*Formatter::parse("62.5m"), 0.0625);
  EXPECT_DOUBLE_EQ(*Formatter::parse("2G"), 2e9);
  EXPECT_DOUBLE_EQ(*Formatter::parse("5u"), 5e-6);
  EXPECT_DOUBLE_EQ(*Formatter::parse("7n"), 7e-9);
  EXPECT_DOUBLE_EQ(*Formatter::parse("4M"), 4e6);
  // The last three have a finite number before the suffix but overflow once scaled: 2e302M would
  // be 2e308, past the largest double of about 1.8e308.
  for (const char* bad :
       {"abc", "", "   ", "k", "nan", "inf", "-inf", "1.5x", "infK", "1 k", "1e308G", "-1e308G", "2e302M"}) {
    EXPECT_FALSE(Formatter::parse(bad).has_value()) << bad;
  }
}

TEST(Formatter, EngineeringTextsParseBack) {
  // The tolerance is relative because the text keeps only about six digits.
  for (double x : {1500.0, 0.002, 2.5e9, 4.7e-6, 3e-9, 31.5, 1250.0}) {
    EXPECT_NEAR(*Formatter::parse(Formatter::formatEnginer(x)), x, x * 1e-6);
  }
}

// Fractions of a second are cut, not rounded (3900ms counts as 3), and hours run on past 24
// instead of turning into days. The date has no leading zeros and leaves out the time of day.
TEST(Formatter, TimeDifferenceAndDate) {
  EXPECT_EQ(Formatter::formatTimeDifference(1h + 2min + 3900ms), "01:02:03");
  EXPECT_EQ(Formatter::formatTimeDifference(26h), "26:00:00");
  EXPECT_EQ(Formatter::formatTimeDifference(0s), "00:00:00");
  EXPECT_EQ(Formatter::formatDate(LocalDateTime{2026, 1, 5, 7, 8, 9}), "2026-1-5");
}

// The language is an argument of each lookup, so both can be checked side by side without
// switching anything global.
TEST(Formatter, LocalizedNames) {
  AppLocalizationsEn en;
  AppLocalizationsZh zh;
  EXPECT_EQ(Formatter::getUnitTypeName(zh, "acceleration"), "加速度");
  EXPECT_EQ(Formatter::getUnitTypeName(en, "voltage"), "Voltage");
  EXPECT_EQ(Formatter::getUnitTypeName(en, "temperature"), "");
  EXPECT_EQ(Formatter::getAnalysisValueName(en, AnalysisValueType::SoundLevel), "Overall Level");
  EXPECT_EQ(Formatter::getAnalysisValueName(zh, AnalysisValueType::MainAmplitude), "频谱峰值");
  EXPECT_EQ(Formatter::getFFTCalculusName(en, CalculusType::doubleDiff), "Double Differential");
  EXPECT_EQ(Formatter::getFFTCalculusName(zh, CalculusType::doubleintegral), "二次积分");
  EXPECT_EQ(Formatter::getTransducerMeasureTypeName(zh, TransducerMeasureType::force), "力");
  EXPECT_EQ(Formatter::getFFTAverageModeName(zh, AverageMode::PeakHold), "峰值保持");
  EXPECT_EQ(Formatter::getFFTWindowName(en, WindowType::blackmanHassis), "BlackmanHassis");
  EXPECT_EQ(Formatter::getFFTWindowName(zh, WindowType::flatTop), "平顶窗");
  EXPECT_EQ(Formatter::getSpectrumUnitName(en, SpectrumUnit::rmssd), "RMSSD");
  EXPECT_EQ(Formatter::getSpectrumUnitName(zh, SpectrumUnit::power), "均方值");
  EXPECT_EQ(Formatter::getRecordStartConditionName(en, RecordStartConditionType::startAfterSeconds), "Delay");
  EXPECT_EQ(Formatter::getRecordStopConditionName(en, RecordStopConditionType::fixedLength), "Fix Length");
  EXPECT_EQ(Formatter::getRecordStopConditionName(zh, RecordStopConditionType::fixedLength), "固定长度");
}

}  // namespace
}  // namespace quorvane
