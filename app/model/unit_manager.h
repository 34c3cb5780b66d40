#pragma once
// The process-wide unit table, built once on first use and never changed.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/model/unit.h"

namespace quorvane {

// A conversion between units that are unknown or of different categories.
class UnitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UnitManager {
 public:
  static const UnitManager& instance();

  // "acceleration", "velocity", "displacement", "pressure", "force", "voltage".
  std::vector<std::string> categories() const;
  // Finds "dB" too; null when unknown.
  const Unit* getUnit(const std::string& name) const;
  // The ratio units of a category in table order; "pressure" ends with "dB". Nothing for an
  // unknown category.
  std::optional<std::vector<const Unit*>> getAllUnit(const std::string& category) const;
  // All units of the named unit's category; empty for an unknown unit.
  std::vector<const Unit*> getAllUnitsByUnit(const std::string& name) const;
  // x converted from one unit to the other; equal names give x unchanged. Throws UnitError.
  double translate(const std::string& from, const std::string& to, double x) const;
  const UnitdB& dB() const { return dB_; }

 private:
  UnitManager();
  void init();

  std::vector<std::unique_ptr<Unit>> owned_;
  std::vector<std::pair<std::string, std::vector<const Unit*>>> unitsByCategory_;  // filling order
  std::map<std::string, const Unit*> unitsByName_;
  UnitdB dB_;
};

}  // namespace quorvane
