#pragma once
// One finished calibration of an input: its calibration points and the sensitivity before it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/model/basic_sensitivity.h"
#include "app/model/json.h"
#include "app/model/local_date_time.h"

namespace quorvane {

// One calibration point: frequency (Hz), measured value, reference value.
struct CalibrationResultItem {
  double f = 0;
  double m = 0;
  double rv = 0;
  bool operator==(const CalibrationResultItem&) const = default;
};

class CalibrationResult {
 public:
  // Kept as the five stored integers (year, month, day, hour, minute), not normalised, so a
  // placeholder date of year 0, month 0, day 0 reads back as written.
  LocalDateTime dateTime;
  std::vector<CalibrationResultItem> items;
  BasicSensitivity originSensitivity{1.0, "", ""};
  std::string refUnit;  // "dB" switches the arithmetic to levels

  // {"time": {"Y","M","D","h","m"}, "origin": {"v","l","r"}, "refUnit", "list": [{"f","m","rv"}]}
  Json toMap() const;
  // False on any missing key or wrong kind (fields read before stay changed: discard the
  // record). Points whose figure would divide by zero are kept: they answer no sensitivity.
  bool fromMap(const Json& map);
  // The calibrated sensitivity of point i; nothing for an index outside the list or a figure
  // that is 0 or not finite.
  std::optional<double> getCalibratedSensitivity(std::size_t i) const;

  bool operator==(const CalibrationResult&) const = default;
};

}  // namespace quorvane
