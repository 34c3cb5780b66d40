#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "native/dsp/cpu_features.h"
#include "native/dsp/fft_spectrum.h"
#include "native/dsp/peak_recognizer.h"

namespace brelix {
namespace {

TEST(ConvertSpectrumTest, FactorsPerCalculusCode) {
  const double df = 2.0;
  const std::vector<float> in = {1.0f, 2.0f, 3.0f, -1.0f, 0.5f, 0.25f};  // three bins
  struct Case {
    int32_t code;
    std::complex<double> (*factor)(double omega);
  };
  const std::vector<Case> cases = {
      {1, [](double w) { return std::complex<double>(-w * w, 0.0); }},
      {2, [](double w) { return std::complex<double>(0.0, w); }},
      {3, [](double w) { return 1.0 / std::complex<double>(0.0, w); }},
      {4, [](double w) { return std::complex<double>(-1.0 / (w * w), 0.0); }},
      {0, [](double) { return std::complex<double>(1.0, 0.0); }},
      {7, [](double) { return std::complex<double>(1.0, 0.0); }},
  };
  for (const Case& c : cases) {
    std::vector<float> out(6, 0.0f);
    ConvertSpectrum(in.data(), 3, df, c.code, out.data());
    for (int k = 0; k < 3; ++k) {
      const double omega = 2.0 * std::numbers::pi * df * (k == 0 ? 1 : k);  // bin 0 uses bin 1's omega
      const std::complex<double> want = std::complex<double>(in[2 * k], in[2 * k + 1]) * c.factor(omega);
      EXPECT_NEAR(out[2 * k], want.real(), 1e-5 * std::abs(want) + 1e-12) << "code " << c.code << " bin " << k;
      EXPECT_NEAR(out[2 * k + 1], want.imag(), 1e-5 * std::abs(want) + 1e-12) << "code " << c.code << " bin " << k;
    }
  }
}

TEST(ScaleSpectrumTest, UnknownUnitLeavesBinsAlone) {
  std::vector<float> bins = {1.0f, 2.0f, 3.0f, 4.0f};
  ScaleSpectrum(bins.data(), 2, 4.0, 4.0, 100.0, 6);
  EXPECT_EQ(bins, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
  std::vector<float> output = {9.0f, 9.0f, 9.0f, 9.0f};
  ScaleAveragedSpectrum(bins.data(), 2, 4.0, 4.0, 100.0, -1, output.data());
  EXPECT_EQ(output, (std::vector<float>{9.0f, 9.0f, 9.0f, 9.0f}));
}

TEST(ScaleSpectrumTest, PowerKeepsThePhase) {
  std::vector<float> bins = {0.0f, 0.0f, 3.0f, 4.0f};
  ScaleSpectrum(bins.data(), 2, std::sqrt(2.0), 1.0, 1.0, 0);  // g = 1
  EXPECT_NEAR(bins[2], 15.0f, 1e-5);                           // |X| = 5 -> 25 along (0.6, 0.8)
  EXPECT_NEAR(bins[3], 20.0f, 1e-5);
}

TEST(PeakRecognizerTest, FailsWithoutACandidate) {
  PeakRecognizer recognizer;
  const std::vector<float> one = {5.0f, 0.0f};
  EXPECT_FALSE(RecognizePeak(one.data(), 1, 100.0, 1.0, recognizer));
  const std::vector<float> onlyDc = {5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_FALSE(RecognizePeak(onlyDc.data(), 3, 100.0, 1.0, recognizer));
  EXPECT_EQ(recognizer.frequency, 0.0f);
  EXPECT_EQ(recognizer.amplitude, 0.0f);
  EXPECT_EQ(recognizer.iterations, 12);
}

TEST(PeakRecognizerTest, FirstOfEqualMaximaAndTheLastBin) {
  PeakRecognizer recognizer;
  // B = 5 (N = 8, df = 1): equal maxima at 1 and 3; bin 1 wins, its neighbour is bin 0.
  const std::vector<float> bins = {0.5f, 0.0f, 2.0f, 0.0f, 0.1f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_TRUE(RecognizePeak(bins.data(), 5, 8.0, 1.0, recognizer));
  EXPECT_GT(recognizer.frequency, 0.0f);
  EXPECT_LT(recognizer.frequency, 1.0f);
  // The maximum in the last bin takes the bin below as its neighbour.
  const std::vector<float> top = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f};
  ASSERT_TRUE(RecognizePeak(top.data(), 5, 8.0, 1.0, recognizer));
  EXPECT_GT(recognizer.frequency, 3.0f);
  EXPECT_LE(recognizer.frequency, 4.0f);
}

TEST(PeakRecognizerTest, KernelIsTheHannSpectrum) {
  const int32_t m = 64;
  EXPECT_EQ(KernelMagnitude(5, m, 2.0 * std::numbers::pi * 5 / m), m);
  // Next to its own bin the Hann kernel falls to half, two bins away to zero.
  const double nearBin = 2.0 * std::numbers::pi * 5 / m + 1e-9;
  EXPECT_NEAR(KernelMagnitude(4, m, nearBin), m / 2.0, 1e-3);
  EXPECT_NEAR(KernelMagnitude(3, m, nearBin), 0.0, 1e-3);
}

}  // namespace
}  // namespace brelix

namespace brelix {
namespace {

TEST(PeakRecognizerTest, BisectionAgreesWithTheKernelRatio) {
  const int32_t m = 256;
  for (const auto& [h, c, ratio] : {std::tuple{9, 10, 0.8}, std::tuple{11, 10, 0.55}, std::tuple{127, 128, 0.3}}) {
    double a = 2.0 * std::numbers::pi * h / m, b = 2.0 * std::numbers::pi * c / m;
    double mid = (a + b) / 2.0;
    for (int i = 0; i < 12; ++i) {
      if (KernelMagnitude(h, m, mid) / KernelMagnitude(c, m, mid) > ratio) {
        a = mid;
      } else {
        b = mid;
      }
      mid = (a + b) / 2.0;
    }
    const double fast =
        BisectFrequency(2.0 * std::numbers::pi * h / m, 2.0 * std::numbers::pi * c / m, h, c, m, ratio, 12);
    EXPECT_NEAR(fast, mid, 1e-12) << h << " " << c;
  }
}

}  // namespace
}  // namespace brelix

namespace brelix {
namespace {

TEST(PeakRecognizerTest, LargestBinIsTheFirstOfEqualMaximaInBothBuilds) {
  for (bool wide : {true, false}) {
    SetWideKernelsAllowed(wide);
    for (int32_t bins : {6, 9, 64, 513}) {
      for (int32_t first = 1; first < bins - 1; first += 3) {
        std::vector<float> spectrum(2 * bins, 0.0f);
        for (int32_t k = 0; k < bins; ++k) spectrum[2 * k] = 0.01f * static_cast<float>(k % 5);
        spectrum[0] = 100.0f;  // bin 0 never counts
        spectrum[2 * first] = 3.0f;
        spectrum[2 * first + 1] = 4.0f;
        spectrum[2 * (bins - 1)] = -5.0f;  // same magnitude, later
        if (bins > 8) spectrum[2 * 3 + 1] = std::nanf("");
        PeakRecognizer recognizer;
        ASSERT_TRUE(RecognizePeak(spectrum.data(), bins, 1000.0, 1.0, recognizer));
        // The peak lies between the winner and its neighbour, so within one bin of it.
        EXPECT_NEAR(recognizer.frequency, first, 1.0) << "wide " << wide << " bins " << bins << " first " << first;
      }
    }
  }
  SetWideKernelsAllowed(true);
}

}  // namespace
}  // namespace brelix

namespace brelix {
namespace {

// Each unit of the one-frame scaling from a raw spectrum into a separate output, against the
// unit's definition in double precision; both builds give the same floats and leave the input.
TEST(ScaleSpectrumTest, FromRawSpectrumIntoOutputPerUnit) {
  const int32_t binCount = 37;
  const double s1 = 20.5, s2 = 11.25, rate = 800.0;
  std::vector<float> raw(2 * binCount);
  for (int32_t i = 0; i < 2 * binCount; ++i) raw[i] = static_cast<float>(std::sin(0.7 * i) * (1.0 + i % 7));
  const double g = std::sqrt(2.0) / s1, p = std::sqrt(2.0) / std::sqrt(s2 * rate);
  const double duration = (2.0 * binCount - 2.0) / rate;
  auto want = [&](int32_t unit, int32_t k) {
    const std::complex<double> x(raw[2 * k], raw[2 * k + 1]);
    switch (unit) {
      case 0: return x * g * std::abs(x * g) * (k == 0 ? 0.5 : 1.0);
      case 1: return x * g / (k == 0 ? std::sqrt(2.0) : 1.0);
      case 2: return x * g * (k == 0 ? 1.0 : std::sqrt(2.0));
      case 3: return x * p * std::abs(x * p) * (k == 0 ? 0.5 : 1.0);
      case 4: return x * p / (k == 0 ? std::sqrt(2.0) : 1.0);
      case 5: return x * p * std::abs(x * p) * duration * (k == 0 ? 0.5 : 1.0);
      default: return x;
    }
  };
  for (int32_t unit = 0; unit <= 6; ++unit) {
    std::vector<float> results[2];
    for (bool wide : {false, true}) {
      SetWideKernelsAllowed(wide);
      const std::vector<float> input = raw;
      std::vector<float> output(2 * binCount, -7.0f);
      ScaleSpectrum(input.data(), output.data(), binCount, s1, s2, rate, unit);
      EXPECT_EQ(input, raw);
      double largest = 0.0;
      for (int32_t k = 0; k < binCount; ++k) largest = std::max(largest, std::abs(want(unit, k)));
      for (int32_t k = 0; k < binCount; ++k) {
        const std::complex<double> got(output[2 * k], output[2 * k + 1]);
        EXPECT_LE(std::abs(got - want(unit, k)), 1e-6 * largest) << "unit " << unit << " bin " << k;
      }
      results[wide ? 1 : 0] = output;
    }
    EXPECT_EQ(results[0], results[1]) << "unit " << unit;
  }
  SetWideKernelsAllowed(true);
}

// Each lane of each block holds the largest float square of its bins (SquareBlocks' layout),
// worked out here bin by bin from the scaled bins, and top the largest of all.
void ExpectBlocksOf(const std::vector<float>& bins, const SquareBlocks& blocks, const std::string& label) {
  const auto binCount = static_cast<int32_t>(bins.size() / 2);
  ASSERT_TRUE(blocks.filled) << label;
  ASSERT_EQ(blocks.blockBins, SquareBlocks::BlockBinsFor(binCount)) << label;
  ASSERT_EQ(blocks.blocks, (binCount - 1) / blocks.blockBins) << label;
  float top = 0.0f;
  for (int32_t b = 0; b < blocks.blocks; ++b) {
    for (int lane = 0; lane < 8; ++lane) {
      float want = 0.0f;
      for (int32_t o = SquareBlocks::kLaneOffsets[lane]; o < blocks.blockBins; o += 8) {
        const int32_t k = 1 + b * blocks.blockBins + o;
        const float square = bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
        if (square > want) want = square;
      }
      EXPECT_EQ(blocks.largest[b][lane], want) << label << " block " << b << " lane " << lane;
      top = std::max(top, want);
    }
  }
  EXPECT_EQ(blocks.top, top) << label;
}

// The scaling that fills the peak search's blocks on the way gives the floats of the plain
// scaling, from a separate input and onto itself (the calculus path scales its output in place),
// and each block lane holds the largest float square of its bins, worked out here bin by bin.
TEST(ScaleSpectrumTest, FillingTheBlocksLeavesTheScaledBinsAsWithout) {
  if (!WideKernelsAvailable()) GTEST_SKIP() << "only the AVX2 build fills the blocks";
  const double s1 = 20.5, s2 = 11.25, rate = 800.0;
  for (int32_t binCount : {2, 17, 18, 37, 129, 300, 513, 8193}) {
    std::vector<float> raw(2 * binCount);
    for (int32_t i = 0; i < 2 * binCount; ++i) raw[i] = static_cast<float>(std::sin(0.7 * i + 0.5) * (1.0 + i % 7));
    raw[2 * (binCount / 3) + 1] = std::nanf("");  // a NaN square never becomes a block's maximum
    for (int32_t unit = 0; unit <= 5; ++unit) {
      const std::string label = "bins " + std::to_string(binCount) + " unit " + std::to_string(unit);
      std::vector<float> plain(2 * binCount), filled(2 * binCount), inPlace = raw;
      ScaleSpectrum(raw.data(), plain.data(), binCount, s1, s2, rate, unit);
      SquareBlocks blocks, inPlaceBlocks;
      ScaleSpectrum(raw.data(), filled.data(), binCount, s1, s2, rate, unit, &blocks);
      ScaleSpectrum(inPlace.data(), inPlace.data(), binCount, s1, s2, rate, unit, &inPlaceBlocks);
      auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
      };
      EXPECT_TRUE(same(filled, plain)) << label;
      EXPECT_TRUE(same(inPlace, plain)) << label;
      ExpectBlocksOf(plain, blocks, label);
      ExpectBlocksOf(plain, inPlaceBlocks, label + " in place");
    }
  }
}

// The averaged path's steps give the same floats in the AVX2 build as in the plain one: the powers
// of the bins (in place, as the frame takes them), each average (the peak hold here over complex
// pairs, some larger than the held ones and some not) and the scaling of the average in every
// unit, over lengths with and without a tail.
TEST(AveragedSpectrumTest, StepsAreTheSameInBothBuilds) {
  for (int32_t binCount : {1, 3, 4, 9, 18, 513, 8193}) {
    const int32_t floats = 2 * binCount;
    std::vector<float> bins(floats), older(floats);
    for (int32_t i = 0; i < floats; ++i) {
      bins[i] = static_cast<float>(std::sin(0.37 * i + 0.2) * (1.0 + i % 5));
      older[i] = i % 2 == 0 ? static_cast<float>(0.3 + std::cos(0.11 * i) * std::cos(0.11 * i)) : 0.0f;
    }
    std::vector<float> results[2];
    for (bool wide : {false, true}) {
      SetWideKernelsAllowed(wide);
      std::vector<float>& r = results[wide];
      std::vector<float> power = bins;
      PowerSpectrum(power.data(), binCount, power.data());
      r.insert(r.end(), power.begin(), power.end());
      std::vector<float> linear = older, exponential = older, held = older;
      AverageLinear(linear.data(), power.data(), floats, 3);
      AverageExponential(exponential.data(), power.data(), floats, 2, 0.1175f);
      AveragePeakHold(held.data(), bins.data(), floats, 1);  // pairs of both signs, some larger
      r.insert(r.end(), linear.begin(), linear.end());
      r.insert(r.end(), exponential.begin(), exponential.end());
      r.insert(r.end(), held.begin(), held.end());
      for (int32_t unit = 0; unit <= 5; ++unit) {
        std::vector<float> scaled(floats, -1.0f), filled(floats, -1.0f), inPlace = linear;
        ScaleAveragedSpectrum(linear.data(), binCount, 20.5, 11.25, 800.0, unit, scaled.data());
        r.insert(r.end(), scaled.begin(), scaled.end());
        // The same floats with the peak search's blocks filled on the way (the AVX2 build only).
        SquareBlocks blocks, inPlaceBlocks;
        ScaleAveragedSpectrum(linear.data(), binCount, 20.5, 11.25, 800.0, unit, filled.data(), &blocks);
        ScaleAveragedSpectrum(inPlace.data(), binCount, 20.5, 11.25, 800.0, unit, inPlace.data(), &inPlaceBlocks);
        const std::string label = "bins " + std::to_string(binCount) + " unit " + std::to_string(unit);
        EXPECT_EQ(std::memcmp(filled.data(), scaled.data(), floats * sizeof(float)), 0) << label;
        EXPECT_EQ(std::memcmp(inPlace.data(), scaled.data(), floats * sizeof(float)), 0) << label;
        if (wide) {
          ExpectBlocksOf(scaled, blocks, label);
          ExpectBlocksOf(scaled, inPlaceBlocks, label + " in place");
        } else {
          EXPECT_FALSE(blocks.filled) << label;
        }
      }
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0)
        << "bins " << binCount;
    for (int32_t k = 0; k < binCount; ++k) {  // the powers themselves
      EXPECT_EQ(results[1][2 * k], bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]) << k;
      EXPECT_EQ(results[1][2 * k + 1], 0.0f) << k;
    }
  }
  SetWideKernelsAllowed(true);
}

// The largest bin is the double search's even where float squares cannot tell bins apart, over
// the whole float range.
TEST(PeakRecognizerTest, LargestBinSurvivesFloatRounding) {
  struct Case {
    const char* what;
    float scale;
    float earlierRe, earlierIm;  // at bin 10
    float laterRe, laterIm;      // at bin count - 20: the larger in double
  };
  const std::vector<Case> cases = {
      // (1, 2^-13) squares to 1 + 2^-26, which rounds to 1 in float
      {"equal float squares", 1.0f, 1.0f, 0.0f, 1.0f, 0x1p-13f},
      {"squares below the float range", 1e-25f, 1.0f, 0.0f, 1.5f, 0.0f},
      {"squares above the float range", 1e19f, 2.0f, 0.0f, 3.0f, 0.0f},
  };
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    for (const Case& c : cases) {
      for (int32_t bins : {40, 513, 5000, 131073}) {
        std::vector<float> spectrum(2 * bins, 0.0f);
        for (int32_t k = 0; k < bins; ++k) spectrum[2 * k + 1] = 1e-3f * c.scale * static_cast<float>(k % 3);
        const int32_t later = bins - 20;
        spectrum[2 * 10] = c.scale * c.earlierRe;
        spectrum[2 * 10 + 1] = c.scale * c.earlierIm;
        spectrum[2 * later] = c.scale * c.laterRe;
        spectrum[2 * later + 1] = c.scale * c.laterIm;
        PeakRecognizer recognizer;
        ASSERT_TRUE(RecognizePeak(spectrum.data(), bins, 1000.0, 1.0, recognizer)) << c.what;
        EXPECT_NEAR(recognizer.frequency, later, 1.0) << c.what << ", wide " << wide << ", bins " << bins;
      }
    }
  }
  SetWideKernelsAllowed(true);
}

// Two equal maxima at every pair of offsets nine apart in the first blocks of the search (every
// lane of a block meets every other): the earlier bin wins in both builds.
TEST(PeakRecognizerTest, EqualMaximaInAnyLanesOfTheBlocks) {
  const int32_t bins = 513;  // blocks of 16 bins from bin 1
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    for (int32_t offset = 0; offset < 32; ++offset) {
      std::vector<float> spectrum(2 * bins, 0.0f);
      for (int32_t k = 0; k < bins; ++k) spectrum[2 * k + 1] = 1e-3f * static_cast<float>(k % 3);
      const int32_t one = 1 + offset, other = 1 + (offset + 9) % 32;
      spectrum[2 * one] = 3.0f;
      spectrum[2 * one + 1] = 4.0f;
      spectrum[2 * other] = -5.0f;
      spectrum[2 * other + 1] = 0.0f;
      PeakRecognizer recognizer;
      ASSERT_TRUE(RecognizePeak(spectrum.data(), bins, 1000.0, 1.0, recognizer));
      EXPECT_NEAR(recognizer.frequency, std::min(one, other), 1.0) << "wide " << wide << " offset " << offset;
    }
  }
  SetWideKernelsAllowed(true);
}

