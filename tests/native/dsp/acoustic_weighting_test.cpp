/*
 * Holds the A, B, C and D weighting curves to reference values, to the closed formulas of
 * StandardA and StandardC, and to each other. WeightingDecibels is the base: the gain test and the
 * band test derive their expected values from it, so an error in a curve shows up in the
 * comparison with the formulas. Band centres come from the shared octave frequency manager, list 1
 * for third octaves and list 0 for octaves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "native/dsp/acoustic_weighting.h"
#include "native/dsp/qel_octave_freq_manager.h"

namespace brelix {
namespace {

// The A and C curves as the sound level meter standard defines them, with its exact pole
// frequencies and normalisation constants.
double StandardA(double f) {
  const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
  const double F = f * f;
  // The ratio alone is about -2.000 dB at 1 kHz, so the added constant brings the curve to 0 dB
  // there.
  return 20.0 *
             std::log10(f4 * f4 * F * F / ((F + f1 * f1) * std::sqrt((F + f2 * f2) * (F + f3 * f3)) * (F + f4 * f4))) +
         2.000;
}

double StandardC(double f) {
  const double f1 = 20.598997, f4 = 12194.217;
  const double F = f * f;
  return 20.0 * std::log10(f4 * f4 * F / ((F + f1 * f1) * (F + f4 * f4))) + 0.062;
}

TEST(AcousticWeightingTest, EveryCurveIsNearZeroDecibelsAtOneKilohertz) {
  for (int32_t code : {kWeightingA, kWeightingB, kWeightingC, kWeightingD}) {
    EXPECT_NEAR(WeightingDecibels(code, 1000.0f), 0.0, 0.002) << "code " << code;
  }
  // A power gain of 1.0000457 is about 0.0002 dB, well inside the 0.002 dB allowed above.
  EXPECT_NEAR(WeightingGain(kWeightingA, 1000.0f, true), 1.0000457, 1e-7);
  EXPECT_NEAR(WeightingDecibels(kWeightingA, 100.0f), -19.145, 0.001);
  EXPECT_NEAR(WeightingDecibels(kWeightingC, 100.0f), -0.302, 0.001);
}

TEST(AcousticWeightingTest, GainIsPowerOrAmplitudeRatio) {
  const double db = WeightingDecibels(kWeightingA, 250.0f);
  // The same decibels are divided by 10 for power and by 20 for amplitude: -19.145 dB gives about
  // 0.0122 or 0.110.
  EXPECT_NEAR(WeightingGain(kWeightingA, 250.0f, true), std::pow(10.0, db / 10.0), 1e-12);
  EXPECT_NEAR(WeightingGain(kWeightingA, 250.0f, false), std::pow(10.0, db / 20.0), 1e-12);
  for (int32_t code : {0, 5, 7, 8, -1}) EXPECT_EQ(WeightingGain(code, 250.0f, true), 1.0) << "code " << code;
}

TEST(AcousticWeightingTest, AAndCFollowTheStandardCurvesAtEveryThirdOctaveCentre) {
  const QelOctaveFreqList& list = *OctaveFreqManagerInstance().List(1);
  for (int32_t b = 0; b < list.BandCount(); ++b) {
    const float f = list.ExactCentre(b);
    if (f < 10.0f) continue;  // the standard tabulates 10 Hz to 20 kHz
    EXPECT_NEAR(WeightingDecibels(kWeightingA, f), StandardA(f), 0.01) << f << " Hz";
    EXPECT_NEAR(WeightingDecibels(kWeightingC, f), StandardC(f), 0.01) << f << " Hz";
  }
}

TEST(AcousticWeightingTest, BandWeightingUsesTheExactCentres) {
  const QelOctaveFreqList& list = *OctaveFreqManagerInstance().List(1);
  const int32_t first = 20;
  const int32_t last = 50;
  for (int32_t code : {kWeightingA, kWeightingB, kWeightingC, kWeightingD}) {
    std::vector<float> bands(last - first + 1, 2.0f);
    ApplyBandWeighting(bands.data(), list, first, last, code);
    for (int32_t b = first; b <= last; ++b) {
      const double expected = 2.0 * std::pow(10.0, WeightingDecibels(code, list.ExactCentre(b)) / 10.0);
      // Index 0 holds band 20, hence b - first. The tolerance is relative because the expected
      // values differ widely between low and middle bands.
      EXPECT_NEAR(bands[b - first], expected, expected * 1e-6) << "code " << code << " band " << b;
    }
  }
}

TEST(AcousticWeightingTest, UnweightedCodesAndEmptyRangesLeaveTheBands) {
  const QelOctaveFreqList& list = *OctaveFreqManagerInstance().List(0);
  for (int32_t code : {0, -1, 5, 6, 7, 8, 100, -2}) {
    std::vector<float> bands = {1.5f, 2.5f, 3.5f};
    ApplyBandWeighting(bands.data(), list, 4, 6, code);
    EXPECT_EQ(bands, (std::vector<float>{1.5f, 2.5f, 3.5f})) << "code " << code;
  }
  std::vector<float> bands = {1.5f};
  // First above last means no bands, so the value must stay even with a real curve selected.
  ApplyBandWeighting(bands.data(), list, 6, 5, kWeightingA);
  EXPECT_EQ(bands[0], 1.5f);
}

}  // namespace
}  // namespace brelix
