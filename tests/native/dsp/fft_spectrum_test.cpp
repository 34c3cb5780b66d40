#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_NEAR(bins[2], 15.0f, 1e-5);  // |X| = 5 -> 25 along (0.6, 0.8)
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