// Blocks filled in streams, as the transform's separation fills them (one or two steps a
// block), hold bins far apart in one lane and leave some bins loose; of two equal maxima the
// earlier bin still wins, wherever the streams put them and in whichever order the search meets
// them.
TEST(PeakRecognizerTest, EqualMaximaInStreamsOfTheBlocks) {
  if (!WideKernelsAvailable()) GTEST_SKIP() << "only the AVX2 build searches blocks";
  const int32_t m = 64, h = 32, q = 16, bins = m + 1;
  // 44 = h + 12 and 20 = h - 12 share a lane, 44 met first; 16 and 64 are loose, met last.
  const std::vector<std::pair<int32_t, int32_t>> pairs = {{20, 44}, {16, 40}, {5, 64}, {12, 52}, {48, 56}};
  for (const auto& [one, other] : pairs) {
    for (int32_t stepsPerBlock : {1, 2}) {
      std::vector<float> spectrum(2 * bins, 0.0f);
      for (int32_t k = 0; k < bins; ++k) spectrum[2 * k + 1] = 1e-3f * static_cast<float>(k % 3);
      spectrum[2 * one] = 3.0f;
      spectrum[2 * one + 1] = 4.0f;
      spectrum[2 * other] = -5.0f;
      spectrum[2 * other + 1] = 0.0f;
      SquareBlocks blocks;
      blocks.blocks = q / (8 * stepsPerBlock);
      blocks.stepsPerBlock = stepsPerBlock;
      blocks.binCount = bins;
      blocks.lastStart = q - 8;
      blocks.streams = 4;
      const int32_t base[] = {0, h, m, h}, step[] = {1, 1, -1, -1}, loose[] = {q, h + q, h, m};
      std::copy(base, base + 4, blocks.streamBase);
      std::copy(step, step + 4, blocks.streamStep);
      blocks.looseCount = 4;
      std::copy(loose, loose + 4, blocks.loose);
      for (int32_t b = 0; b < blocks.blocks; ++b) {
        for (int lane = 0; lane < 8; ++lane) {
          float largest = 0.0f;
          blocks.ForEachBin(b, lane, [&](int32_t k) {
            largest = std::max(largest, spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
          });
          blocks.largest[b][lane] = largest;
          blocks.top = std::max(blocks.top, largest);
        }
      }
      blocks.filled = true;
      PeakRecognizer recognizer;
      ASSERT_TRUE(RecognizePeak(spectrum.data(), bins, 1000.0, 1.0, recognizer, &blocks));
      EXPECT_NEAR(recognizer.frequency, std::min(one, other), 1.0)
          << one << " and " << other << ", steps per block " << stepsPerBlock;
    }
  }
}

// The bisection as defined: halving on the ratio of two kernel magnitudes.
double PlainBisection(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations) {
  double mid = (a + b) / 2.0;
  for (int32_t i = 0; i < iterations; ++i) {
    if (KernelMagnitude(h, m, mid) / KernelMagnitude(c, m, mid) > ratio) {
      a = mid;
    } else {
      b = mid;
    }
    mid = (a + b) / 2.0;
  }
  return mid;
}

// The bisection between neighbours, over small and large M, both sides and ratios inside and
// outside the kernel's range, against plain halving on the kernel ratio. (A ratio of exactly 1
// puts the first midpoint on the answer, where rounding alone decides the step.)
TEST(PeakRecognizerTest, NeighbourBisectionMatchesPlainHalving) {
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    for (int32_t m : {16, 64, 256, 8192}) {
      const int32_t c = m / 4;
      for (int32_t h : {c - 1, c + 1}) {
        for (double ratio : {0.05, 0.4, 0.5, 0.55, 0.8, 0.999, 1.001, 1.3, 1.9, 2.0, 2.5, 10.0}) {
          for (int32_t iterations : {12, 20}) {
            const double a = 2.0 * std::numbers::pi * h / m, b = 2.0 * std::numbers::pi * c / m;
            EXPECT_NEAR(BisectFrequency(a, b, h, c, m, ratio, iterations),
                        PlainBisection(a, b, h, c, m, ratio, iterations), 1e-13)
                << "wide " << wide << " m " << m << " h " << h << " ratio " << ratio << " iterations " << iterations;
          }
        }
      }
    }
  }
  SetWideKernelsAllowed(true);
}

}  // namespace
}  // namespace brelix

