/*
 * Runs the cascade over test signals and checks its output and the history it keeps between
 * blocks. Most tests go through FilterInBlocks, which starts from a fresh state and carries it
 * from one block to the next, so different splits of one signal can be compared exactly.
 * References come from scipy, from a recursion written out by hand, and from the cascade itself
 * run with wide kernels switched off. Tolerances are used against outside references, while
 * comparisons of the cascade with itself demand equal values.
 */
#include "native/dsp/iir_filter_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "native/dsp/cpu_features.h"
#include "native/dsp/filter_bank.h"
#include "tests/native/dsp/iir_reference_runner.h"

namespace brelix {
namespace {

// A test signal both sides can compute: an impulse plus two tones.
std::vector<double> TestSignal(int n) {
  std::vector<double> x(static_cast<size_t>(n));
  // The script in FiltersLikeScipy builds the same signal, so the two formulas must change
  // together. The first sample is 1 + 0 + 0.5 = 1.5.
  for (int i = 0; i < n; ++i) x[i] = (i == 0 ? 1.0 : 0.0) + std::sin(0.37 * i) + 0.5 * std::cos(1.91 * i);
  return x;
}

// Filters x from silence in consecutive blocks of the given sizes and returns the whole output.
// The sizes must add up to x.size(): a larger sum would run past both vectors before the check at
// the end. A size of 0 is allowed and moves nothing forward.
std::vector<double> FilterInBlocks(const IirFilterDesc& desc, const std::vector<double>& x,
                                   const std::vector<int>& blocks) {
  IirFilterState state(desc);
  std::vector<double> y(x.size());
  size_t at = 0;
  for (int count : blocks) {
    RunIirCascade(desc, x.data() + at, count, state, y.data() + at);
    at += static_cast<size_t>(count);
  }
  EXPECT_EQ(at, x.size());
  return y;
}

TEST(IirFilterStateTest, StartsWithSilentHistory) {
  auto desc = FindFilter("lo-1/4");
  ASSERT_TRUE(desc);
  IirFilterState state(*desc);
  // One ring more than there are sections, enough for the input and the output of each section: 9
  // sections in lo-1/4 make 10 rings.
  ASSERT_EQ(state.Count(), desc->sections + 1);
  for (const auto& ring : state.buffers) {
    EXPECT_EQ(ring.Capacity(), 3);
    // A new ring already counts as full, with zeros in it, so reading back three elements is valid
    // before the first push.
    EXPECT_TRUE(ring.Full());
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ring.Back(j), 0.0);
  }
}

TEST(IirFilterStateTest, RingOverwritesTheOldestElement) {
  RixCycleBuffer<double> ring(3);
  for (double v : {1.0, 2.0, 3.0, 4.0}) ring.Push(v);
  // Back counts from the newest element: after four pushes into three places, Back(0) is 4 and the
  // 1 is gone.
  EXPECT_EQ(ring.Back(0), 4.0);
  EXPECT_EQ(ring.Back(1), 3.0);
  EXPECT_EQ(ring.Back(2), 2.0);
  EXPECT_TRUE(ring.Full());
}

// The cascade against scipy's sosfilt of our own coefficients and of scipy's Butterworth design.
TEST(IirFilterStateTest, FiltersLikeScipy) {
  const char* names[] = {"lo-1/2", "lo-1/4", "lo-1/96", "HI-5.3/48000", "HI-50/500"};
  constexpr int kLength = 3000;
  std::ostringstream script;
  script.precision(17);
  script << "import numpy as np\nfrom scipy import signal\n"
         << "i = np.arange(" << kLength << ")\n"
         << "x = np.sin(0.37*i) + 0.5*np.cos(1.91*i)\nx[0] += 1.0\nout = []\n";
  for (const char* name : names) {
    auto desc = FindFilter(name);
    ASSERT_TRUE(desc);
    script << "sos = np.array([";
    for (int s = 0; s < desc->sections; ++s) {
      script << "[";
      // A scipy section row is b0, b1, b2, a0, a1, a2. The scaled numerators go in, so the section
      // gains need no separate step in the script.
      for (int k = 0; k < 3; ++k) script << desc->scaledNumerators[3 * s + k] << ",";
      for (int k = 0; k < 3; ++k) script << desc->denominators[3 * s + k] << ",";
      script << "],";
    }
    script << "])\nout.extend(signal.sosfilt(sos, x))\n";
  }
  script << "print(' '.join(repr(float(v)) for v in out))\n";
  std::string error;
  auto reference = iir_testing::RunPythonNumbers(script.str(), &error);
  ASSERT_TRUE(reference) << error;
  ASSERT_EQ(reference->size(), std::size(names) * kLength);

  const std::vector<double> x = TestSignal(kLength);
  for (size_t f = 0; f < std::size(names); ++f) {
    SCOPED_TRACE(names[f]);
    auto desc = FindFilter(names[f]);
    const std::vector<double> y = FilterInBlocks(*desc, x, {kLength});
    double worst = 0.0;
    // The script appends the outputs filter after filter, so sample i of filter f sits at f * 3000
    // + i.
    for (int i = 0; i < kLength; ++i) worst = std::max(worst, std::abs(y[i] - (*reference)[f * kLength + i]));
    EXPECT_LT(worst, 1e-9);
  }
}

TEST(IirFilterStateTest, SameSamplesHoweverTheBlockIsSplit) {
  const std::vector<double> x = TestSignal(600);
  // The splits include blocks shorter than the three-element history, empty blocks at the start
  // and in between, and a single sample before or after a long run.
  const std::vector<std::vector<int>> splits = {
      {300, 300}, {1, 599}, {599, 1}, {2, 2, 596}, {0, 7, 0, 293, 300}, {1, 1, 1, 1, 1, 595}, {3, 597}};
  for (const char* name : {"lo-1/3", "lo-1/21", "HI-10/48000"}) {
    auto desc = FindFilter(name);
    ASSERT_TRUE(desc);
    const std::vector<double> whole = FilterInBlocks(*desc, x, {600});
    for (const auto& split : splits) {
      // Exact equality, not a tolerance: a block boundary may not alter even the rounding of a
      // sample.
      EXPECT_EQ(FilterInBlocks(*desc, x, split), whole) << name << " first block " << split[0];
    }
    std::vector<int> singles(600, 1);
    EXPECT_EQ(FilterInBlocks(*desc, x, singles), whole) << name << " one sample at a time";
  }
}

TEST(IirFilterStateTest, FiltersInPlace) {
  auto desc = FindFilter("lo-1/6");
  ASSERT_TRUE(desc);
  const std::vector<double> x = TestSignal(500);
  const std::vector<double> expected = FilterInBlocks(*desc, x, {200, 300});
  std::vector<double> y = x;
  IirFilterState state(*desc);
  RunIirCascade(*desc, y.data(), 200, state, y.data());
  // By now y[198] and y[199] hold outputs, so the second block can get its earlier inputs only
  // from the state, not from the buffer in front of it.
  RunIirCascade(*desc, y.data() + 200, 300, state, y.data() + 200);
  EXPECT_EQ(y, expected);
}

TEST(IirFilterStateTest, DcAndNyquistBehaviour) {
  constexpr int kLength = 96000;  // two seconds at 48 kHz: the 10 Hz transient has died out
  std::vector<double> constant(kLength, 1.0);
  std::vector<double> alternating(kLength);
  // Alternating signs are a tone at half the sample rate, the highest frequency the samples can
  // hold.
  for (int i = 0; i < kLength; ++i) alternating[i] = i % 2 == 0 ? 1.0 : -1.0;

  auto lowPass = FindFilter("lo-1/2");
  auto highPass = FindFilter("HI-10/48000");
  ASSERT_TRUE(lowPass && highPass);
  EXPECT_NEAR(FilterInBlocks(*lowPass, constant, {kLength}).back(), 1.0, 1e-12);
  EXPECT_NEAR(FilterInBlocks(*highPass, constant, {kLength}).back(), 0.0, 1e-9);
  const std::vector<double> y = FilterInBlocks(*highPass, alternating, {kLength});
  // The magnitude is compared because the sign depends on the filter's phase. Two neighbouring
  // samples are checked so that both halves of the alternation count.
  EXPECT_NEAR(std::abs(y[kLength - 1]), 1.0, 1e-9);
  EXPECT_NEAR(std::abs(y[kLength - 2]), 1.0, 1e-9);
}

// A description of first-order sections takes the general path; it must follow the same recursion.
TEST(IirFilterStateTest, FirstOrderSectionsFollowTheRecursion) {
  IirFilterDesc desc;
  desc.name = "first-order";
  desc.sections = 2;
  // Four coefficients over two sections make rows of two. The scaled numerators further down are
  // these rows times their gains: 0.25 * {1, 1} and 0.5 * {1, -1}.
  desc.numerators = {1.0, 1.0, 1.0, -1.0};
  desc.denominators = {2.0, -1.0, 1.0, 0.5};
  desc.sectionGains = {0.25, 0.5};
  desc.numeratorCount = 4;
  desc.denominatorCount = 4;
  desc.scaledNumerators = {0.25, 0.25, 0.5, -0.5};
  const std::vector<double> x = TestSignal(64);

  std::vector<double> expected(x.size());
  // y1 serves twice: as the previous output of the first section and as the previous input of the
  // second.
  double x1 = 0.0, y1 = 0.0, z1 = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    // The first denominator row leads with 2, hence the division. The first sample 1.5 gives y =
    // 0.375 / 2 = 0.1875 and z = 0.5 * 0.1875 = 0.09375.
    const double y = (0.25 * x[i] + 0.25 * x1 - (-1.0) * y1) / 2.0;
    const double z = (0.5 * y - 0.5 * y1 - 0.5 * z1) / 1.0;
    // The history moves on only after z is computed, since z still needs the old y1.
    x1 = x[i];
    y1 = y;
    z1 = z;
    expected[i] = z;
  }
  const std::vector<double> whole = FilterInBlocks(desc, x, {64});
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(whole[i], expected[i], 1e-14) << i;
  EXPECT_EQ(FilterInBlocks(desc, x, {1, 1, 30, 1, 31}), whole);
}

