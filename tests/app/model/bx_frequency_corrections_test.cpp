/*
 * Pins the numbers that BXFrequencyCorrections gives for a sample rate: its sensitivity factor,
 * the lower rates it can be analysed at, and the span that maps to and from it. The calls are
 * static, so no test builds an object. Value-parameterized suites carry the tables, one struct per
 * case, and plain tests check what ties the tables together. The seven default rates are the
 * common key: the factor table has an entry for each, and the span list follows their order.
 */
#include "app/model/bx_frequency_corrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using Rates = std::vector<int64_t>;

TEST(BXFrequencyCorrections, DefaultRatesInOrderWithAFactorEach) {
  EXPECT_EQ(BXFrequencyCorrections::defaultSampleFrequencys(), (Rates{48000, 44100, 32000, 22050, 16000, 11025, 8000}));
  const auto& factors = BXFrequencyCorrections::defaultSensitivityCorrections();
  EXPECT_EQ(factors.size(), 7u);
  for (int64_t rate : BXFrequencyCorrections::defaultSampleFrequencys()) EXPECT_EQ(factors.count(rate), 1u) << rate;
}

struct Correction {
  int64_t rate;
  double factor;
};

class FrequencyCorrection : public ::testing::TestWithParam<Correction> {};

// EXPECT_DOUBLE_EQ allows 4 units in the last place, enough for the rounding in the fitted line
// but far too tight to confuse it with a table entry. The rate goes into the message because gtest
// prints a plain struct as raw bytes.
TEST_P(FrequencyCorrection, TableEntryOrFittedLine) {
  EXPECT_DOUBLE_EQ(BXFrequencyCorrections::frequencyCorrection(GetParam().rate), GetParam().factor) << GetParam().rate;
}

// The line worked through for 24000: 24000 * 7.9915858e-7 = 0.01917980592, and 1.03853340739 less
// that is 1.01935360147. Rate 0 leaves the constant alone, and 96000 shows that the line also runs
// on above the highest table rate.
INSTANTIATE_TEST_SUITE_P(Rates, FrequencyCorrection,
                         ::testing::Values(Correction{48000, 1.0}, Correction{44100, 1.00329051},
                                           Correction{32000, 1.01296033}, Correction{22050, 1.02091196},
                                           Correction{16000, 1.02574687}, Correction{11025, 1.02972268},
                                           Correction{8000, 1.03214014},
                                           // Off the table: 1.03853340739 - rate * 7.9915858e-7, worked out by hand.
                                           Correction{96000, 0.96181418371}, Correction{0, 1.03853340739},
                                           Correction{24000, 1.01935360147}));

TEST(BXFrequencyCorrections, FortyEightKilohertzIsExactlyOne) {
  // The line would give about 1.000174 at 48000, so an exact 1.0 proves that the table is
  // consulted first. EXPECT_EQ is deliberate here: no tolerance at all.
  EXPECT_EQ(BXFrequencyCorrections::frequencyCorrection(48000), 1.0);
  // 44100 reads the table, not the line (which gives about 1.003290).
  EXPECT_EQ(BXFrequencyCorrections::frequencyCorrection(44100), 1.00329051);
}

struct Row {
  int64_t rate;
  Rates analysisRates;
};

class AnalysisRates : public ::testing::TestWithParam<Row> {};

// Ties three calls to one row: each rate the row lists must be reported as available and must come
// back unchanged as the proper rate. The row includes the sample rate itself, so asking for no
// reduction works too.
TEST_P(AnalysisRates, RowStartsWithTheRateItself) {
  const Row& row = GetParam();
  EXPECT_EQ(BXFrequencyCorrections::getFFTFrequencyForSampleFrequency(row.rate), row.analysisRates);
  for (int64_t reachable : row.analysisRates) {
    EXPECT_TRUE(BXFrequencyCorrections::isFrequencyResampleAvailable(row.rate, reachable)) << reachable;
    EXPECT_EQ(BXFrequencyCorrections::getProperFFTFrequency(row.rate, reachable), reachable);
  }
}

