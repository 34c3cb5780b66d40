#include "native/dsp/qel_octave_freq_list.h"

#include <cmath>

#include "native/dsp/octave_numerics.h"

namespace brelix {
namespace {

constexpr float kNominal11[QelOctave11FreqList::kBandCount] = {1,   2,   4,    8,    16,   31.5f, 63,   125,
                                                               250, 500, 1000, 2000, 4000, 8000,  16000};

constexpr float kNominal13[QelOctave13FreqList::kBandCount] = {
    0.0625f, 0.075f, 0.1f,  0.125f, 0.15f, 0.2f,  0.25f, 0.3f,  0.4f,  0.5f,  0.63f,  0.8f,  1,     1.25f,
    1.6f,    2,      2.5f,  3.15f,  4,     5,     6.3f,  8,     10,    12.5f, 16,     20,    25,    31.5f,
    40,      50,     63,    80,     100,   125,   160,   200,   250,   315,   400,    500,   630,   800,
    1000,    1250,   1600,  2000,   2500,  3150,  4000,  5000,  6300,  8000,  10000,  12500, 16000, 20000};

// 1000 * 2^exponent, all in single precision.
float KiloTimesPowerOfTwo(float exponent) { return 1000.0f * std::pow(2.0f, exponent); }

}  // namespace

int32_t QelOctaveFreqList::NearestOf(const float* nominal, int32_t count, float f, bool exact) {
  const int32_t i = NearestIndex(nominal, count, f);
  if (exact && !NearlyEqual(f, nominal[i])) return -1;
  return i;
}

float QelOctave11FreqList::NominalCentre(int32_t band) const { return kNominal11[band]; }

int32_t QelOctave11FreqList::NearestBand(float f, bool exact) const {
  return NearestOf(kNominal11, kBandCount, f, exact);
}

float QelOctave11FreqList::ExactCentre(int32_t band) const { return KiloTimesPowerOfTwo(static_cast<float>(band - 10)); }

void QelOctave11FreqList::BandEdges(int32_t band, float* lower, float* upper) const {
  const float m = static_cast<float>(band - 10);
  *lower = KiloTimesPowerOfTwo(m - 0.5f);
  *upper = KiloTimesPowerOfTwo(m + 0.5f);
}

float QelOctave13FreqList::NominalCentre(int32_t band) const { return kNominal13[band]; }

int32_t QelOctave13FreqList::NearestBand(float f, bool exact) const {
  return NearestOf(kNominal13, kBandCount, f, exact);
}

float QelOctave13FreqList::ExactCentre(int32_t band) const {
  return KiloTimesPowerOfTwo(static_cast<float>(band - 42) / 3.0f);
}

void QelOctave13FreqList::BandEdges(int32_t band, float* lower, float* upper) const {
  const float m = static_cast<float>(band - 42);
  *lower = KiloTimesPowerOfTwo((m - 0.5f) / 3.0f);
  *upper = KiloTimesPowerOfTwo((m + 0.5f) / 3.0f);
}

QelOctave16FreqList::QelOctave16FreqList() {
  // Decimal sixth-octave steps (base 10^0.3), rounded to four significant digits.
  const float base = static_cast<float>(std::pow(10.0, 0.3));
  for (int32_t k = 0; k < kBandCount; ++k) {
    const float exponent = static_cast<float>(2 * k - 125) / 12.0f;
    const float power = std::pow(base, exponent);
    nominal_[k] = RoundSignificant(1000.0f * power, 4);
  }
}

float QelOctave16FreqList::NominalCentre(int32_t band) const { return nominal_[band]; }

int32_t QelOctave16FreqList::NearestBand(float f, bool exact) const {
  return NearestOf(nominal_.data(), kBandCount, f, exact);
}

float QelOctave16FreqList::ExactCentre(int32_t band) const {
  return KiloTimesPowerOfTwo(static_cast<float>(2 * band - 125) / 12.0f);
}

void QelOctave16FreqList::BandEdges(int32_t band, float* lower, float* upper) const {
  const float m = static_cast<float>(band - 63);
  *lower = KiloTimesPowerOfTwo((2.0f * (m - 0.5f) + 1.0f) / 12.0f);
  *upper = KiloTimesPowerOfTwo((2.0f * (m + 0.5f) + 1.0f) / 12.0f);
}

}  // namespace brelix
