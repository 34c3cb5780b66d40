#pragma once
// Turns the spots of lines into decimal-logarithm coordinates for the log axes.

#include <vector>

#include "app/chart/axis_mode.h"
#include "app/chart/line_chart_bar_data.h"

namespace quorvane::chart {

struct LineChartAxisModeHelper {
  // ln v / ln 10 for v > 0; NaN for a value at or below 0 and for NaN, so such a value leaves a
  // gap (drawn as a null spot's) and null spots stay null.
  static double toLog10(double v);
  // With both modes linear the very list passed in; otherwise copies of the lines with mapped spots.
  static const std::vector<LineChartBarData>& adjustByAxisMode(const std::vector<LineChartBarData>& bars,
                                                               AxisMode xAxisMode, AxisMode yAxisMode,
                                                               std::vector<LineChartBarData>& storage);
  static std::vector<LineChartBarData> adjustByAxisMode(const std::vector<LineChartBarData>& bars, AxisMode xAxisMode,
                                                        AxisMode yAxisMode);
};

}  // namespace quorvane::chart