// 7350 is a third of 22050 but not a whole fraction of 11025 (11025 / 7350 = 1.5), hence its
// absence from that row. A braced {9600} makes a vector with the single element 9600, not 9600
// zeros.
INSTANTIATE_TEST_SUITE_P(Table, AnalysisRates,
                         ::testing::Values(Row{48000, {48000, 24000, 12000, 6000, 3000, 1500, 750}},
                                           Row{44100, {44100, 22050, 11025, 7350, 3675, 1575, 525}},
                                           Row{32000, {32000, 16000, 8000, 4000, 2000, 1000, 500}},
                                           Row{22050, {22050, 11025, 7350, 3675, 1575, 525}},
                                           Row{16000, {16000, 8000, 4000, 2000, 1000, 500}},
                                           Row{11025, {11025, 3675, 1575, 525}},  // no 7350
                                           Row{8000, {8000, 4000, 2000, 1000, 500}},
                                           // Off the table: the rate alone.
                                           Row{9600, {9600}}, Row{96000, {96000}}, Row{0, {0}}));

struct Reach {
  int64_t rate;
  int64_t wanted;
  bool available;
  int64_t proper;
};

class Reachable : public ::testing::TestWithParam<Reach> {};

// A wanted rate missing from the row is answered with the sample rate, not with the nearest lower
// one: 12000 wanted from 44100 gives 44100, although 11025 is in that row.
TEST_P(Reachable, UnreachableFallsBackToTheSampleRate) {
  const Reach& c = GetParam();
  EXPECT_EQ(BXFrequencyCorrections::isFrequencyResampleAvailable(c.rate, c.wanted), c.available);
  EXPECT_EQ(BXFrequencyCorrections::getProperFFTFrequency(c.rate, c.wanted), c.proper);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reachable,
                         ::testing::Values(Reach{48000, 12000, true, 12000}, Reach{44100, 12000, false, 44100},
                                           Reach{11025, 7350, false, 11025}, Reach{22050, 7350, true, 7350},
                                           Reach{9600, 9600, true, 9600}, Reach{9600, 4800, false, 9600},
                                           Reach{48000, 96000, false, 48000}, Reach{8000, 750, false, 8000}));

TEST(BXFrequencyCorrections, IntegrationRatesAreTheRowsOfTheThreeHighestRates) {
  // The rows of the four lower default rates add nothing new, being contained in those of 44100
  // and 32000, so these 21 values cover the whole table.
  const Rates available{48000, 24000, 12000, 6000,  3000,  1500, 750,  44100, 22050, 11025, 7350,
                        3675,  1575,  525,   32000, 16000, 8000, 4000, 2000,  1000,  500};
  for (int64_t rate : available) EXPECT_TRUE(BXFrequencyCorrections::isCalculusHighPassAvailable(rate)) << rate;
  // 9600 can be analysed at its own rate, yet it is refused here because it stands in no table
  // row. 48001 shows that the match is exact.
  for (int64_t rate : {96000, 9600, 0, -48000, 250, 48001})
    EXPECT_FALSE(BXFrequencyCorrections::isCalculusHighPassAvailable(rate)) << rate;
}

TEST(BXFrequencyCorrections, SpansAreTheDefaultRatesOverTwoPointFiveSix) {
  const std::vector<double> spans{18750, 17226.5625, 12500, 8613.28125, 6250, 4306.640625, 3125};
  const auto got = BXFrequencyCorrections::getSampleSpansAvailable();
  // Stops the test on a short list, since the loop indexes got by the length of spans.
  ASSERT_EQ(got.size(), spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i], spans[i]) << i;
    // And back to the rate it came from.
    EXPECT_EQ(BXFrequencyCorrections::getSampleFrequencyBySpan(got[i]),
              BXFrequencyCorrections::defaultSampleFrequencys()[i]);
  }
}

struct Span {
  double span;
  int64_t rate;
};

class SampleFrequencyBySpan : public ::testing::TestWithParam<Span> {};

TEST_P(SampleFrequencyBySpan, RoundsHalfAwayFromZero) {
  EXPECT_EQ(BXFrequencyCorrections::getSampleFrequencyBySpan(GetParam().span), GetParam().rate) << GetParam().span;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleFrequencyBySpan,
    ::testing::Values(Span{17226.5625, 44100}, Span{3125, 8000}, Span{0, 0},
                      // 0.5 / 2.56 and 1.5 / 2.56 are exact: halves go away from zero.
                      Span{0.1953125, 1}, Span{0.5859375, 2}, Span{-0.1953125, -1}, Span{0.19, 0},
                      // Not a number or beyond range: no undefined conversion.
                      Span{std::numeric_limits<double>::quiet_NaN(), 0},
                      Span{std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
                      Span{-std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::min()},
                      Span{1e300, std::numeric_limits<int64_t>::max()}));

}  // namespace
}  // namespace quorvane
