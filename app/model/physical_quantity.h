#pragma once
#include <string>

#include "app/model/number_text.h"

namespace quorvane {

// A value with its unit name, such as the level references of the settings.
struct PhysicalQuantity {
  double v = 0;
  std::string u;

  // "1.0 m/s^2", "1e-9 m"
  std::string toString() const { return plainNumber(v) + " " + u; }
  bool operator==(const PhysicalQuantity&) const = default;
};

}  // namespace quorvane
