/*
 * Computes the A, B, C and D curves in closed form and scales band powers by them in place.
 * ApplyBandWeighting takes each band's centre from the list, and WeightingGain turns the result of
 * WeightingDecibels into a factor. A second call on the same bands weights them again.
 */
#include "native/dsp/acoustic_weighting.h"

#include <cmath>

namespace brelix {
namespace {

// Squared pole frequencies of the weighting networks: 12200^2, 20.6^2, 107.7^2, 737.9^2, 158.5^2.
constexpr double kPole12200 = 1.4884e8;
constexpr double kPole20 = 424.36;
constexpr double kPole107 = 11599.29;
constexpr double kPole737 = 544496.41;
constexpr double kPole158 = 25122.25;

}  // namespace

double WeightingDecibels(int32_t code, float f) {
  const double fd = f;
  const double F = fd * fd;
  switch (code) {
    case kWeightingA:
      // The added constant brings the curve to about 0 dB at 1000 Hz. At 0 Hz the logarithm is
      // minus infinity, which WeightingGain turns into a gain of 0.
      return 20.0 * std::log10(kPole12200 * F * F /
                               ((F + kPole20) * std::sqrt((F + kPole107) * (F + kPole737)) * (F + kPole12200))) +
             2.0;
    case kWeightingB:
      return 20.0 * std::log10(kPole12200 * F * fd / ((F + kPole20) * std::sqrt(F + kPole158) * (F + kPole12200))) +
             0.17;
    case kWeightingC: return 20.0 * std::log10(kPole12200 * F / ((F + kPole20) * (F + kPole12200))) + 0.06;
    case kWeightingD: {
      const double a = 1037918.48 - F;
      const double b = 9837328.0 - F;
      const double h = (a * a + 1080768.16 * F) / (b * b + 11723776.0 * F) / (F + 79919.29) / (F + 1345600.0);
      // The divisor normalises the curve: at 1000 Hz sqrt(h) is about 6.897e-8, giving 0 dB.
      return 20.0 * std::log10(fd / 6.8966888496476e-5 * std::sqrt(h));
    }
    default: return 0.0;
  }
}

double WeightingGain(int32_t code, float f, bool powerRatio) {
  const double db = WeightingDecibels(code, f);
  return std::pow(10.0, db / (powerRatio ? 10.0 : 20.0));
}

void ApplyBandWeighting(float* bands, const QelOctaveFreqList& list, int32_t first, int32_t last, int32_t weighting) {
  if (weighting == kWeightingNone || weighting == -1) return;
  if (weighting < 1 || weighting > 7 || last < first) return;
  for (int32_t b = first; b <= last; ++b) {
    // Codes 5 to 7 are weightings without a curve here: they stay at 0 dB.
    const float f = weighting <= kWeightingD ? list.ExactCentre(b) : list.NominalCentre(b);
    const double gain = WeightingGain(weighting, f, true);
    // bands starts at band first, not at band 0 of the list.
    float& band = bands[b - first];
    band = static_cast<float>(static_cast<double>(band) * gain);
  }
}

}  // namespace brelix