namespace brelix {
namespace {

bool WithinOneUlp(float got, float want) { return got == want || std::nextafter(want, got) == got; }

// Hann-windowed tones at many places between two bins (the spectrum from the kernel itself, with
// and without noise, bins of 2 pi k / M or slightly off): the frame's peak is the plain bisection's
// frequency and M |X(c)| / KernelMagnitude there, to one float unit, in both builds.
TEST(PeakRecognizerTest, FramePeakMatchesTheBisectionAndKernelAsDefined) {
  const double rate = 48000.0;
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    for (int32_t m : {16, 64, 256, 1024, 65536}) {
      const int32_t binCount = m / 2 + 1;
      for (double offset : {0.0001, 0.13, 0.4999, 0.5, 0.77, 0.9999}) {
        for (double noise : {0.0, 1e-3}) {
          for (double dfScale : {1.0, 1.0 + 1e-7}) {
            const double position = m / 5 + offset;
            std::vector<float> bins(2 * binCount, 0.0f);
            for (int32_t k = static_cast<int32_t>(position) - 3; k <= static_cast<int32_t>(position) + 3; ++k) {
              const double d = 2.0 * std::numbers::pi * (position - k) / m;
              const double size = 2.5 * KernelMagnitude(0, m, d) / m;
              const double wobble = noise * std::sin(7.0 * k);
              bins[2 * k] = static_cast<float>(size * std::cos(0.3 * k) + wobble);
              bins[2 * k + 1] = static_cast<float>(size * std::sin(0.3 * k) - wobble);
            }
            const double df = rate / m * dfScale;
            PeakRecognizer recognizer;
            ASSERT_TRUE(RecognizePeak(bins.data(), binCount, rate, df, recognizer));

            auto magnitude = [&](int32_t k) { return std::hypot<double>(bins[2 * k], bins[2 * k + 1]); };
            int32_t c = 1;
            for (int32_t k = 2; k < binCount; ++k) {
              if (magnitude(k) > magnitude(c)) c = k;
            }
            const int32_t h = magnitude(c - 1) >= magnitude(c + 1) ? c - 1 : c + 1;
            const double omega =
                PlainBisection(2.0 * std::numbers::pi * h * df / rate, 2.0 * std::numbers::pi * c * df / rate, h, c, m,
                               magnitude(h) / magnitude(c), 12);
            const auto frequency = static_cast<float>(omega * rate / (2.0 * std::numbers::pi));
            const auto amplitude = static_cast<float>(m * magnitude(c) / KernelMagnitude(c, m, omega));
            const std::string label = "wide " + std::to_string(wide) + " m " + std::to_string(m) + " offset " +
                                      std::to_string(offset) + " noise " + std::to_string(noise) + " df x " +
                                      std::to_string(dfScale);
            EXPECT_TRUE(WithinOneUlp(recognizer.frequency, frequency))
                << label << ": " << recognizer.frequency << " against " << frequency;
            EXPECT_TRUE(WithinOneUlp(recognizer.amplitude, amplitude))
                << label << ": " << recognizer.amplitude << " against " << amplitude;
          }
        }
      }
    }
  }
  SetWideKernelsAllowed(true);
}

// The same frequency and amplitude, byte for byte.
void ExpectSamePeak(const PeakRecognizer& got, const PeakRecognizer& want, const std::string& label) {
  EXPECT_EQ(std::memcmp(&got.frequency, &want.frequency, sizeof(float)), 0)
      << label << ": " << got.frequency << " against " << want.frequency;
  EXPECT_EQ(std::memcmp(&got.amplitude, &want.amplitude, sizeof(float)), 0)
      << label << ": " << got.amplitude << " against " << want.amplitude;
}

// The cell tests from the setup's table of boundary ratios end in the cell the kernel's own tests end in:
// tones anywhere between two bins, on the cells' boundaries themselves (where the table must leave the
// answer to the kernel) and a hair beside them, from either neighbour, in both builds.
TEST(PeakRecognizerTest, TableOfCellBoundariesGivesTheKernelsPeak) {
  const double rate = 48000.0;
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    for (int32_t m : {16, 256, 4096, 262144}) {
      const int32_t binCount = m / 2 + 1;
      const double df = rate / m;
      const PeakSetup plain = PreparePeakSetup(binCount, rate, df, 12);
      const PeakSetup tabled = PreparePeakSetup(binCount, rate, df, 12, true);
      ASSERT_NE(tabled.cellRatios, nullptr);
      std::vector<double> places;
      for (double k : {1.0, 2.0, 3.0, 5.0, 100.0, 1000.0, 2048.0, 3000.0, 4093.0, 4094.0, 4095.0}) {
        for (double beside : {0.0, -1e-6, 1e-6, -0.25, 0.5}) places.push_back((k + beside) / 4096.0);
      }
      for (int i = 0; i < 200; ++i) places.push_back(std::fmod(0.6180339887 * (i + 1), 1.0));
      for (bool fromAbove : {false, true}) {
        for (double place : places) {
          const int32_t c = m / 5;
          const double position = fromAbove ? c + 1 - place : c - 1 + place;
          std::vector<float> bins(2 * binCount, 0.0f);
          for (int32_t k = c - 3; k <= c + 3; ++k) {
            const double size = 2.5 * KernelMagnitude(0, m, 2.0 * std::numbers::pi * (position - k) / m) / m;
            bins[2 * k] = static_cast<float>(size * std::cos(0.3 * k));
            bins[2 * k + 1] = static_cast<float>(size * std::sin(0.3 * k));
          }
          PeakRecognizer byKernel, byTable;
          const bool kernelFound = RecognizePeak(bins.data(), plain, byKernel);
          ASSERT_EQ(RecognizePeak(bins.data(), tabled, byTable), kernelFound);
          const std::string label = "wide " + std::to_string(wide) + " m " + std::to_string(m) + " place " +
                                    std::to_string(place) + (fromAbove ? " from above" : " from below");
          ExpectSamePeak(byTable, byKernel, label);
        }
      }
    }
  }
  SetWideKernelsAllowed(true);
}

