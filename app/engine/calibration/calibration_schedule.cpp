/*
 * Holds calibration points in a vector and searches them by frequency. The building functions
 * append points through add, so a new schedule starts with no measured levels. A result of exactly
 * 0 is the only mark of an unmeasured point: setResult replaces it, and finished and
 * indexOfEmptyFreq test it. Both tolerance lookups go through nearestIndexOfFreq, which scans the
 * whole list and so does not depend on the points being sorted.
 */
#include "app/engine/calibration/calibration_schedule.h"

#include <algorithm>
#include <cmath>

#include "app/model/enum_info.h"

namespace quorvane {

CalibrationSchedule CalibrationSchedule::fromList(std::string name, std::string unit, int64_t id, SpectrumUnit specU,
                                                  const std::vector<double>& values) {
  CalibrationSchedule schedule;
  schedule.name = std::move(name);
  schedule.unit = std::move(unit);
  schedule.id = id;
  schedule.specU = specU;
  // Comparing i + 1 with the size, instead of i with size() - 1, keeps an empty list from wrapping
  // the unsigned size. For {250, 114, 1000} the loop adds (250, 114) and stops at i = 2.
  for (size_t i = 0; i + 1 < values.size(); i += 2) schedule.add(values[i], values[i + 1]);
  return schedule;
}

CalibrationSchedule CalibrationSchedule::fromMap(const Json& map) {
  json::asObject(map, "schedule");
  CalibrationSchedule schedule;
  if (auto name = json::optString(map, "name")) schedule.name = std::move(*name);
  if (auto unit = json::optString(map, "unit")) schedule.unit = std::move(*unit);
  if (auto id = json::optInt(map, "id")) schedule.id = *id;
  if (auto position = json::optInt(map, "specU")) {
    auto specU = enumFromPosition<SpectrumUnit>(*position);
    if (!specU) throw JsonError("specU: " + std::to_string(*position) + " is not a spectrum unit (0 to 5)");
    schedule.specU = *specU;
  }
  if (const Json* items = json::optArray(map, "items")) {
    for (const Json& item : *items) {
      json::asObject(item, "items[]");
      if (!json::has(item, "freq") || !json::has(item, "amp")) continue;
      schedule.add(json::getDouble(item, "freq"), json::getDouble(item, "amp"));
    }
  }
  schedule.sortItems();
  return schedule;
}

CalibrationSchedule CalibrationSchedule::duplicate(const CalibrationSchedule& source) {
  CalibrationSchedule schedule;
  schedule.name = source.name;
  schedule.unit = source.unit;
  schedule.id = source.id;
  schedule.specU = source.specU;
  for (const auto& item : source.items) schedule.add(item.freq, item.amp);
  return schedule;
}

Json CalibrationSchedule::toMap() const {
  Json map = Json::object();
  map["name"] = name;
  map["unit"] = unit;
  map["id"] = id;
  map["specU"] = enumPosition(specU);
  Json list = Json::array();
  for (const auto& item : items) {
    Json entry = Json::object();
    entry["freq"] = item.freq;
    entry["amp"] = item.amp;
    list.push_back(std::move(entry));
  }
  map["items"] = std::move(list);
  return map;
}

void CalibrationSchedule::add(double freq, double amp) { items.push_back({freq, amp, 0}); }

void CalibrationSchedule::remove(const CalibrationScheduleItem& item) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    // Points are matched by address, so two with the same frequency and level stay distinct, and a
    // copy of a point removes nothing. After the erase the caller's reference no longer denotes
    // the removed point.
    if (&*it == &item) {
      items.erase(it);
      return;
    }
  }
}

void CalibrationSchedule::sortItems() {
  // A frequency that is not a number sorts last, so the order stays a strict weak one.
  std::stable_sort(items.begin(), items.end(), [](const CalibrationScheduleItem& a, const CalibrationScheduleItem& b) {
    if (std::isnan(a.freq)) return false;
    if (std::isnan(b.freq)) return true;
    return a.freq < b.freq;
  });
}

bool CalibrationSchedule::finished() const {
  // The empty test is needed because all_of is true for an empty range.
  return !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& i) { return i.result != 0; });
}

int64_t CalibrationSchedule::nearestIndexOfFreq(double f) const {
  int64_t best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const double distance = std::abs(items[i].freq - f);
    // The first point is taken whatever its distance; after that only a strictly smaller distance
    // wins. With points at 100 and 200, f = 150 gives index 0.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int64_t>(i);
      bestDistance = distance;
    }
  }
  return best;
}

int64_t CalibrationSchedule::indexOfEmptyFreq(double f, double tolerance) const {
  const int64_t index = nearestIndexOfFreq(f);
  if (index < 0) return -1;
  const auto& item = items[static_cast<size_t>(index)];
  // Only the nearest point is considered: if it is already measured the answer is -1, even when
  // another unmeasured point lies within the tolerance. With a point at 1000 and a tolerance of 5,
  // 996 matches and 995 does not.
  return std::abs(item.freq - f) < tolerance && item.result == 0 ? index : -1;
}

void CalibrationSchedule::setResult(double f, double value, double tolerance) {
  const int64_t index = nearestIndexOfFreq(f);
  if (index < 0) return;
  auto& item = items[static_cast<size_t>(index)];
  // An earlier result is overwritten, and a value of 0 makes the point count as unmeasured again.
  if (std::abs(item.freq - f) < tolerance) item.result = value;
}

}  // namespace quorvane
