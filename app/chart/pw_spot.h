#pragma once
// A point of a chart line in chart coordinates. (NaN, NaN) is the null spot: a gap in a line.

#include <QString>
#include <cmath>
#include <limits>
#include <vector>

#include "app/chart/chart_values.h"

namespace quorvane::chart {

struct PwSpot {
  double x = 0;
  double y = 0;

  static PwSpot nullSpot() {
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  }
  bool isNull() const { return std::isnan(x) && std::isnan(y); }
  // Both coordinates finite: a spot with a coordinate that is not a number is a gap as well.
  bool isDrawable() const { return std::isfinite(x) && std::isfinite(y); }
  QString toString() const;

  friend bool operator==(const PwSpot& a, const PwSpot& b) { return sameNumber(a.x, b.x) && sameNumber(a.y, b.y); }
};

// Runs of consecutive non-null spots; null spots separate runs and empty runs are dropped.
std::vector<std::vector<PwSpot>> splitByNullSpots(const std::vector<PwSpot>& spots);

}  // namespace quorvane::chart
