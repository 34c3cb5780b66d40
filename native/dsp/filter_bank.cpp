/*
 * Designs a fixed set of Butterworth filters as cascades of short recursive sections and hands
 * them out by name. Analog poles are mapped to the z-plane by PairOf, sorted, and written as six
 * coefficients and one gain per section. DesignBank runs once, on the first BuildFilterBank call,
 * and FindFilter copies a matching row into a separate IirFilterDesc, where the gains are
 * multiplied into the scaled numerators.
 */
#include "native/dsp/filter_bank.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

namespace brelix {
namespace {

struct PolePair {
  double a1;
  double a2;
};

// Every conjugate pole pair z, conj(z) becomes the denominator 1 - 2 Re(z) q + |z|^2 q^2, pole
// nearest the unit circle first.
void SortNearestFirst(std::vector<PolePair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const PolePair& a, const PolePair& b) { return a.a2 > b.a2; });
}

// Takes one pole of a conjugate pair; the real coefficients imply the other. A pole in the left
// half plane lands inside the unit circle, which keeps the section stable.
PolePair PairOf(std::complex<double> s) {
  const std::complex<double> z = (1.0 + s) / (1.0 - s);  // bilinear transform s = (z - 1)/(z + 1)
  return {-2.0 * z.real(), std::norm(z)};
}

// Butterworth low-pass for decimation by `factor`: passband to 0.8/factor of the input Nyquist
// frequency within 1 dB, 60 dB down from 1.2/factor on; the cut-off meets the stopband exactly.
FilterRegistration DesignLowPass(int factor) {
  constexpr double kPi = std::numbers::pi;
  const double passEdge = 0.8 / factor;
  const double stopEdge = 1.2 / factor;
  const double warpedPass = std::tan(kPi * passEdge / 2.0);
  const double warpedStop = std::tan(kPi * stopEdge / 2.0);
  const double stopPower = 999999.0;  // 10^(60/10) - 1
  const double passPower = std::pow(10.0, 0.1) - 1.0;
  // For factor 2 the warped edges are about 0.727 and 1.376, the quotient is about 11.87 and the
  // order becomes 12, giving six sections. Since the cut-off is tied to the stop edge, rounding up
  // leaves its slack in the passband.
  const int order =
      static_cast<int>(std::ceil(std::log10(stopPower / passPower) / (2.0 * std::log10(warpedStop / warpedPass))));
  const double cutOff = warpedStop / std::pow(stopPower, 1.0 / (2.0 * order));

  std::vector<PolePair> pairs;
  // The angles lie strictly between pi/2 and pi, one per conjugate pair. An odd order also has a
  // real pole at angle pi, which the branch after the pairs adds.
  for (int k = 1; k <= order / 2; ++k) {
    const double angle = kPi * (2.0 * k + order - 1.0) / (2.0 * order);
    pairs.push_back(PairOf(cutOff * std::polar(1.0, angle)));
  }
  SortNearestFirst(pairs);

  FilterRegistration row;
  char name[32];
  std::snprintf(name, sizeof name, "lo-1/%d", factor);
  row.name = name;
  for (const PolePair& p : pairs) {
    row.rows.insert(row.rows.end(), {1.0, 2.0, 1.0, 1.0, p.a1, p.a2});
    row.gains.push_back((1.0 + p.a1 + p.a2) / 4.0);  // unit gain at DC
  }
  if (order % 2 == 1) {
    const double pole = (1.0 - cutOff) / (1.0 + cutOff);  // the real analog pole -cutOff
    // Zeros pad this first-order section to six doubles, because FindFilter steps through the rows
    // in sixes and one section length serves the whole cascade.
    row.rows.insert(row.rows.end(), {1.0, 1.0, 0.0, 1.0, -pole, 0.0});
    row.gains.push_back((1.0 - pole) / 2.0);
  }
  row.sections = static_cast<int32_t>(row.gains.size());
  return row;
}

