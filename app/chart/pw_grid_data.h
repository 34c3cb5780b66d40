#pragma once
// The grid: vertical lines at x values, horizontal lines at y values, each step automatic unless
// given. A zero step is refused when the record is made.

#include <optional>

#include "app/chart/pw_line.h"

namespace quorvane::chart {

struct PwGridData {
  struct Args {
    bool show = true;
    bool drawHorizontalLine = true;
    std::optional<double> horizontalInterval{};
    GetDrawingGridLine getDrawingHorizontalLine = defaultGridLineCallback();
    CheckToShowGrid checkToShowHorizontalLine = showAllGrids();
    bool drawVerticalLine = true;
    std::optional<double> verticalInterval{};
    GetDrawingGridLine getDrawingVerticalLine = defaultGridLineCallback();
    CheckToShowGrid checkToShowVerticalLine = showAllGrids();
  };

  PwGridData() : PwGridData(Args{}) {}
  // Throws std::invalid_argument for a zero interval.
  explicit PwGridData(Args args);

  bool show{};
  bool drawHorizontalLine{};
  std::optional<double> horizontalInterval{};
  GetDrawingGridLine getDrawingHorizontalLine{};
  CheckToShowGrid checkToShowHorizontalLine{};
  bool drawVerticalLine{};
  std::optional<double> verticalInterval{};
  GetDrawingGridLine getDrawingVerticalLine{};
  CheckToShowGrid checkToShowVerticalLine{};

  friend bool operator==(const PwGridData& a, const PwGridData& b);
};

}  // namespace quorvane::chart
