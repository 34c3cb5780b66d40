/*
 * Checks the windows that MakeWindow creates for codes 0 to 4 against closed forms, known sums and
 * scipy. A window object keeps one record per length, with the sums and, except for the
 * rectangular window, a float coefficient array. Coefficients() and Apply() return references to
 * such records, so several tests compare addresses as well as values. Sums() fills a record owned
 * by the caller and is held to tighter tolerances than the stored sums.
 */
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "native/dsp/qel_window.h"
#include "tests/native/dsp/python_reference.h"

namespace brelix {
namespace {

TEST(QelWindowTest, MakeWindowKnowsFiveCodes) {
  for (int32_t code = 0; code <= 4; ++code) {
    auto window = MakeWindow(code);
    ASSERT_NE(window, nullptr) << code;
    EXPECT_EQ(window->WindowTypeCode(), code);
  }
  EXPECT_EQ(MakeWindow(5), nullptr);
  EXPECT_EQ(MakeWindow(-1), nullptr);
  EXPECT_TRUE(MakeWindow(1)->SameKind(*MakeWindow(1)));
  EXPECT_FALSE(MakeWindow(1)->SameKind(*MakeWindow(2)));
}

TEST(QelWindowTest, SmallWindowsMatchTheirClosedForms) {
  struct Case {
    int32_t code;
    int32_t n;
    std::vector<double> coefficients;
  };
  // At the ends every cosine is 1 and the signs of the terms alternate; in the middle the cosines
  // themselves alternate and all terms add up.
  const double flatTopEdge = (1 - 1.93 + 1.29 - 0.388 + 0.0322) / 4.634;
  const double flatTopMiddle = (1 + 1.93 + 1.29 + 0.388 + 0.0322) / 4.634;
  const double bh0 = 0.35875 - 0.48829 + 0.14128 - 0.01168;
  const double bh1 = 0.35875 - 0.14128;  // cos(pi/2) = 0, cos(pi) = -1, cos(3 pi/2) = 0
  const double bh2 = 0.35875 + 0.48829 + 0.14128 + 0.01168;
  // Codes 1, 2 and 4 divide by n - 1, so their last value equals the first: for Hanning with n =
  // 4, 0.5 - 0.5 * cos(2 pi / 3) = 0.75. Code 3 divides by n, so its peak is at i = 2 and its last
  // value repeats the second one.
  const std::vector<Case> cases = {
      {1, 4, {0.0, 0.75, 0.75, 0.0}},
      {3, 4, {bh0, bh1, bh2, bh1}},
      {4, 5, {flatTopEdge, (1 - 1.29 + 0.0322) / 4.634, flatTopMiddle, (1 - 1.29 + 0.0322) / 4.634, flatTopEdge}},
      {2,
       3,
       {0.40243 - 0.49804 + 0.09831 - 0.00122, 0.40243 + 0.49804 + 0.09831 + 0.00122,
        0.40243 - 0.49804 + 0.09831 - 0.00122}},
  };
  for (const Case& c : cases) {
    auto window = MakeWindow(c.code);
    const WindowCoefficients& r = window->Coefficients(c.n);
    ASSERT_EQ(r.coefficients.size(), c.coefficients.size()) << c.code;
    for (int32_t i = 0; i < c.n; ++i) {
      EXPECT_NEAR(r.coefficients[i], c.coefficients[i], 1e-6) << "code " << c.code << " i " << i;
      EXPECT_NEAR(window->Coefficient(c.n, i), c.coefficients[i], 1e-6) << "code " << c.code << " i " << i;
    }
    // An index equal to the length is outside the window and gives 0.
    EXPECT_EQ(window->Coefficient(c.n, c.n), 0.0f);
  }
  EXPECT_NEAR(flatTopEdge, 0.000906, 1e-6);
  EXPECT_NEAR(flatTopMiddle, 1.00134, 1e-5);
  EXPECT_NEAR(bh0, 0.00006, 1e-9);
}

TEST(QelWindowTest, HanningFourPointSums) {
  // The coefficients are 0, 0.75, 0.75, 0. Their sum is 1.5 and that of their squares 2 * 0.5625 =
  // 1.125; the first half holds 0 and 0.75.
  auto window = MakeWindow(1);
  const WindowCoefficients& r = window->Coefficients(4);
  // The stored Hanning coefficients are evaluated in single precision.
  EXPECT_NEAR(r.sum, 1.5, 1e-6);
  EXPECT_NEAR(r.sumOfSquares, 1.125, 1e-6);
  EXPECT_NEAR(r.firstHalfSum, 0.75, 1e-6);
  EXPECT_NEAR(r.firstHalfSumOfSquares, 0.5625, 1e-6);
  WindowCoefficients direct;
  window->Sums(4, direct);
  EXPECT_NEAR(direct.sum, 1.5, 1e-12);
  EXPECT_NEAR(direct.sumOfSquares, 1.125, 1e-12);
  // Reuses the filled record on purpose: length 0 has to overwrite the earlier sums with zeros.
  window->Sums(0, direct);
  EXPECT_EQ(direct.sum, 0.0);
  EXPECT_EQ(direct.sumOfSquares, 0.0);
}

TEST(QelWindowTest, RectangularStoresNoArrayAndCopies) {
  auto window = MakeWindow(0);
  const WindowCoefficients& r = window->Coefficients(1024);
  // Code that reads the coefficients directly has to check hasArray() first; the sums are valid
  // either way.
  EXPECT_FALSE(r.hasArray());
  EXPECT_EQ(r.sum, 1024.0);
  EXPECT_EQ(r.sumOfSquares, 1024.0);
  EXPECT_EQ(r.firstHalfSum, 512.0);
  std::vector<float> in(1024), out(1024, 0.0f);
  for (int i = 0; i < 1024; ++i) in[i] = static_cast<float>(i) - 300.5f;
  EXPECT_EQ(&window->Apply(in.data(), 1024, out.data()), &r);
  EXPECT_EQ(out, in);
  EXPECT_EQ(window->Coefficient(1024, 1023), 1.0f);
  EXPECT_EQ(window->Coefficient(1024, 1024), 0.0f);
  // The offset 100 selects a position in the 1024-point window only. Input and output are both
  // counted from the pointers passed in, so out[500] receives in[0].
  window->ApplySegment(in.data(), 100, 10, 1024, out.data() + 500);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[500 + i], in[i]);
}

TEST(QelWindowTest, CoefficientsAreCachedPerLength) {
  auto window = MakeWindow(2);
  const WindowCoefficients* first = &window->Coefficients(1024);
  EXPECT_EQ(&window->Coefficients(1024), first);
  // Adding a second length must not move or replace the first record, since callers hold
  // references to it.
  const WindowCoefficients* second = &window->Coefficients(2048);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->n, 2048);
  EXPECT_EQ(&window->Coefficients(1024), first);
}

