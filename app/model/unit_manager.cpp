/*
 * Builds the unit table and answers lookups by name and by category, as well as conversions. One
 * list owns the ratio units; the category lists and the name map hold pointers to them, and the dB
 * unit is a member of its own. A conversion goes through the category's base unit, so one ratio
 * per unit is enough for every pair.
 */
#include "app/model/unit_manager.h"

#include <algorithm>
#include <iterator>

namespace quorvane {

const UnitManager& UnitManager::instance() {
  // A local static is built by the first caller, once even when several threads arrive together.
  static const UnitManager manager;
  return manager;
}

UnitManager::UnitManager() { init(); }

void UnitManager::init() {
  struct Row {
    const char* category;
    const char* name;
    double ratio;
  };
  // "g" is 9.81 m/s^2 here while "kgf" uses 9.80665 N; both are kept exactly as the stored
  // sensitivities expect them.
  static const Row kTable[] = {
      {"acceleration", "g", 9.81},
      {"acceleration", "m/s^2", 1},
      {"voltage", "kV", 1000},
      {"voltage", "V", 1},
      {"voltage", "mV", 0.001},
      {"displacement", "km", 1000},
      {"displacement", "m", 1},
      {"displacement", "mm", 0.001},
      {"displacement", "um", 1e-6},
      {"displacement", "g*s^2", 9.81},
      {"velocity", "m/s", 1},
      {"velocity", "mm/s", 0.001},
      {"velocity", "km/h", 1 / 3.6},
      {"velocity", "g*s", 9.81},
      {"force", "N", 1},
      {"force", "Lbf", 4.44822162},
      {"force", "kgf", 9.80665},
      {"pressure", "MPa", 1e6},
      {"pressure", "Pa", 1},
      {"pressure", "uPa", 1e-6},
  };
  for (const auto& row : kTable) {
    // Each unit has its own allocation, so the pointers taken below stay valid when owned_ grows.
    owned_.push_back(std::make_unique<Unit>(Unit::fromRatio(row.name, row.category, row.ratio)));
    const Unit* unit = owned_.back().get();
    auto it = std::find_if(unitsByCategory_.begin(), unitsByCategory_.end(),
                           [&](const auto& entry) { return entry.first == row.category; });
    // A category gets its list at its first row, which keeps the lists in table order.
    if (it == unitsByCategory_.end()) {
      unitsByCategory_.emplace_back(row.category, std::vector<const Unit*>{});
      it = std::prev(unitsByCategory_.end());
    }
    it->second.push_back(unit);
  }
  for (const auto& [category, units] : unitsByCategory_) {
    for (const Unit* unit : units) unitsByName_[unit->name()] = unit;
  }
  // dB is not a table row, so it is entered by name here and added to the pressure list in
  // getAllUnit.
  unitsByName_[dB_.name()] = &dB_;
}

std::vector<std::string> UnitManager::categories() const {
  return {"acceleration", "velocity", "displacement", "pressure", "force", "voltage"};
}

const Unit* UnitManager::getUnit(const std::string& name) const {
  auto it = unitsByName_.find(name);
  return it == unitsByName_.end() ? nullptr : it->second;
}

std::optional<std::vector<const Unit*>> UnitManager::getAllUnit(const std::string& category) const {
  for (const auto& [name, units] : unitsByCategory_) {
    if (name != category) continue;
    // A copy, so adding dB leaves the shared list as it is.
    std::vector<const Unit*> list = units;
    if (category == "pressure") list.push_back(&dB_);
    return list;
  }
  return std::nullopt;
}

std::vector<const Unit*> UnitManager::getAllUnitsByUnit(const std::string& name) const {
  const Unit* unit = getUnit(name);
  if (!unit) return {};
  return getAllUnit(unit->category()).value_or(std::vector<const Unit*>{});
}

double UnitManager::translate(const std::string& from, const std::string& to, double x) const {
  // Equal names return before the lookup, so even an unknown name passes and x picks up no
  // rounding.
  if (from == to) return x;
  const Unit* a = getUnit(from);
  if (!a) throw UnitError("Unit dose not exist: " + from);
  const Unit* b = getUnit(to);
  if (!b) throw UnitError("Unit dose not exist: " + to);
  if (a->category() != b->category()) throw UnitError("Units are not same category: " + from + " and " + to);
  // For 36 km/h to mm/s, toBase gives about 10 m/s and fromBase about 10000 mm/s.
  return b->fromBase(a->toBase(x));
}

}  // namespace quorvane
