#pragma once
#include <optional>
#include <string>

#include "app/model/unit.h"

namespace quorvane {

// Converts values between two units of one category of the unit table.
class UnitConverter {
 public:
  // Nothing when either name is unknown or their categories differ.
  static std::optional<UnitConverter> byUnits(const std::string& from, const std::string& to);

  double convert(double x) const { return to_->fromBase(from_->toBase(x)); }
  const Unit& from() const { return *from_; }
  const Unit& to() const { return *to_; }

 private:
  UnitConverter(const Unit& from, const Unit& to) : from_(&from), to_(&to) {}
  const Unit* from_;  // entries of the process-wide table
  const Unit* to_;
};

}  // namespace quorvane