TEST(QelWindowTest, ConcurrentRequestsShareOneRecord) {
  auto window = MakeWindow(3);
  std::vector<const WindowCoefficients*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // All threads ask for a length not yet computed, so they compete to create the record, yet each
  // must get the same one.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = &window->Coefficients(4096); });
  for (auto& thread : threads) thread.join();
  for (const auto* record : seen) EXPECT_EQ(record, seen[0]);
}

TEST(QelWindowTest, ApplyMultipliesInPlaceAndSegmentsUseTheFullLength) {
  for (int32_t code = 1; code <= 4; ++code) {
    auto window = MakeWindow(code);
    std::vector<float> frame(1024, 2.0f);
    const WindowCoefficients& r = window->Apply(frame.data(), 1024, frame.data());
    ASSERT_TRUE(r.hasArray());
    // Exact comparison works because doubling a float loses no bits.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(frame[i], 2.0f * r.coefficients[i]) << code;

    std::vector<float> segmentIn(10), segmentOut(10);
    for (int i = 0; i < 10; ++i) segmentIn[i] = 1.0f + static_cast<float>(i);
    window->ApplySegment(segmentIn.data(), 100, 10, 1024, segmentOut.data());
    for (int i = 0; i < 10; ++i) {
      // Coefficients 100 to 109 of the 1024-point window are expected, not a window of 10 points,
      // so a frame can be processed piece by piece.
      EXPECT_NEAR(segmentOut[i], segmentIn[i] * r.coefficients[100 + i], 1e-6) << "code " << code << " i " << i;
    }
  }
}