// Second-order sections taken from a bank filter, repeated to `sections` and with every row scaled by
// `leading`, so the cascade divides by a leading coefficient other than 1 where leading != 1.
IirFilterDesc RepeatedSections(const IirFilterDesc& from, int sections, double leading) {
  IirFilterDesc desc;
  desc.name = "repeated";
  desc.sections = sections;
  desc.numeratorCount = desc.denominatorCount = 3 * sections;
  for (int s = 0; s < sections; ++s) {
    // Wraps around the source: with the 9 sections of lo-1/4, sections 9 to 11 of a 12-section
    // cascade repeat 0 to 2.
    const int r = s % from.sections;
    for (int k = 0; k < 3; ++k) {
      // Numerators and denominators get the same factor, so the ratio of each section stays what
      // it was, apart from rounding. The gain is left unscaled, which keeps scaled numerator =
      // numerator * gain true.
      desc.scaledNumerators.push_back(leading * from.scaledNumerators[3 * r + k]);
      desc.numerators.push_back(leading * from.numerators[3 * r + k]);
      desc.denominators.push_back(leading * from.denominators[3 * r + k]);
    }
    desc.sectionGains.push_back(from.sectionGains[r]);
  }
  return desc;
}

// The wide build runs the sections skewed, side by side; it must give the sample loop's floats
// bit for bit, in every block split (blocks not longer than the cascade go the sample loop's way),
// and leave the same history for the next block.
TEST(IirFilterStateTest, WideBuildGivesTheFloatsOfTheSampleLoop) {
  const auto lowPass = FindFilter("lo-1/4");
  ASSERT_TRUE(lowPass);
  struct Case {
    const char* label;
    IirFilterDesc desc;
  };
  std::vector<Case> cases = {{"lo-1/4", *lowPass},
                             {"lo-1/6", *FindFilter("lo-1/6")},
                             {"lo-1/96", *FindFilter("lo-1/96")},
                             {"HI-10/48000", *FindFilter("HI-10/48000")},
                             {"5 sections, leading 2", RepeatedSections(*lowPass, 5, 2.0)},
                             {"12 sections", RepeatedSections(*lowPass, 12, 1.0)},
                             {"12 sections, leading 0.75", RepeatedSections(*lowPass, 12, 0.75)},
                             {"13 sections", RepeatedSections(*lowPass, 13, 1.0)}};
  std::vector<double> plain = TestSignal(900);
  std::vector<double> extreme = plain;
  // The huge and tiny values come before the infinity and the NaN, because feedback carries a NaN
  // into the samples after it and would hide differences there.
  extreme[100] = 1e300;
  extreme[101] = -1e300;
  extreme[300] = std::numeric_limits<double>::denorm_min();
  extreme[600] = std::numeric_limits<double>::infinity();
  extreme[800] = std::numeric_limits<double>::quiet_NaN();
  // Blocks of 9 and 10 lie on either side of the limit for a 9-section cascade, and 13 and 14 do
  // the same for 13 sections.
  const std::vector<std::vector<int>> splits = {{900}, {9, 10, 881}, {1, 2, 3, 894}, {13, 14, 873}, {450, 450}};
  // The same float bit for bit, except that any NaN matches any NaN: which operand's NaN a sum
  // passes on, and with which sign, depends on how the compiler orders the operands.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
  for (const Case& c : cases) {
    for (const std::vector<double>* x : {&plain, &extreme}) {
      for (const auto& split : splits) {
        SCOPED_TRACE(::testing::Message() << c.label << (x == &extreme ? ", extreme values" : "") << ", first block "
                                          << split[0] << " of " << split.size());
        SetWideKernelsAllowed(false);
        IirFilterState portableState(c.desc);
        std::vector<double> portable(x->size());
        SetWideKernelsAllowed(true);
        IirFilterState wideState(c.desc);
        std::vector<double> wide(x->size());
        size_t at = 0;
        for (int count : split) {
          // The switch is shared by both runs, so it is set again before each call. Each run has
          // its own state, and going block by block makes each pick up the history its own kernel
          // left.
          SetWideKernelsAllowed(false);
          RunIirCascade(c.desc, x->data() + at, count, portableState, portable.data() + at);
          SetWideKernelsAllowed(true);
          RunIirCascade(c.desc, x->data() + at, count, wideState, wide.data() + at);
          at += static_cast<size_t>(count);
        }
        const auto differ = std::mismatch(wide.begin(), wide.end(), portable.begin(), same);
        // The message is evaluated only on failure, so the end iterators are not dereferenced when
        // all samples agree.
        ASSERT_TRUE(differ.first == wide.end())
            << "sample " << differ.first - wide.begin() << ": " << *differ.first << " against " << *differ.second;
        // Equal outputs alone would not show a wrong history left by the last block, so the three
        // elements of each ring are compared too.
        for (int s = 0; s < wideState.Count(); ++s) {
          for (int j = 0; j < 3; ++j) {
            EXPECT_TRUE(same(wideState.buffers[s].Back(j), portableState.buffers[s].Back(j)))
                << "ring " << s << " back " << j;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace brelix
