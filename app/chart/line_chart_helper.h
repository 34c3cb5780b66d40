#pragma once
// The x and y extent of a set of lines, for the limits a caller leaves out. A small process-wide
// cache remembers the last few results.

#include <vector>

#include "app/chart/line_chart_bar_data.h"

namespace quorvane::chart {

struct LineChartMinMaxAxisValues {
  double minX = 0;
  double maxX = 0;
  double minY = 0;
  double maxY = 0;
  bool fromCache = false;

  friend bool operator==(const LineChartMinMaxAxisValues& a, const LineChartMinMaxAxisValues& b) {
    return sameNumber(a.minX, b.minX) && sameNumber(a.maxX, b.maxX) && sameNumber(a.minY, b.minY) &&
           sameNumber(a.maxY, b.maxY) && a.fromCache == b.fromCache;
  }
};

struct LineChartHelper {
  static constexpr size_t kCacheSize = 8;
  // From the finite coordinates only: all four 0 when no line holds a drawable spot, and lines
  // holding none are passed over.
  static LineChartMinMaxAxisValues calculateMaxAxisValues(const std::vector<LineChartBarData>& bars);
};

}  // namespace quorvane::chart