TEST(QelWindowTest, LongWindowsMatchScipy) {
  if (!testing::ReferencePythonAvailable()) GTEST_SKIP() << "no scipy reference interpreter";
  // scipy's hann and blackmanharris are the same definitions; Kaiser-Bessel and flat-top here
  // are other cosine sums than scipy's kaiser and flattop, so general_cosine gives them.
  const char* script = R"(
import sys, numpy as np
from scipy.signal import windows as w
n = 1024
out = np.concatenate([
    w.hann(n, sym=True),
    w.general_cosine(n, [0.40243, 0.49804, 0.09831, 0.00122], sym=True),
    w.blackmanharris(n, sym=False),
    w.general_cosine(n, np.array([1, 1.93, 1.29, 0.388, 0.0322]) / 4.634, sym=True),
])
out.astype(np.float64).tofile(sys.argv[2])
)";
  // The script takes no input, so the input file is empty.
  const auto reference = testing::RunReferenceScript(script, {});
  ASSERT_TRUE(reference.has_value());
  ASSERT_EQ(reference->size(), 4u * 1024u);
  for (int32_t code = 1; code <= 4; ++code) {
    auto window = MakeWindow(code);
    const WindowCoefficients& r = window->Coefficients(1024);
    double sum = 0.0, squares = 0.0;
    for (int32_t i = 0; i < 1024; ++i) {
      // Code 0 has no block in the reference, so code 1 starts at index 0.
      const double want = (*reference)[(code - 1) * 1024 + i];
      // Hanning is evaluated in single precision, the others only stored as float.
      const double tolerance = code == 1 ? 1e-6 : 1e-7;
      ASSERT_NEAR(r.coefficients[i], want, tolerance) << "code " << code << " i " << i;
      sum += want;
      squares += want * want;
    }
    EXPECT_NEAR(r.sum, sum, 1e-4) << code;
    EXPECT_NEAR(r.sumOfSquares, squares, 1e-4) << code;
    WindowCoefficients direct;
    window->Sums(1024, direct);
    // This limit requires summing in double: a float coefficient near 1 can be off by 3e-8, far
    // more than 1e-9 once 1024 of them are added.
    EXPECT_NEAR(direct.sum, sum, 1e-9) << code;
    EXPECT_NEAR(direct.sumOfSquares, squares, 1e-9) << code;
  }
}

TEST(QelWindowTest, SymmetricWindowsEndWhereTheyStart) {
  // Code 3 is left out because it is periodic and has its own check below.
  for (int32_t code : {1, 2, 4}) {
    auto window = MakeWindow(code);
    const WindowCoefficients& r = window->Coefficients(512);
    EXPECT_NEAR(r.coefficients[0], r.coefficients[511], 1e-7) << code;
  }
  auto blackmanHarris = MakeWindow(3);
  const WindowCoefficients& bh = blackmanHarris->Coefficients(512);
  EXPECT_NEAR(bh.coefficients[1], bh.coefficients[511], 1e-7);  // periodic: w[i] = w[n - i]
}

// Zero and negative lengths give a record with zero sums. Length 1 is the delicate one: the
// symmetric formulas divide by n - 1, which is 0 there, so the sum must be shown to be finite and
// positive.
TEST(QelWindowTest, DegenerateLengthsStayFinite) {
  for (int32_t code = 0; code <= 4; ++code) {
    auto window = MakeWindow(code);
    const WindowCoefficients& empty = window->Coefficients(0);
    EXPECT_EQ(empty.sum, 0.0) << code;
    EXPECT_FALSE(empty.hasArray()) << code;
    const WindowCoefficients& negative = window->Coefficients(-4);
    EXPECT_EQ(negative.sum, 0.0) << code;
    const WindowCoefficients& one = window->Coefficients(1);
    EXPECT_TRUE(std::isfinite(one.sum)) << code;
    EXPECT_GT(one.sum, 0.0) << code;
  }
}

}  // namespace
}  // namespace brelix
