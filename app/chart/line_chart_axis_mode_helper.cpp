#include "app/chart/line_chart_axis_mode_helper.h"

#include <cmath>

namespace quorvane::chart {

double LineChartAxisModeHelper::toLog10(double v) {
  const double magnitude = std::fabs(v);
  if (magnitude == 0) return 1e-14;
  return std::log(magnitude) / std::log(10.0);
}

const std::vector<LineChartBarData>& LineChartAxisModeHelper::adjustByAxisMode(
    const std::vector<LineChartBarData>& bars, AxisMode xAxisMode, AxisMode yAxisMode,
    std::vector<LineChartBarData>& storage) {
  if (xAxisMode != AxisMode::log && yAxisMode != AxisMode::log) return bars;
  storage = adjustByAxisMode(bars, xAxisMode, yAxisMode);
  return storage;
}

std::vector<LineChartBarData> LineChartAxisModeHelper::adjustByAxisMode(
    const std::vector<LineChartBarData>& bars, AxisMode xAxisMode, AxisMode yAxisMode) {
  if (xAxisMode != AxisMode::log && yAxisMode != AxisMode::log) return bars;
  const bool logX = xAxisMode == AxisMode::log;
  const bool logY = yAxisMode == AxisMode::log;
  std::vector<LineChartBarData> result;
  result.reserve(bars.size());
  for (const auto& bar : bars) {
    std::vector<PwSpot> mapped;
    mapped.reserve(bar.spots().size());
    for (const PwSpot& s : bar.spots())
      mapped.push_back({logX ? toLog10(s.x) : s.x, logY ? toLog10(s.y) : s.y});
    result.push_back(bar.copyWith(std::move(mapped)));
  }
  return result;
}

}  // namespace quorvane::chart
