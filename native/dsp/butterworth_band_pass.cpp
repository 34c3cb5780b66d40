#include "native/dsp/butterworth_band_pass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace brelix {

namespace {

constexpr int kPrototypeOrder = 4;
constexpr int kSections = kPrototypeOrder;  // the band-pass has twice the order: one section per prototype pole

using Complex = std::complex<double>;

}  // namespace

IirFilterDesc ButterworthBandPass(double lower, double upper, double rate) {
  const double pi = std::numbers::pi;
  // Prewarped edges for s = (z - 1) / (z + 1).
  const double w1 = std::tan(pi * lower / rate);
  const double w2 = std::tan(pi * upper / rate);
  const double centreSquared = w1 * w2;
  const double width = w2 - w1;

  // Low-pass prototype poles e^(i pi (2k + n - 1) / 2n), k = 1 ... n, in the upper half plane only;
  // each gives two band-pass poles, and their conjugates come from the lower half's twins.
  std::vector<Complex> poles;
  for (int k = 1; k <= kPrototypeOrder; ++k) {
    const Complex p = std::polar(1.0, pi * (2.0 * k + kPrototypeOrder - 1) / (2.0 * kPrototypeOrder));
    if (p.imag() <= 0.0) continue;
    const Complex half = p * width / 2.0;
    const Complex root = std::sqrt(half * half - centreSquared);
    for (const Complex s : {half + root, half - root}) {
      const Complex z = (1.0 + s) / (1.0 - s);
      poles.push_back(z.imag() >= 0.0 ? z : std::conj(z));
    }
  }
  std::sort(poles.begin(), poles.end(), [](const Complex& a, const Complex& b) { return std::norm(a) > std::norm(b); });

  // Unit gain of every section at the centre: |H| = |e^2jw + a1 e^jw + a2| / |e^2jw - 1| there.
  const double centre = 2.0 * std::atan(std::sqrt(centreSquared));
  const Complex e1 = std::polar(1.0, centre), e2 = std::polar(1.0, 2.0 * centre);
  IirFilterDesc desc;
  desc.sections = kSections;
  for (const Complex& z : poles) {
    const double a1 = -2.0 * z.real(), a2 = std::norm(z);
    const double gain = std::abs(e2 + a1 * e1 + a2) / std::abs(e2 - 1.0);
    desc.numerators.insert(desc.numerators.end(), {1.0, 0.0, -1.0});
    desc.denominators.insert(desc.denominators.end(), {1.0, a1, a2});
    desc.sectionGains.push_back(gain);
    desc.scaledNumerators.insert(desc.scaledNumerators.end(), {gain, 0.0, -gain});
  }
  desc.numeratorCount = static_cast<int32_t>(desc.numerators.size());
  desc.denominatorCount = static_cast<int32_t>(desc.denominators.size());
  desc.outputGain = 1.0;
  return desc;
}

}  // namespace brelix
