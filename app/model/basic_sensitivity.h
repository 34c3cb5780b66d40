#pragma once
#include <string>

#include "app/model/number_text.h"

namespace quorvane {

// A sensitivity with its unit pair: `v` `l` per `r`.
struct BasicSensitivity {
  double v = 1.0;
  std::string l;
  std::string r;

  std::string unit() const { return l + "/" + r; }
  bool operator==(const BasicSensitivity&) const = default;
};

// One calibrated sensitivity offered to the user.
struct SensitivitySelection {
  double sensitivity = 0;
  double frequency = 0;  // Hz

  // "%g @ %g Hz"
  std::string toString() const { return formatG(sensitivity) + " @ " + formatG(frequency) + " Hz"; }
};

}  // namespace quorvane
