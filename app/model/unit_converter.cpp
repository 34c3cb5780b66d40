/*
 * Looks both names up in the process-wide table; the null tests come first because comparing
 * categories dereferences both pointers.
 */
#include "app/model/unit_converter.h"

#include "app/model/unit_manager.h"

namespace quorvane {

std::optional<UnitConverter> UnitConverter::byUnits(const std::string& from, const std::string& to) {
  const auto& units = UnitManager::instance();
  const Unit* a = units.getUnit(from);
  const Unit* b = units.getUnit(to);
  if (!a || !b || a->category() != b->category()) return std::nullopt;
  return UnitConverter(*a, *b);
}

}  // namespace quorvane
