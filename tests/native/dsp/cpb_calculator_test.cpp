/*
 * Checks the FFT-based band power calculator from setup to converted result. Init turns rate,
 * frequency limits and averaging mode into a block length, a band range and a weight alpha;
 * Process then takes a block of that length and writes one averaged power per band, beginning with
 * firstBand. OverallAndConvert works on those bands afterwards, returning the overall value and
 * changing the bands in place to the requested unit. Sine tones serve as input because their
 * power, half the squared amplitude, is known exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "native/dsp/kx_cpb_calculator.h"
#include "native/dsp/qel_octave_freq_manager.h"

namespace brelix {
namespace {

constexpr int32_t kThirdOctave = 1;
constexpr int32_t kOctave = 0;

const QelOctaveFreqList& ThirdOctaves() { return *OctaveFreqManagerInstance().List(1); }

struct SineTone {
  double frequency;
  double amplitude;
};

std::vector<float> Tones(const std::vector<SineTone>& tones, double sampleRate, int32_t n) {
  std::vector<float> block(n);
  for (int32_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (size_t t = 0; t < tones.size(); ++t) {
      // Each tone gets its own phase, 0.3 rad apart, so they do not all start at zero together.
      v += tones[t].amplitude * std::sin(2.0 * std::numbers::pi * tones[t].frequency * i / sampleRate + 0.3 * t);
    }
    block[i] = static_cast<float>(v);
  }
  return block;
}

TEST(KXCPBCalculatorTest, InitChoosesTheBlockLengthBandsAndAveraging) {
  struct Case {
    int32_t bandwidth;
    double rate;
    float fLow;
    float fHigh;
    int32_t averageMode;
    int32_t n;
    int32_t first;
    int32_t last;
    float alpha;
  };
  // The block length is the larger of four periods of fLow and half a second, raised to a power of
  // two: 0.5 Hz at 48 kHz needs 384000 samples and gets 524288. Alpha is 1 - exp(-1) for mode 0
  // and 1 - exp(-0.2) for modes 1 and 7.
  const Case cases[] = {
      // Four periods of 8 Hz need 24000 samples; half of 48 kHz needs 24000 as well.
      {kThirdOctave, 48000, 8, 20000, 0, 32768, 21, 55, 0.63212056f},
      {kThirdOctave, 48000, 1000, 8000, 1, 32768, 42, 51, 0.18126925f},
      {kThirdOctave, 8000, 1000, 4000, 0, 4096, 42, 48, 0.63212056f},
      {kThirdOctave, 48000, 0.5f, 1000, 7, 524288, 9, 42, 0.18126925f},
      {kOctave, 44100, 31.5f, 16000, 0, 32768, 5, 14, 0.63212056f},
      {kOctave, 8000, 1, 1000, 0, 32768, 0, 10, 0.63212056f},
      // Frequencies between centres select the nearest band.
      {kThirdOctave, 16000, 30, 1100, 0, 8192, 27, 42, 0.63212056f},
  };
  for (const Case& c : cases) {
    KXCPBCalculatorWithFFT calculator;
    EXPECT_EQ(calculator.Init(c.bandwidth, c.rate, c.fLow, c.fHigh, c.averageMode), c.n) << c.rate << " " << c.fLow;
    EXPECT_EQ(calculator.firstBand(), c.first) << c.fLow;
    EXPECT_EQ(calculator.lastBand(), c.last) << c.fHigh;
    EXPECT_FLOAT_EQ(calculator.alpha(), c.alpha);
    EXPECT_EQ(calculator.averageCount(), 0);
  }
}

TEST(KXCPBCalculatorTest, CutBandIsTheFirstBandReachingAboveHalfTheRate) {
  struct Case {
    int32_t bandwidth;
    double rate;
    int32_t band;
  };
  // At 8 kHz the limit is 4000 Hz. Third-octave band 47 ends near 3.6 kHz and band 48 near 4.5
  // kHz, so 48 is the answer.
  const Case cases[] = {
      {kThirdOctave, 48000, 56}, {kThirdOctave, 44100, 55}, {kThirdOctave, 8000, 48},
      {kThirdOctave, 96000, 56}, {kOctave, 48000, 15},      {kOctave, 44100, 14},
      {kOctave, 8000, 12},       {kOctave, 1, 0},           {5, 8000, 48},  // any non-zero code is 1/3
  };
  KXCPBCalculatorWithFFT calculator;
  for (const Case& c : cases) {
    EXPECT_EQ(calculator.CutBand(c.bandwidth, c.rate), c.band) << c.bandwidth << " at " << c.rate;
  }
}

// Shares one initialised calculator and its band buffer. The tests need a fresh average, which
// holds because gtest builds a new fixture object for each test.
class CPBToneTest : public ::testing::Test {
 protected:
  static constexpr double kRate = 48000;
  void SetUp() override {
    n_ = calculator_.Init(kThirdOctave, kRate, 6.3f, 20000, 0);
    ASSERT_EQ(n_, 32768);
    bands_.assign(calculator_.lastBand() - calculator_.firstBand() + 1, -1.0f);
  }
  // Moves f to the nearest FFT bin, so the block holds whole periods: 1000 Hz is bin 682.67,
  // rounded to 683, which is 1000.488 Hz.
  double BinFrequency(double f) const { return std::round(f * n_ / kRate) * kRate / n_; }
  // Takes an absolute band number, while the buffer starts at firstBand. The number must lie in
  // the calculator's range, as nothing checks it.
  float& Band(int32_t band) { return bands_[band - calculator_.firstBand()]; }

  KXCPBCalculatorWithFFT calculator_;
  int32_t n_ = 0;
  std::vector<float> bands_;
};

// A tone's power A^2/2 lands in its band; all other bands stay near silent.
TEST_F(CPBToneTest, TonesOnBinsGiveHalfTheSquaredAmplitudeInTheirBand) {
  const std::vector<SineTone> tones = {{BinFrequency(31.5), 0.7},
                                       {BinFrequency(125), 1.0},
                                       {BinFrequency(1000), 0.5},
                                       {BinFrequency(4000), 2.0},
                                       {BinFrequency(16000), 0.1}};
  const int32_t toneBands[] = {27, 33, 42, 48, 54};
  std::vector<float> block = Tones(tones, kRate, n_);
  calculator_.Process(block.data(), n_, bands_.data());
  double total = 0.0;
  for (size_t t = 0; t < tones.size(); ++t) {
    const double expected = tones[t].amplitude * tones[t].amplitude / 2.0;
    EXPECT_NEAR(Band(toneBands[t]), expected, expected * 1e-4) << tones[t].frequency << " Hz";
    total += expected;
  }
  for (int32_t b = calculator_.firstBand(); b <= calculator_.lastBand(); ++b) {
    if (std::find(std::begin(toneBands), std::end(toneBands), b) == std::end(toneBands)) {
      EXPECT_LT(Band(b), 1e-5) << "band " << b;
    }
  }
  const std::vector<float> powers = bands_;
  // The overall value is the root of the summed powers: 0.245 + 0.5 + 0.125 + 2 + 0.005 = 2.875
  // gives about 1.696.
  const double overall =
      OverallAndConvert(bands_.data(), ThirdOctaves(), calculator_.firstBand(), calculator_.lastBand(), 0);
  EXPECT_NEAR(overall, std::sqrt(total), std::sqrt(total) * 1e-4);
  EXPECT_EQ(bands_, powers);  // power stays power
}

TEST_F(CPBToneTest, TonesAtExactBandCentresOffTheBinsKeepTheirPower) {
  const int32_t toneBands[] = {32, 40, 46, 52};
  std::vector<SineTone> tones;
  // These centres fall between bins, so the power spreads over neighbouring bins. Band 32, at 100
  // Hz, is about 16 bins wide, enough to collect it again: 1.5^2 / 2 = 1.125.
  for (int32_t b : toneBands) tones.push_back({ThirdOctaves().ExactCentre(b), 1.5});
  std::vector<float> block = Tones(tones, kRate, n_);
  calculator_.Process(block.data(), n_, bands_.data());
  for (int32_t b : toneBands) EXPECT_NEAR(Band(b), 1.125, 1.125 * 1e-4) << "band " << b;
}

TEST_F(CPBToneTest, RmsAndPeakUnitsConvertTheBands) {
  const double amplitude = 3.0;
  std::vector<float> block = Tones({{BinFrequency(1000), amplitude}}, kRate, n_);
  struct Case {
    int32_t unit;
    double expected;
  };
  for (const Case& c : {Case{1, amplitude / std::sqrt(2.0)}, Case{2, amplitude}, Case{0, amplitude * amplitude / 2}}) {
    // A new calculator per unit keeps the average at one block, and Process refills the bands that
    // the previous round converted.
    KXCPBCalculatorWithFFT calculator;
    calculator.Init(kThirdOctave, kRate, 6.3f, 20000, 0);
    calculator.Process(block.data(), n_, bands_.data());
    const double overall = OverallAndConvert(bands_.data(), ThirdOctaves(), 21, 55, c.unit);
    EXPECT_NEAR(Band(42), c.expected, c.expected * 1e-4) << "unit " << c.unit;
    // The overall value stays the RMS whatever the unit; just the bands change, here 4.5 as power,
    // 2.12 as RMS and 3 as peak.
    EXPECT_NEAR(overall, amplitude / std::sqrt(2.0), 1e-4) << "unit " << c.unit;
  }
}

// The first result is that block alone; each later one weighs the new block with alpha.
TEST_F(CPBToneTest, BlocksAreAveragedExponentially) {
  for (int32_t mode : {0, 1}) {
    KXCPBCalculatorWithFFT calculator;
    calculator.Init(kThirdOctave, kRate, 6.3f, 20000, mode);
    const float alpha = calculator.alpha();
    std::vector<float> quiet = Tones({{BinFrequency(1000), 1.0}}, kRate, n_);
    std::vector<float> loud = Tones({{BinFrequency(1000), 2.0}}, kRate, n_);
    calculator.Process(quiet.data(), n_, bands_.data());
    EXPECT_NEAR(Band(42), 0.5, 0.5e-4);
    calculator.Process(loud.data(), n_, bands_.data());
    // In mode 0 this is 0.632 * 2 + 0.368 * 0.5 = 1.448, and the next block brings it to 1.797. In
    // mode 1 the first step reaches 0.772.
    double expected = alpha * 2.0 + (1 - alpha) * 0.5;
    EXPECT_NEAR(Band(42), expected, expected * 1e-4) << "mode " << mode;
    calculator.Process(loud.data(), n_, bands_.data());
    expected = alpha * 2.0 + (1 - alpha) * expected;
    EXPECT_NEAR(Band(42), expected, expected * 1e-4) << "mode " << mode;
    EXPECT_EQ(calculator.averageCount(), 3);
  }
}

TEST(KXCPBCalculatorTest, UnitNameSquaresOnlyThePowerUnit) {
  KXCPBCalculatorWithFFT calculator;
  EXPECT_EQ(calculator.UnitName("Pa", 0), "Pa^2");
  EXPECT_EQ(calculator.UnitName("Pa", 1), "Pa");
  EXPECT_EQ(calculator.UnitName("Pa", 2), "Pa");
  // The parentheses make the square cover the whole unit, which already contains an exponent. A
  // null name counts as empty text.
  EXPECT_EQ(calculator.UnitName("m/s^2", 0), "(m/s^2)^2");
  EXPECT_EQ(calculator.UnitName(nullptr, 0), "^2");
}

}  // namespace
}  // namespace brelix