// Fourth-order Butterworth high-pass, -3 dB at cutOffHz for the rate rateHz.
FilterRegistration DesignHighPass(const char* nameFormat, double cutOffHz, int rateHz) {
  constexpr double kPi = std::numbers::pi;
  const double cutOff = std::tan(kPi * cutOffHz / rateHz);
  std::vector<PolePair> pairs;
  for (int k = 1; k <= 2; ++k) {
    // Dividing the cut-off by a low-pass prototype pole gives the high-pass pole; the prototype
    // angles are 5 pi/8 and 7 pi/8.
    pairs.push_back(PairOf(cutOff / std::polar(1.0, kPi * (2.0 * k + 3.0) / 8.0)));
  }
  SortNearestFirst(pairs);

  FilterRegistration row;
  char name[32];
  std::snprintf(name, sizeof name, nameFormat, rateHz);
  row.name = name;
  for (const PolePair& p : pairs) {
    row.rows.insert(row.rows.end(), {1.0, -2.0, 1.0, 1.0, p.a1, p.a2});
    row.gains.push_back((1.0 - p.a1 + p.a2) / 4.0);  // unit gain at the Nyquist frequency
  }
  row.sections = static_cast<int32_t>(row.gains.size());
  return row;
}

std::vector<FilterRegistration> DesignBank() {
  static constexpr int kFactors[] = {2, 3, 4, 6, 7, 8, 12, 14, 16, 21, 24, 28, 32, 42, 48, 64, 84, 96};
  static constexpr int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350, 6000,
                                   4000,  3675,  3000,  2000,  1575,  1500,  1000,  750,   525,  500};
  struct CutOff {
    const char* nameFormat;
    double hz;
  };
  static constexpr CutOff kCutOffs[] = {{"HI-5.3/%d", 5.3}, {"HI-10/%d", 10.0}, {"HI-20/%d", 20.0}, {"HI-50/%d", 50.0}};

  std::vector<FilterRegistration> bank;
  for (int factor : kFactors) bank.push_back(DesignLowPass(factor));
  for (const CutOff& cutOff : kCutOffs) {
    for (int rate : kRates) bank.push_back(DesignHighPass(cutOff.nameFormat, cutOff.hz, rate));
  }
  return bank;
}

}  // namespace

const std::vector<FilterRegistration>& BuildFilterBank() {
  // Initialisation of a local static is thread-safe, so concurrent first callers share one bank.
  static const std::vector<FilterRegistration> bank = DesignBank();
  return bank;
}

std::unique_ptr<IirFilterDesc> FindFilter(std::string_view name) {
  for (const FilterRegistration& row : BuildFilterBank()) {
    if (row.name != name) continue;
    auto desc = std::make_unique<IirFilterDesc>();
    desc->name = row.name;
    desc->sections = row.sections;
    for (int32_t s = 0; s < row.sections; ++s) {
      const double* r = &row.rows[static_cast<size_t>(6 * s)];
      desc->numerators.insert(desc->numerators.end(), r, r + 3);
      desc->denominators.insert(desc->denominators.end(), r + 3, r + 6);
    }
    desc->numeratorCount = static_cast<int32_t>(desc->numerators.size());
    desc->denominatorCount = static_cast<int32_t>(desc->denominators.size());
    desc->sectionGains.assign(row.gains.begin(), row.gains.begin() + row.sections);
    // A gain after the per-section ones would become the output gain; the designs above store
    // none, so this gives 1.0.
    desc->outputGain = row.gains.size() > static_cast<size_t>(row.sections) ? row.gains[row.sections] : 1.0;
    const int32_t m = desc->NumeratorLength();
    for (int32_t k = 0; k < desc->numeratorCount; ++k) {
      // Integer division finds the section: with three coefficients each, k = 7 belongs to section
      // 2.
      desc->scaledNumerators.push_back(desc->numerators[static_cast<size_t>(k)] *
                                       desc->sectionGains[static_cast<size_t>(k / m)]);
    }
    return desc;
  }
  return nullptr;
}

}  // namespace brelix
