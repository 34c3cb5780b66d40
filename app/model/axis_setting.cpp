/*
 * Zoom and pan share one scheme: the limits are taken into working coordinates (log10 for a log
 * axis), moved there by linear arithmetic, and turned back into values at the end. The destination
 * is written only after the new limits pass their checks, and the old ones are read first, so it
 * may be the source range itself. The setting is also saved to and restored from a JSON map.
 */
#include "app/model/axis_setting.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

void BoxRange::unite(const BoxRange& other) {
  // A comparison with not-a-number is false, so this box's value stays.
  if (other.minX < minX) minX = other.minX;
  if (other.maxX > maxX) maxX = other.maxX;
  if (other.minY < minY) minY = other.minY;
  if (other.maxY > maxY) maxY = other.maxY;
}

Json AxisSetting::toMap() const {
  Json map = Json::object();
  map["min"] = min;
  map["max"] = max;
  // Saved maps hold the enumerator's position, so reordering AxisMode would change what they mean.
  map["mode"] = enumPosition(mode);
  map["auto"] = autoRange;
  return map;
}

void AxisSetting::fromMap(const Json& map) {
  min = json::getDouble(map, "min");
  max = json::getDouble(map, "max");
  auto position = json::getInt(map, "mode");
  auto m = enumFromPosition<AxisMode>(position);
  if (!m) throw JsonError("\"mode\": no axis mode at position " + std::to_string(position));
  mode = *m;
  autoRange = json::getBool(map, "auto");
}

double AxisSetting::log10(double x) {
  if (x == 0) return 1e-14;
  return std::log(std::fabs(x)) / std::log(10.0);
}

double AxisSetting::getValidLog10(double x) {
  // The negated test also raises not-a-number to the floor, along with zero and negative limits.
  if (!(x > 1e-10)) x = 1e-10;
  return log10(x);
}

bool AxisSetting::scaleAxis(const AxisRange& source, AxisMode mode, AxisRange& destination, double length,
                            double position, double factor) {
  if (factor == 1) return false;
  if (!std::isfinite(length) || !std::isfinite(position) || !std::isfinite(factor) || length <= 0 || factor <= 0) {
    return false;
  }
  double lo = source.min;
  double hi = source.max;
  if (mode == AxisMode::log) {
    lo = getValidLog10(lo);
    hi = getValidLog10(hi);
  }
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo <= 0) return false;
  double p = std::clamp(position, 0.0, length);
  double u = (hi - lo) / length;
  // v is the value under the pointer and stays at pixel p. Linear 0 to 100 over 200 pixels,
  // pointer at 50, factor 2: v is 25 and the new range 12.5 to 62.5.
  double v = lo + u * p;
  double scaled = u / factor;
  double n = v - p * scaled;
  double m = v + (length - p) * scaled;
  if (mode == AxisMode::log) {
    if (n < -10) return false;
    double a = std::pow(10.0, n);
    double b = std::pow(10.0, m);
    if (!std::isfinite(b)) return false;
    destination = {a, b};
  } else {
    if (!std::isfinite(n) || !std::isfinite(m)) return false;
    destination = {n, m};
  }
  return true;
}

bool AxisSetting::spanAxis(const AxisSetting& setting, AxisRange& destination, double length, double distance) {
  if (setting.autoRange) return false;
  if (!std::isfinite(length) || !std::isfinite(distance) || length <= 0) return false;
  double lo = setting.min;
  double hi = setting.max;
  if (setting.mode == AxisMode::log) {
    lo = getValidLog10(lo);
    hi = getValidLog10(hi);
  }
  double s = hi - lo;
  if (!std::isfinite(lo) || !std::isfinite(s) || s <= 0) return false;
  // A positive distance lowers both limits: log 1 to 1000 over 300 pixels, moved by 100, gives 0.1
  // to 100.
  double n = lo - distance * s / length;
  if (setting.mode == AxisMode::log) {
    // At the floor the pan stops with its span s intact, whereas a zoom is refused.
    if (n < -10) n = -10;
    double b = std::pow(10.0, n + s);
    if (!std::isfinite(b)) return false;
    destination = {std::pow(10.0, n), b};
  } else {
    if (!std::isfinite(n) || !std::isfinite(n + s)) return false;
    destination = {n, n + s};
  }
  return true;
}

}  // namespace quorvane
