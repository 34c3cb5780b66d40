#pragma once
// How a graph axis of the FFT graph is scaled, and the zoom and pan arithmetic that turns a pinch
// or a drag into a new range (a logarithmic axis works in decades).

#include "app/model/enum_info.h"
#include "app/model/json.h"

namespace quorvane {

// Stored by position: 0 linear, 1 log. On a log axis the chart works in log10 coordinates.
enum class AxisMode { linear, log };
// The pointer gesture a graph axis is in.
enum class AxisScaleMode { none, scale, span };

QUORVANE_ENUM_INFO(AxisMode, "linear", "log");
QUORVANE_ENUM_INFO(AxisScaleMode, "none", "scale", "span");

// The result of a zoom or pan.
struct AxisRange {
  double min = 0;
  double max = 0;
  bool operator==(const AxisRange&) const = default;
};

// The bounding box of a graph's data.
struct BoxRange {
  double minX = 0;
  double maxX = 0;
  double minY = 0;
  double maxY = 0;
  // Widens this box to include the other; a not-a-number on either side keeps this box's value.
  void unite(const BoxRange& other);
};

struct AxisSetting {
  double min = 1;
  double max = 1000;
  AxisMode mode = AxisMode::log;
  bool autoRange = true;  // "auto": the graph chooses the range itself

  // {"min", "max", "mode", "auto"}
  Json toMap() const;
  // Reads all four keys, each required; throws JsonError (the setting may be partly changed).
  void fromMap(const Json& map);
  AxisSetting copy() const { return *this; }
  bool operator==(const AxisSetting&) const = default;

  // 1e-14 for 0 (that value itself), else log10 of |x|.
  static double log10(double x);
  // log10 of x raised to at least 1e-10: at most -10 for any x <= 1e-10.
  static double getValidLog10(double x);
  // Zoom by `factor` about the pointer at `position` pixels on an axis `length` pixels long.
  // False (destination untouched) for factor 1, a non-positive or non-finite length, factor or
  // range, or a log zoom reaching below 1e-10.
  static bool scaleAxis(const AxisRange& source, AxisMode mode, AxisRange& destination, double length, double position,
                        double factor);
  // Pan by `distance` pixels; false for an automatic setting or unusable figures.
  static bool spanAxis(const AxisSetting& setting, AxisRange& destination, double length, double distance);
};

}  // namespace quorvane
