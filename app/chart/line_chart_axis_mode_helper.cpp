#include "app/chart/line_chart_axis_mode_helper.h"

#include <cmath>
#include <limits>

namespace quorvane::chart {

double LineChartAxisModeHelper::toLog10(double v) {
  // A value at or below 0 (a silent channel, an empty bin) has no place on a log axis: NaN makes
  // it a gap that takes no part in the limits.
  if (!(v > 0)) return std::numeric_limits<double>::quiet_NaN();
  return std::log(v) / std::log(10.0);
}

const std::vector<LineChartBarData>& LineChartAxisModeHelper::adjustByAxisMode(
    const std::vector<LineChartBarData>& bars, AxisMode xAxisMode, AxisMode yAxisMode,
    std::vector<LineChartBarData>& storage) {
  if (xAxisMode != AxisMode::log && yAxisMode != AxisMode::log) return bars;
  storage = adjustByAxisMode(bars, xAxisMode, yAxisMode);
  return storage;
}

std::vector<LineChartBarData> LineChartAxisModeHelper::adjustByAxisMode(const std::vector<LineChartBarData>& bars,
                                                                        AxisMode xAxisMode, AxisMode yAxisMode) {
  if (xAxisMode != AxisMode::log && yAxisMode != AxisMode::log) return bars;
  const bool logX = xAxisMode == AxisMode::log;
  const bool logY = yAxisMode == AxisMode::log;
  std::vector<LineChartBarData> result;
  result.reserve(bars.size());
  for (const auto& bar : bars) {
    std::vector<PwSpot> mapped;
    mapped.reserve(bar.spots().size());
    for (const PwSpot& s : bar.spots()) mapped.push_back({logX ? toLog10(s.x) : s.x, logY ? toLog10(s.y) : s.y});
    result.push_back(bar.copyWith(std::move(mapped)));
  }
  return result;
}

}  // namespace quorvane::chart
