/*
 * Checks the three band lists the manager hands out by kind: kind 0 has one band per octave, kind
 * 1 three and kind 2 six. Nominal centres are compared with tabulated values, exact centres with
 * powers of two around 1000 Hz, and band edges with the rule that neighbours meet. NearestBand
 * works on the nominal centres, so its results are tied to those tables and not to the exact ones.
 * The closing tests exercise the numeric helpers on plain numbers, without a list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "native/dsp/octave_numerics.h"
#include "native/dsp/qel_octave_freq_list.h"
#include "native/dsp/qel_octave_freq_manager.h"

namespace brelix {
namespace {

const QelOctaveFreqList& FreqList(int32_t kind) { return *OctaveFreqManagerInstance().List(kind); }

TEST(OctaveFreqManagerTest, ListsByKindAndNoneForUnknownKinds) {
  const QelOctaveFreqManager& manager = OctaveFreqManagerInstance();
  const int32_t counts[] = {15, 56, 90};
  for (int32_t kind = 0; kind < 3; ++kind) {
    ASSERT_NE(manager.List(kind), nullptr);
    EXPECT_EQ(manager.List(kind)->BandCount(), counts[kind]);
    EXPECT_EQ(manager.List(kind)->ListKind(), kind);
  }
  EXPECT_EQ(manager.List(3), nullptr);
  EXPECT_EQ(manager.List(-1), nullptr);
}

TEST(OctaveFreqManagerTest, SameListForEveryCallAndThread) {
  std::vector<const QelOctaveFreqList*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element and all are joined before the vector is read, so no
    // lock is needed.
    threads.emplace_back([&seen, i] { seen[i] = OctaveFreqManagerInstance().List(1); });
  }
  for (std::thread& t : threads) t.join();
  for (const QelOctaveFreqList* list : seen) EXPECT_EQ(list, OctaveFreqManagerInstance().List(1));
}

TEST(OctaveFreqListTest, NominalTablesAreAscendingAndMarkTheirDecades) {
  for (int32_t kind = 0; kind < 3; ++kind) {
    const QelOctaveFreqList& list = FreqList(kind);
    for (int32_t b = 1; b < list.BandCount(); ++b) EXPECT_LT(list.NominalCentre(b - 1), list.NominalCentre(b));
  }
  EXPECT_FLOAT_EQ(FreqList(0).NominalCentre(0), 1.0f);
  EXPECT_FLOAT_EQ(FreqList(0).NominalCentre(5), 31.5f);
  EXPECT_FLOAT_EQ(FreqList(0).NominalCentre(10), 1000.0f);
  EXPECT_FLOAT_EQ(FreqList(0).NominalCentre(14), 16000.0f);
  EXPECT_FLOAT_EQ(FreqList(1).NominalCentre(0), 0.0625f);
  EXPECT_FLOAT_EQ(FreqList(1).NominalCentre(42), 1000.0f);
  EXPECT_FLOAT_EQ(FreqList(1).NominalCentre(55), 20000.0f);
}

// The expected table is 3 leading values, 4 decades of 20 and 7 closing values, 90 in all. Band 63
// = 3 + 3 * 20 is therefore the first of the decade scaled by 1000, 1059 Hz.
TEST(OctaveFreqListTest, SixthOctaveNominalCentresFollowTheDecadePattern) {
  std::vector<float> expected = {0.7499f, 0.8414f, 0.9441f};
  const float decade[] = {1.059f, 1.189f, 1.334f, 1.496f, 1.679f, 1.884f, 2.113f, 2.371f, 2.661f, 2.985f,
                          3.35f,  3.758f, 4.217f, 4.732f, 5.309f, 5.957f, 6.683f, 7.499f, 8.414f, 9.441f};
  for (float scale : {1.0f, 10.0f, 100.0f, 1000.0f}) {
    for (float d : decade) expected.push_back(d * scale);
  }
  for (float f : {10590.0f, 11890.0f, 13340.0f, 14960.0f, 16790.0f, 18840.0f, 21130.0f}) expected.push_back(f);
  const QelOctaveFreqList& list = FreqList(2);
  ASSERT_EQ(static_cast<int32_t>(expected.size()), list.BandCount());
  for (int32_t b = 0; b < list.BandCount(); ++b) {
    // The tolerance is relative because the centres span more than four decades.
    EXPECT_NEAR(list.NominalCentre(b), expected[b], expected[b] * 1e-6) << "band " << b;
  }
  EXPECT_FLOAT_EQ(list.NominalCentre(63), 1059.0f);
}

TEST(OctaveFreqListTest, ExactCentresAreBaseTwoAroundOneKilohertz) {
  struct Case {
    int32_t kind;
    int32_t reference;  // the band centred on 1 kHz
    double bandsPerOctave;
  };
  for (const Case& c : {Case{0, 10, 1.0}, Case{1, 42, 3.0}}) {
    const QelOctaveFreqList& list = FreqList(c.kind);
    for (int32_t b = 0; b < list.BandCount(); ++b) {
      // For kind 1, band 45 is three bands above the reference: 1000 * 2^(3 / 3) = 2000 Hz.
      const double expected = 1000.0 * std::pow(2.0, (b - c.reference) / c.bandsPerOctave);
      EXPECT_NEAR(list.ExactCentre(b), expected, expected * 1e-6) << "kind " << c.kind << " band " << b;
    }
  }
  for (int32_t b = 0; b < 90; ++b) {
    // No sixth-octave band is centred on 1 kHz; it is the edge between bands 62 and 63. Their
    // exponents are -1/12 and 1/12, which gives 943.9 and 1059.5 Hz.
    const double expected = 1000.0 * std::pow(2.0, (2.0 * b - 125.0) / 12.0);
    EXPECT_NEAR(FreqList(2).ExactCentre(b), expected, expected * 1e-6) << "band " << b;
  }
  EXPECT_NEAR(FreqList(1).ExactCentre(0), 0.06104, 1e-5);
  EXPECT_NEAR(FreqList(0).ExactCentre(0), 0.9766, 1e-4);
}

TEST(OctaveFreqListTest, BandEdgesTileTheAxisAroundTheExactCentre) {
  float lower = 0;
  float upper = 0;
  FreqList(1).BandEdges(42, &lower, &upper);
  EXPECT_NEAR(lower, 890.9, 0.05);
  EXPECT_NEAR(upper, 1122.5, 0.05);
  FreqList(0).BandEdges(10, &lower, &upper);
  EXPECT_NEAR(lower, 707.1, 0.05);
  EXPECT_NEAR(upper, 1414.2, 0.05);

  // The ratio of upper to lower edge: one octave, a third and a sixth of one.
  const double widths[] = {2.0, std::pow(2.0, 1.0 / 3.0), std::pow(2.0, 1.0 / 6.0)};
  for (int32_t kind = 0; kind < 3; ++kind) {
    const QelOctaveFreqList& list = FreqList(kind);
    float previousUpper = 0;
    for (int32_t b = 0; b < list.BandCount(); ++b) {
      list.BandEdges(b, &lower, &upper);
      const double centre = list.ExactCentre(b);
      // The centre is the geometric mean of the edges. Widening one factor to double keeps the
      // product from being rounded to float.
      EXPECT_NEAR(std::sqrt(double(lower) * upper), centre, centre * 1e-6) << "kind " << kind << " band " << b;
      EXPECT_NEAR(double(upper) / lower, widths[kind], 1e-6) << "kind " << kind << " band " << b;
      if (b > 0) {
        // Adjacent bands share an edge, so there is neither a gap nor an overlap; the first band
        // has no neighbour below.
        EXPECT_NEAR(lower, previousUpper, previousUpper * 1e-6) << "kind " << kind << " band " << b;
      }
      previousUpper = upper;
    }
  }
}

// Distance is measured in Hz, not in octaves: between 500 and 1000 the switch is at 750, not at
// the band edge of 707.1. Without exact, a frequency outside the list goes to its first or last
// band; with exact, a frequency that is no nominal centre gives -1.
TEST(OctaveFreqListTest, NearestBand) {
  struct Case {
    int32_t kind;
    float f;
    bool exact;
    int32_t band;
  };
  const Case cases[] = {
      {1, 1000.0f, false, 42}, {1, 0.01f, false, 0},   {1, 30000.0f, false, 55}, {0, 750.0f, false, 10},
      {0, 749.9f, false, 9},   {0, 1000.0f, true, 10}, {0, 1001.0f, true, -1},   {1, 31.5f, true, 27},
      {1, 31.6f, true, -1},    {2, 1059.0f, true, 63}, {2, 1060.0f, false, 63},  {2, 0.0f, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FreqList(c.kind).NearestBand(c.f, c.exact), c.band) << "kind " << c.kind << " f " << c.f;
  }
  // Every nominal centre finds its own band, exactly.
  for (int32_t kind = 0; kind < 3; ++kind) {
    const QelOctaveFreqList& list = FreqList(kind);
    for (int32_t b = 0; b < list.BandCount(); ++b) EXPECT_EQ(list.NearestBand(list.NominalCentre(b), true), b);
  }
  // Octave midpoints are exact in float: each one is a tie and goes to the upper band.
  const QelOctaveFreqList& octaves = FreqList(0);
  for (int32_t b = 1; b < octaves.BandCount(); ++b) {
    const float mid = (octaves.NominalCentre(b - 1) + octaves.NominalCentre(b)) / 2.0f;
    EXPECT_EQ(octaves.NearestBand(mid, false), b) << "midpoint " << mid;
  }
}

// Brute force over small integer tables, where every distance is exact: nearest value, ties upward.
TEST(OctaveNumericsTest, NearestIndexMatchesBruteForceIncludingTies) {
  for (int32_t count = 1; count <= 17; ++count) {
    std::vector<float> values;
    // The values are 0, 3, 8, 15 and so on, with odd gaps. Midpoints such as 1.5 and 5.5 thus fall
    // on the 0.5 grid of x, and every tie is hit.
    for (int32_t i = 0; i < count; ++i) values.push_back(static_cast<float>(i * i + 2 * i));  // uneven gaps
    for (float x = -3.0f; x <= values.back() + 3.0f; x += 0.5f) {
      int32_t best = 0;
      for (int32_t i = 1; i < count; ++i) {
        // With <= the later index wins an equal distance, which is the upward tie rule.
        if (std::fabs(values[i] - x) <= std::fabs(values[best] - x)) best = i;
      }
      EXPECT_EQ(NearestIndex(values.data(), count, x), best) << "count " << count << " x " << x;
    }
  }
}

TEST(OctaveNumericsTest, RoundSignificant) {
  struct Case {
    float x;
    int32_t n;
    float expected;
  };
  // Zero or negative digit counts give 0, halves round away from zero (2.5 to 3, -2.5 to -3), and
  // a carry may add a digit (99.96 to 100.0). A value as small as 1e-13 counts as zero, whatever
  // the digits asked for.
  const Case cases[] = {
      {1059.254f, 4, 1059.0f}, {0.74989f, 4, 0.7499f},  {0.0f, 4, 0.0f},   {123.4f, 0, 0.0f},
      {123.4f, -2, 0.0f},      {-1234.5f, 2, -1200.0f}, {2.5f, 1, 3.0f},   {-2.5f, 1, -3.0f},
      {99.96f, 3, 100.0f},     {21134.9f, 4, 21130.0f}, {1e-13f, 3, 0.0f}, {0.0012345f, 3, 0.00123f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(RoundSignificant(c.x, c.n), c.expected) << c.x << " to " << c.n << " digits";
  }
  // More digits than a float holds leave the value as it is.
  EXPECT_FLOAT_EQ(RoundSignificant(1234.5677f, 12), 1234.5677f);
}

TEST(OctaveNumericsTest, RoundHalfAwayAndNearTests) {
  // Rounding halves to even would give 2 here.
  EXPECT_EQ(RoundHalfAway(2.5f), 3);
  EXPECT_EQ(RoundHalfAway(2.49f), 2);
  EXPECT_EQ(RoundHalfAway(-2.5f), -3);
  EXPECT_EQ(RoundHalfAway(-2.49f), -2);
  EXPECT_TRUE(NearlyEqual(1000.0f, 1000.0f));
  // Floats near 1000 are about 0.00006 apart, so this literal is two steps away, and that is
  // already too far to count as equal.
  EXPECT_FALSE(NearlyEqual(1000.0f, 1000.0001f));
  EXPECT_TRUE(NearlyZero(0.0f));
  EXPECT_FALSE(NearlyZero(1e-9f));
}

}  // namespace
}  // namespace brelix
