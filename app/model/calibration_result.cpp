/*
 * Converts a calibration to and from its stored map and works out the sensitivity each point
 * yields. Reading accepts any numbers, so a point that cannot give a usable figure is turned away
 * only when its sensitivity is asked for.
 */
#include "app/model/calibration_result.h"

#include <cmath>

namespace quorvane {

Json CalibrationResult::toMap() const {
  Json time = Json::object();
  time["Y"] = dateTime.year;
  time["M"] = dateTime.month;
  time["D"] = dateTime.day;
  time["h"] = dateTime.hour;
  time["m"] = dateTime.minute;
  Json origin = Json::object();
  origin["v"] = originSensitivity.v;
  origin["l"] = originSensitivity.l;
  origin["r"] = originSensitivity.r;
  Json list = Json::array();
  for (const auto& item : items) {
    Json entry = Json::object();
    entry["f"] = item.f;
    entry["m"] = item.m;
    entry["rv"] = item.rv;
    list.push_back(std::move(entry));
  }
  Json map = Json::object();
  map["time"] = std::move(time);
  map["origin"] = std::move(origin);
  map["refUnit"] = refUnit;
  map["list"] = std::move(list);
  return map;
}

bool CalibrationResult::fromMap(const Json& map) {
  if (!json::has(map, "time") || !json::has(map, "origin") || !json::has(map, "list")) return false;
  try {
    const Json& time = json::getObject(map, "time");
    LocalDateTime t;
    t.year = json::getInt(time, "Y");
    t.month = json::getInt(time, "M");
    t.day = json::getInt(time, "D");
    t.hour = json::getInt(time, "h");
    t.minute = json::getInt(time, "m");
    // Assigned only once all five parts are read, so a bad part leaves the old date whole.
    dateTime = t;
    const Json& origin = json::getObject(map, "origin");
    originSensitivity.v = json::getDouble(origin, "v");
    originSensitivity.l = json::getString(origin, "l");
    originSensitivity.r = json::getString(origin, "r");
    refUnit = json::getString(map, "refUnit");
    items.clear();
    for (const Json& entry : json::getArray(map, "list")) {
      json::asObject(entry, "list");
      CalibrationResultItem item{json::getDouble(entry, "f"), json::getDouble(entry, "m"),
                                 json::getDouble(entry, "rv")};
      items.push_back(item);
    }
    return true;
  } catch (const JsonError&) {
    return false;
  }
}

std::optional<double> CalibrationResult::getCalibratedSensitivity(std::size_t i) const {
  if (i >= items.size()) return std::nullopt;
  const auto& item = items[i];
  double o = originSensitivity.v;
  // With an origin of 100, a linear point of rv 10 and m 9.5 gives 100 / (10 / 9.5) = 95. In dB,
  // rv 94 and m 100 give 100 / 10^(-6 / 20), about 199.5.
  double s =
      refUnit == "dB" ? o / (std::pow(10.0, item.rv / 20) / std::pow(10.0, item.m / 20)) : o / (item.rv / item.m);
  // In the linear case m = 0 makes the ratio infinite and s 0, while rv = 0 makes s infinite; both
  // end here.
  if (!std::isfinite(s) || s == 0) return std::nullopt;
  return s;
}

}  // namespace quorvane
