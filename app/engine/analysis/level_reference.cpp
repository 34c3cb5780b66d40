/*
 * Looks the unit up in the unit table, branches on its category to pick a preference reference,
 * and pairs that with a conversion into the reference's unit.
 */
#include "app/engine/analysis/level_reference.h"

#include <cmath>

#include "app/model/preference.h"
#include "app/model/unit_converter.h"
#include "app/model/unit_manager.h"

namespace quorvane {

LevelReference levelReferenceOf(const std::string& unit, const Preference& preference) {
  LevelReference out;
  const Unit* known = UnitManager::instance().getUnit(unit);
  if (!known) {
    out.reference = PhysicalQuantity{1, unit};
    out.converter = [](double x) { return x; };
    return out;
  }
  const std::string& category = known->category();
  if (category == "acceleration") {
    out.reference = preference.levelRefAcc;
  } else if (category == "velocity") {
    out.reference = preference.levelRefVel;
  } else if (category == "displacement") {
    out.reference = preference.levelRefDis;
  } else if (category == "pressure") {
    out.reference = preference.levelRefPre;
  } else {
    return out;
  }
  // When the two units do not convert, the converter stays empty, so usable() is false although a
  // reference is set.
  if (auto converter = UnitConverter::byUnits(unit, out.reference->u)) {
    out.converter = [c = *converter](double x) { return c.convert(x); };
  }
  return out;
}

}  // namespace quorvane
