#pragma once
// The reference a level in dB is taken against, chosen from a signal's unit.

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "app/model/physical_quantity.h"

namespace quorvane {

class Preference;

struct LevelReference {
  std::optional<PhysicalQuantity> reference;  // none: no level for this unit
  std::function<double(double)> converter;    // signal unit to the reference's unit; empty: none

  bool usable() const { return reference.has_value() && static_cast<bool>(converter); }
  // 20 log10 of the converted value over the reference.
  double level(double value) const { return 20 * std::log10(converter(value) / reference->v); }
};

// A unit outside the unit table is its own reference of 1, with values passing unchanged; a unit
// of the table takes the preference's level reference of its category (none for force and
// voltage) and a converter into that reference's unit.
LevelReference levelReferenceOf(const std::string& unit, const Preference& preference);

}  // namespace quorvane
