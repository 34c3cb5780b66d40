/*
 * Stores, reads and prints the count-per-value sensitivity of an input. Both ways of changing the
 * count, fromMap and setStandardSensitivity, refuse 0, and the latter leaves that test to
 * countFromFigure.
 */
#include "app/model/calibration_digital_input.h"

#include <cmath>

#include "app/model/number_text.h"
#include "app/model/sensitivity.h"

namespace quorvane {

std::optional<int64_t> countFromFigure(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // Truncation comes before the zero test, so 0.9 becomes 0 and is refused, while -2.7 gives -2.
  double t = std::trunc(x);
  // 2^63 is the first double outside the range.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0 || t == 0) return std::nullopt;
  return static_cast<int64_t>(t);
}

Json CalibrationDigitalInput::toMap() const {
  Json map = Json::object();
  map["count"] = count;
  map["value"] = value;
  map["unit"] = unit;
  map["calibrate"] = calibrate ? calibrate->toMap() : Json(nullptr);
  return map;
}

void CalibrationDigitalInput::fromMap(const Json& map) {
  if (auto c = json::optInt(map, "count")) {
    if (*c == 0) throw JsonError("\"count\": must not be 0");
    count = *c;
  }
  // Keys are applied one after another, so a throw here leaves a count already read in place.
  if (auto v = json::optDouble(map, "value")) {
    if (*v == 0) throw JsonError("\"value\": must not be 0");
    value = *v;
  }
  if (auto u = json::optString(map, "unit")) unit = *u;
  if (const Json* calibration = json::optObject(map, "calibrate")) {
    // Read into a new object, because copies of this record share the old one and must not see it
    // change.
    auto result = std::make_shared<CalibrationResult>();
    if (result->fromMap(*calibration)) calibrate = std::move(result);
  }
}

std::string CalibrationDigitalInput::toString() const {
  return formatInt(count) + "/" + Sensitivity::format(value) + " " + unit;
}

std::string CalibrationDigitalInput::unitShown() const { return "/" + formatG(value) + " " + unit; }

std::optional<LocalDateTime> CalibrationDigitalInput::calibratedDate() const {
  if (!calibrate) return std::nullopt;
  return calibrate->dateTime;
}

bool CalibrationDigitalInput::setStandardSensitivity(double x) {
  auto c = countFromFigure(x);
  if (!c) return false;
  count = *c;
  value = 1.0;
  return true;
}

}  // namespace quorvane
