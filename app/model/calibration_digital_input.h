#pragma once
// The digital sensitivity of one input: `count` counts stand for `value` of `unit`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/calibration_result.h"
#include "app/model/json.h"

namespace quorvane {

class CalibrationDigitalInput {
 public:
  int64_t count = 1;
  double value = 1.0;
  std::string unit;                              // may be empty
  std::shared_ptr<CalibrationResult> calibrate;  // the last calibration, shared by copies

  // {"count", "value", "unit", "calibrate" (map or null)}
  Json toMap() const;
  // Each key only when present; a "calibrate" map replaces the calibration only when it reads
  // completely. A count or value of 0 is refused. Throws JsonError.
  void fromMap(const Json& map);
  CalibrationDigitalInput makeCopy() const { return *this; }
  // "1000/1 m/s^2"
  std::string toString() const;
  // printf "/%g %s"
  std::string unitShown() const;
  std::optional<LocalDateTime> calibratedDate() const;
  // count = x truncated, value 1.0. False (nothing changed) when x does not truncate to a
  // count of at least one in magnitude within the 64-bit range.
  bool setStandardSensitivity(double x);

  bool operator==(const CalibrationDigitalInput&) const = default;
};

// x truncated toward zero when that is a usable count (non-zero, within the 64-bit range).
std::optional<int64_t> countFromFigure(double x);

}  // namespace quorvane
