/*
 * Maps frequencies to octave, third-octave and sixth-octave bands and picks the band-pass filter
 * that measures a band at a given sample rate. Each list's constructor gives its rate plans to the
 * shared base and then calls BuildBandFilters, which designs one filter per plan and band. Lookups
 * by rate start from RateFamily, find a plan through PlanIndex and end as a highest band, a rate
 * or a pointer into the stored designs. The designs do not change after construction, so such a
 * pointer lasts as long as its list.
 */
#include "native/dsp/qel_octave_freq_list.h"

#include <cmath>
#include <limits>

#include "native/dsp/butterworth_band_pass.h"
#include "native/dsp/octave_numerics.h"

namespace brelix {
namespace {

constexpr float kNominal11[QelOctave11FreqList::kBandCount] = {1,   2,   4,    8,    16,   31.5f, 63,   125,
                                                               250, 500, 1000, 2000, 4000, 8000,  16000};

constexpr float kNominal13[QelOctave13FreqList::kBandCount] = {
    0.0625f, 0.075f, 0.1f, 0.125f, 0.15f, 0.2f, 0.25f, 0.3f, 0.4f, 0.5f,  0.63f, 0.8f,  1,     1.25f,
    1.6f,    2,      2.5f, 3.15f,  4,     5,    6.3f,  8,    10,   12.5f, 16,    20,    25,    31.5f,
    40,      50,     63,   80,     100,   125,  160,   200,  250,  315,   400,   500,   630,   800,
    1000,    1250,   1600, 2000,   2500,  3150, 4000,  5000, 6300, 8000,  10000, 12500, 16000, 20000};

// 1000 * 2^exponent, all in single precision.
float KiloTimesPowerOfTwo(float exponent) { return 1000.0f * std::pow(2.0f, exponent); }

constexpr float kBinaryReference = 65536.0f;

// Whether rate is base * 2^n for an integer n: log2 of the quotient within 1e-12 of an integer,
// or rate the single-precision value of base * 2^n.
bool IsPowerOfTwoMultiple(float rate, double base) {
  const double l = std::log2(static_cast<double>(rate) / base);
  const double n = std::round(l);
  if (std::fabs(l - n) < 1e-12) return true;
  // A fractional base needs this second test: 13107.2 is 0.2 * 2^16, but its float is off by more
  // than 1e-12 in log2, so the product is rounded to float and compared.
  return std::fabs(n) < 1000 && static_cast<float>(std::ldexp(base, static_cast<int>(n))) == rate;
}

// An integer log2 of q, or nothing.
bool WholeLog2(double q, int64_t* out) {
  if (!(q > 0.0) || !std::isfinite(q)) return false;
  const double l = std::log2(q);
  const double n = std::round(l);
  if (std::fabs(l - n) > 1e-9) return false;
  *out = static_cast<int64_t>(n);
  return true;
}

}  // namespace

// For example, 25600 is 25 * 2^10 and gives 2, while 44100 fits no base and gives 0, for which
// PlanIndex finds no plan.
int32_t QelOctaveFreqList::RateFamily(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
  if (IsPowerOfTwoMultiple(rate, 1.0)) return 1;
  if (IsPowerOfTwoMultiple(rate, 25.0)) return 2;
  if (IsPowerOfTwoMultiple(rate, 5.0)) return 3;
  if (IsPowerOfTwoMultiple(rate, 0.2)) return 4;
  if (IsPowerOfTwoMultiple(rate, 48000.0)) return 5;
  return 0;
}

int32_t QelOctaveFreqList::PlanIndex(int32_t family) const {
  if (family == 4) family = 1;
  for (size_t i = 0; i < multirate_.plans.size(); ++i) {
    if (multirate_.plans[i].family == family) return static_cast<int32_t>(i);
  }
  return -1;
}

// Counts the groups below the top one, rounding up, and halves the reference rate factorBits times
// for each. In the third-octave list at 65536 Hz the threshold is 50: bands 50 to 55 stay at
// 65536, bands 44 to 49 run at 16384 and band 43 at 4096.
float QelOctaveFreqList::DecimatedRate(int32_t band, int32_t family, int32_t* factor) const {
  int32_t index = PlanIndex(family);
  // Families without a plan borrow that of family 1, so a list must include family 1 or the index
  // below stays -1.
  if (index < 0) index = PlanIndex(1);
  const RatePlan& plan = multirate_.plans[static_cast<size_t>(index)];
  const int64_t group = multirate_.groupBands;
  const int64_t threshold = int64_t{plan.top} - group + 1;  // the lowest band of the top group
  const int64_t groupsBelow = band >= threshold ? 0 : (threshold - band + group - 1) / group;
  if (factor) *factor = multirate_.factorBits;
  const int64_t halvings = std::min<int64_t>(groupsBelow * multirate_.factorBits, 1000);
  return static_cast<float>(std::ldexp(static_cast<double>(plan.reference), -static_cast<int>(halvings)));
}

float QelOctaveFreqList::ReferenceRate(int32_t band, float rate) const {
  return DecimatedRate(band, RateFamily(rate), nullptr);
}

int32_t QelOctaveFreqList::HighestBand(float rate) const {
  const int32_t index = PlanIndex(RateFamily(rate));
  if (index < 0) return -1;
  const RatePlan& plan = multirate_.plans[static_cast<size_t>(index)];
  double octaves = std::log2(static_cast<double>(plan.reference) / std::min(plan.reference, rate));
  // Without this snap, a quotient a hair above 2 octaves would make ceil take off one band too
  // many. In the third-octave list 16384 Hz is 2 octaves down and costs 6 bands: 55 - 6 = 49.
  if (std::fabs(octaves - std::round(octaves)) < 1e-9) octaves = std::round(octaves);
  const double highest = plan.top - std::ceil(multirate_.bandsPerOctave * octaves);
  return highest < 0.0 ? -1 : static_cast<int32_t>(highest);
}

// Third-octave band 46 at 8192 Hz has the decimated rate 16384, one octave up, so it uses design
// 49, which also runs at 16384. Band 49 at 8192 Hz would need design 52, made for 65536, and gets
// null.
const IirFilterDesc* QelOctaveFreqList::BandFilter(int32_t band, float rate) const {
  const int32_t family = RateFamily(rate);
  const int32_t index = PlanIndex(family);
  // Zero, negative and NaN rates are family 0 and leave here, so the division below has a positive
  // divisor.
  if (index < 0) return nullptr;
  const RatePlan& plan = multirate_.plans[static_cast<size_t>(index)];
  if (band < 0 || band > plan.top) return nullptr;
  const float decimated = DecimatedRate(band, family, nullptr);
  int64_t octaves = 0;
  if (!WholeLog2(static_cast<double>(decimated) / rate, &octaves)) return nullptr;
  // Run 2^octaves slower, the band's edges are where those of the band that many octaves higher
  // lie at the decimated rate; that design serves when that band runs at the same rate.
  const int64_t design = band + octaves * multirate_.bandsPerOctave;
  if (design < 0 || design > plan.top) return nullptr;
  if (DecimatedRate(static_cast<int32_t>(design), family, nullptr) != decimated) return nullptr;
  return &filters_[static_cast<size_t>(index)][static_cast<size_t>(design)];
}

// Calls the virtual BandEdges, so it must run from the derived constructor, not the base one.
// Designs are stored by plan order and then by band, the two indices BandFilter uses.
void QelOctaveFreqList::BuildBandFilters() {
  filters_.clear();
  for (const RatePlan& plan : multirate_.plans) {
    std::vector<IirFilterDesc>& designs = filters_.emplace_back();
    for (int32_t band = 0; band <= plan.top; ++band) {
      float lower = 0.0f, upper = 0.0f;
      BandEdges(band, &lower, &upper);
      designs.push_back(ButterworthBandPass(lower, upper, DecimatedRate(band, plan.family, nullptr)));
    }
  }
}

// There is no plan for family 5, so 48000 Hz gets -1 from HighestBand and null from BandFilter,
// while DecimatedRate still answers from the 65536 Hz plan.
QelOctave11FreqList::QelOctave11FreqList()
    : QelOctaveFreqList(Multirate{1, 1, 1, {{1, kBinaryReference, 14}, {2, 51200.0f, 13}, {3, 5120.0f, 10}}}) {
  BuildBandFilters();
}

QelOctave13FreqList::QelOctave13FreqList()
    : QelOctaveFreqList(
          Multirate{3, 6, 2, {{1, kBinaryReference, 55}, {2, 51200.0f, 54}, {3, 5120.0f, 44}, {5, 48000.0f, 53}}}) {
  BuildBandFilters();
}

int32_t QelOctaveFreqList::NearestOf(const float* nominal, int32_t count, float f, bool exact) {
  const int32_t i = NearestIndex(nominal, count, f);
  if (exact && !NearlyEqual(f, nominal[i])) return -1;
  return i;
}

float QelOctave11FreqList::NominalCentre(int32_t band) const { return kNominal11[band]; }

int32_t QelOctave11FreqList::NearestBand(float f, bool exact) const {
  return NearestOf(kNominal11, kBandCount, f, exact);
}

float QelOctave11FreqList::ExactCentre(int32_t band) const {
  return KiloTimesPowerOfTwo(static_cast<float>(band - 10));
}

// The edges lie half a band either side in the exponent: band 10 spans about 707 to 1414 Hz.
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

QelOctave16FreqList::QelOctave16FreqList()
    : QelOctaveFreqList(Multirate{6, 12, 2, {{1, kBinaryReference, 89}, {2, 51200.0f, 88}, {3, 5120.0f, 68}}}) {
  // Decimal sixth-octave steps (base 10^0.3), rounded to four significant digits.
  const float base = static_cast<float>(std::pow(10.0, 0.3));
  for (int32_t k = 0; k < kBandCount; ++k) {
    // The odd numerator puts 1000 Hz between bands 62 and 63; band 63 has exponent 1/12 and the
    // label 1059.
    const float exponent = static_cast<float>(2 * k - 125) / 12.0f;
    const float power = std::pow(base, exponent);
    nominal_[k] = RoundSignificant(1000.0f * power, 4);
  }
  BuildBandFilters();
}

float QelOctave16FreqList::NominalCentre(int32_t band) const { return nominal_[band]; }

int32_t QelOctave16FreqList::NearestBand(float f, bool exact) const {
  return NearestOf(nominal_.data(), kBandCount, f, exact);
}

float QelOctave16FreqList::ExactCentre(int32_t band) const {
  return KiloTimesPowerOfTwo(static_cast<float>(2 * band - 125) / 12.0f);
}

// The added 1 makes up for the half-band offset: band 63 runs from 1000 to about 1122 Hz, and band
// 62 ends at 1000.
void QelOctave16FreqList::BandEdges(int32_t band, float* lower, float* upper) const {
  const float m = static_cast<float>(band - 63);
  *lower = KiloTimesPowerOfTwo((2.0f * (m - 0.5f) + 1.0f) / 12.0f);
  *upper = KiloTimesPowerOfTwo((2.0f * (m + 0.5f) + 1.0f) / 12.0f);
}

}  // namespace brelix
