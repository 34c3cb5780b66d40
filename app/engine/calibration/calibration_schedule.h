#pragma once
// A calibration schedule: the reference points of a calibrator (frequency and level), the unit of
// the levels and the spectrum unit in which the FFT measures them. A run fills in each point's
// measured level; the map form is also the element of the stored schedule list.

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/json.h"

namespace quorvane {

struct CalibrationScheduleItem {
  double freq = 0;    // Hz, the point's nominal frequency
  double amp = 0;     // the reference level in the schedule's unit
  double result = 0;  // the measured level in the schedule's unit; 0 while not measured, never stored
};

class CalibrationSchedule {
 public:
  std::string name;
  std::string unit;  // "dB" switches the sensitivity arithmetic to levels
  std::vector<CalibrationScheduleItem> items;
  int64_t id = 0;
  SpectrumUnit specU = SpectrumUnit::amplitude;

  // One item per (frequency, level) pair in order; an odd last value is ignored. Not sorted.
  static CalibrationSchedule fromList(std::string name, std::string unit, int64_t id, SpectrumUnit specU,
                                      const std::vector<double>& values);
  // Every key is optional; an item without "freq" or "amp" is skipped; the items are sorted by
  // frequency afterwards. Throws JsonError for a non-text name or unit, a non-integer id, a
  // "specU" outside 0-5, or anything but a real number where "freq" or "amp" belongs.
  static CalibrationSchedule fromMap(const Json& map);
  // The same name, unit, id, spectrum unit and points, results cleared.
  static CalibrationSchedule duplicate(const CalibrationSchedule& schedule);

  // {"name", "unit", "id", "specU", "items": [{"freq", "amp"}]}; results are not written.
  Json toMap() const;

  // Appends a point with no result; callers sort afterwards.
  void add(double freq, double amp);
  // Removes that very point object; nothing for a point of another schedule.
  void remove(const CalibrationScheduleItem& item);
  // Ascending frequency; equal frequencies keep their order.
  void sortItems();
  // At least one point and every point measured.
  bool finished() const;
  // The point whose frequency is nearest to f, the first on a tie; -1 without points.
  int64_t nearestIndexOfFreq(double f) const;
  // The nearest point when it lies strictly within tolerance of f and is not measured; else -1.
  int64_t indexOfEmptyFreq(double f, double tolerance) const;
  // The nearest point takes the value when it lies strictly within tolerance of f.
  void setResult(double f, double value, double tolerance);
  // Whether the levels are decibels.
  bool isLevelUnit() const { return unit == "dB"; }
};

}  // namespace quorvane
