/*
 * Tests how Decimator picks an integer factor, a block length and a low-pass, and then filters and
 * thins out a signal. Setup has to succeed before Run, and Run is fed consecutive blocks while the
 * filter state carries over between them. The expected samples come from scipy, from plain picking
 * where no filter exists, or from the same input run as one block.
 */
#include "native/dsp/decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "tests/native/dsp/iir_reference_runner.h"

namespace brelix {
namespace {

std::vector<double> Chirp(int n) {
  std::vector<double> x(static_cast<size_t>(n));
  // The sweep climbs to about 2.4 rad per sample at index 12000 and the second tone sits at 2.5,
  // so the signal has content on both sides of the cut-offs. The scipy script repeats this formula
  // and must change with it.
  for (int i = 0; i < n; ++i) x[i] = std::sin(1e-4 * i * i) + 0.25 * std::cos(2.5 * i);
  return x;
}

// Runs the decimator over x in blocks of the given lengths and concatenates the outputs.
std::vector<double> Decimate(Decimator& d, const std::vector<double>& x, const std::vector<int>& blocks) {
  std::vector<double> y;
  size_t at = 0;
  std::vector<double> out(x.size());
  for (int count : blocks) {
    const int32_t got = d.Run(x.data() + at, count, out.data());
    // Integer division: a block that is not a multiple of the factor gives no output for its
    // remainder, as with 5994 / 7 = 856.
    EXPECT_EQ(got, count / d.Factor());
    y.insert(y.end(), out.begin(), out.begin() + got);
    at += static_cast<size_t>(count);
  }
  return y;
}

TEST(DecimatorTest, SetupChoosesFactorBlockAndFilter) {
  struct Case {
    double inputRate;
    int32_t blockLength;
    double outputRate;
    int32_t factor, block, outputBlock;
    const char* filter;  // empty: none
  };
  // The factor is the rounded ratio of the rates, and the block grows to the next multiple of it:
  // 6001 with factor 6 becomes 6006, giving 1001 output samples.
  const Case cases[] = {
      {48000, 6000, 8000, 6, 6000, 1000, "lo-1/6"}, {44100, 5512, 11025, 4, 5512, 1378, "lo-1/4"},
      {48000, 6001, 8000, 6, 6006, 1001, "lo-1/6"}, {48000, 6000, 48000, 1, 6000, 6000, ""},
      {48000, 6000, 96000, 1, 6000, 6000, ""},  // twice the input rate still rounds to 1
      {48000, 6000, 9600, 5, 6000, 1200, ""},   // no low-pass for 5: kept unfiltered
      {48000, 3, 500, 96, 96, 1, "lo-1/96"},    // a short block grows to one whole output sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputRate << " " << c.blockLength << " " << c.outputRate);
    Decimator d;
    const auto layout = d.Setup(c.inputRate, c.blockLength, c.outputRate);
    ASSERT_TRUE(layout);
    EXPECT_EQ(d.Factor(), c.factor);
    EXPECT_EQ(layout->blockLength, c.block);
    EXPECT_EQ(layout->outputBlockLength, c.outputBlock);
    EXPECT_EQ(d.Filter() ? d.Filter()->name : std::string(), c.filter);
  }
}

TEST(DecimatorTest, SetupRefusesWhatWouldLoopDivideByZeroOrOverflow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double inputRate;
    int32_t blockLength;
    double outputRate;
  };
  // Some reasons are less plain: 48000 / 96001 rounds to a factor of 0, 1e300 / 1e-300 is
  // infinite, and raising 2147483647 to a multiple of 7 leaves the int32 range.
  const Case cases[] = {
      {0, 6000, 8000},      {-48000, 6000, 8000}, {48000, 6000, 0},      {48000, 6000, -8000},
      {48000, 6000, 96001}, {nan, 6000, 8000},    {48000, 6000, nan},    {inf, 6000, 8000},
      {48000, 0, 8000},     {48000, -5, 8000},    {1e300, 6000, 1e-300}, {48000, 2147483647, 7000},
  };
  for (const Case& c : cases) {
    Decimator d;
    EXPECT_FALSE(d.Setup(c.inputRate, c.blockLength, c.outputRate))
        << c.inputRate << " " << c.blockLength << " " << c.outputRate;
  }
}

// scipy's Butterworth design of the same order and cut-off, sosfilt, then every d-th sample.
TEST(DecimatorTest, EqualsButterworthFilteringThenKeepingEveryDthSample) {
  constexpr int kLength = 12000;
  const int factors[] = {2, 4, 6, 7, 96};
  std::ostringstream script;
  script << "import numpy as np, math\nfrom scipy import signal\n"
         << "i = np.arange(" << kLength << ", dtype=float)\n"
         << "x = np.sin(1e-4*i*i) + 0.25*np.cos(2.5*i)\nout = []\n";
  // The order is the smallest that loses at most 1 dB at 0.8/d and at least 60 dB at 1.2/d. The
  // cut-off is then placed so that the loss at 1.2/d is exactly 60 dB; the 1e6 is that loss as a
  // power ratio, and tan and atan account for the bilinear transform.
  for (int d : factors) {
    script << "wp, ws = 0.8/" << d << ", 1.2/" << d << "\n"
           << "n, _ = signal.buttord(wp, ws, 1, 60)\n"
           << "wc = 2/math.pi*math.atan(math.tan(math.pi*ws/2)/(1e6-1)**(1/(2*n)))\n"
           << "out.extend(signal.sosfilt(signal.butter(n, wc, output='sos'), x)[::" << d << "])\n";
  }
  script << "print(' '.join(repr(float(v)) for v in out))\n";
  std::string error;
  auto reference = iir_testing::RunPythonNumbers(script.str(), &error);
  ASSERT_TRUE(reference) << error;

  const std::vector<double> x = Chirp(kLength);
  size_t at = 0;
  for (int d : factors) {
    SCOPED_TRACE(d);
    Decimator decimator;
    const auto layout = decimator.Setup(48000.0, 6000, 48000.0 / d);
    ASSERT_TRUE(layout);
    const int32_t block = layout->blockLength;
    std::vector<int> blocks;
    int left = kLength;
    while (left > 0) {
      blocks.push_back(std::min(block, left));
      left -= blocks.back();
    }
    const std::vector<double> y = Decimate(decimator, x, blocks);
    ASSERT_LE(at + y.size(), reference->size());
    double worst = 0.0;
    for (size_t j = 0; j < y.size(); ++j) worst = std::max(worst, std::abs(y[j] - (*reference)[at + j]));
    EXPECT_LT(worst, 1e-9);
    // Advances by scipy's count, which rounds up, and not by y.size(): for factor 7 scipy keeps
    // 1715 samples while the blocks 6006 and 5994 give 858 + 856 = 1714.
    at += (kLength + d - 1) / d;
  }
  EXPECT_EQ(at, reference->size());
}

TEST(DecimatorTest, SameOutputHoweverTheInputIsSplitIntoBlocks) {
  const std::vector<double> x = Chirp(4800);
  Decimator whole;
  ASSERT_TRUE(whole.Setup(48000, 4800, 12000));
  const std::vector<double> expected = Decimate(whole, x, {4800});
  // The lengths are multiples of the factor 4, so no remainder is lost. The empty block must give
  // nothing and leave the state alone.
  for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{4, 4796}, {2400, 2400}, {0, 800, 4000}}) {
    Decimator split;
    ASSERT_TRUE(split.Setup(48000, 4800, 12000));
    EXPECT_EQ(Decimate(split, x, blocks), expected) << blocks[0];
  }
}

TEST(DecimatorTest, FactorsWithoutAFilterKeepTheSamplesAsTheyAre) {
  const std::vector<double> x = Chirp(100);
  Decimator five;
  ASSERT_TRUE(five.Setup(48000, 100, 9600));
  const std::vector<double> y = Decimate(five, x, {100});
  ASSERT_EQ(y.size(), 20u);
  // The first sample of each group of five is the one kept, so y[1] is x[5].
  for (size_t j = 0; j < y.size(); ++j) EXPECT_EQ(y[j], x[5 * j]);

  Decimator one;
  ASSERT_TRUE(one.Setup(44100, 100, 44100));
  EXPECT_EQ(Decimate(one, x, {40, 60}), x);
}

}  // namespace
}  // namespace brelix
