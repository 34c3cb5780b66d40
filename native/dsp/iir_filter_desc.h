#pragma once
// A cascade of recursive sections as handed out by the filter bank; owned by its user.

#include <cstdint>
#include <string>
#include <vector>

namespace brelix {

struct IirFilterDesc {
  std::string label;
  std::string name;
  std::vector<double> denominators;  // a-coefficients, section after section
  std::vector<double> numerators;    // b-coefficients, section after section
  std::vector<double> sectionGains;  // one per section
  int32_t denominatorCount = 0;
  int32_t numeratorCount = 0;
  int32_t sections = 0;
  double outputGain = 1.0;
  std::vector<double> scaledNumerators;  // numerators times their section's gain: what the cascade uses

  // Coefficients per section: numerator length M and denominator length K.
  int32_t NumeratorLength() const { return sections > 0 ? numeratorCount / sections : 0; }
  int32_t DenominatorLength() const { return sections > 0 ? denominatorCount / sections : 0; }
};

}  // namespace brelix