// Squared ratios a hair from the table's own boundaries, from the two bins alone (the near bin's two
// floats tuned so that its square lands there): where the table cannot tell, the kernel decides, and the
// peak is the kernel's, down to ratios the kernel itself calls too close.
TEST(PeakRecognizerTest, RatiosAtTheTablesBoundariesAreLeftToTheKernel) {
  const int32_t m = 256, binCount = m / 2 + 1, c = 40;
  const double rate = 48000.0, df = rate / m;
  const PeakSetup plain = PreparePeakSetup(binCount, rate, df, 12);
  const PeakSetup tabled = PreparePeakSetup(binCount, rate, df, 12, true);
  ASSERT_NE(tabled.cellRatios, nullptr);
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    for (int32_t k : {2100, 2500, 3000, 3500, 4000, 4090}) {
      for (double delta : {0.0, 1e-14, -1e-14, 1e-12, -1e-12, 1e-9, -1e-9, 3e-7, -3e-7, 1e-5, -1e-5}) {
        for (int32_t h : {c - 1, c + 1}) {
          const double target = (*tabled.cellRatios)[static_cast<std::size_t>(k)] * (1.0 + delta);
          ASSERT_LT(target, 1.0);
          const auto re = static_cast<float>(std::sqrt(target - 1e-6));
          const auto im = static_cast<float>(std::sqrt(target - static_cast<double>(re) * re));
          std::vector<float> bins(2 * binCount, 0.0f);
          bins[2 * c] = 1.0f;
          bins[2 * h] = re;
          bins[2 * h + 1] = im;
          bins[2 * (2 * c - h)] = 0.1f;
          PeakRecognizer byKernel, byTable;
          ASSERT_TRUE(RecognizePeak(bins.data(), plain, byKernel));
          ASSERT_TRUE(RecognizePeak(bins.data(), tabled, byTable));
          const std::string label = "wide " + std::to_string(wide) + " boundary " + std::to_string(k) + " delta " +
                                    std::to_string(delta) + " h " + std::to_string(h);
          ExpectSamePeak(byTable, byKernel, label);
        }
      }
    }
  }
  SetWideKernelsAllowed(true);
}

// With bins off the angles 2 pi k / M, or more cells than it holds, the setup makes no table.
TEST(PeakRecognizerTest, NoTableWhereItsBoundariesWouldNotHold) {
  EXPECT_NE(PreparePeakSetup(129, 48000.0, 48000.0 / 256, 12, true).cellRatios, nullptr);
  EXPECT_EQ(PreparePeakSetup(129, 48000.0, 48000.0 / 256, 12).cellRatios, nullptr);
  EXPECT_EQ(PreparePeakSetup(129, 48000.0, 48000.0 / 256 * (1.0 + 1e-7), 12, true).cellRatios, nullptr);
  EXPECT_EQ(PreparePeakSetup(129, 48000.0, 48000.0 / 256, 13, true).cellRatios, nullptr);
  EXPECT_EQ(PreparePeakSetup(5, 48000.0, 48000.0 / 8, 12, true).cellRatios, nullptr);
}

// Neighbours whose squares differ by one double unit have the same magnitude: the tie goes to the
// bin below, as the magnitudes decide it.
TEST(PeakRecognizerTest, NeighboursOfEqualMagnitudeButUnequalSquares) {
  const int32_t binCount = 65, c = 10;
  std::vector<float> bins(2 * binCount, 0.0f);
  bins[2 * c] = 2.0f;
  bins[2 * (c - 1)] = 1.0f;  // square 1
  bins[2 * (c + 1)] = 1.0f;  // square 1 + 2^-52, whose root rounds to 1
  bins[2 * (c + 1) + 1] = 0x1p-26f;
  for (bool wide : {false, true}) {
    SetWideKernelsAllowed(wide);
    PeakRecognizer recognizer;
    ASSERT_TRUE(RecognizePeak(bins.data(), binCount, 128.0, 1.0, recognizer));
    EXPECT_GT(recognizer.frequency, c - 1.0f) << "wide " << wide;
    EXPECT_LT(recognizer.frequency, static_cast<float>(c)) << "wide " << wide;
  }
  SetWideKernelsAllowed(true);
}

}  // namespace
}  // namespace brelix
