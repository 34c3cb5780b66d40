/*
 * Maps axis values to plotting-area pixels and derives where grid lines run. A grid step comes
 * from the settings or from getEfficientInterval, is held to at least 1 on a log axis, passes
 * through boundedInterval, and then iterateThroughAxis turns it into values. Those values are
 * still in axis units, so a caller maps them with pixelX or pixelY.
 */
#include "app/chart/axis_chart_geometry.h"

#include <cmath>

#include "app/chart/chart_utils.h"

namespace quorvane::chart {

double AxisChartGeometry::pixelX(double x, double width, const AxisChartData& data) {
  const double range = data.maxX - data.minX;
  if (range == 0) return 0;
  return (x - data.minX) / range * width;
}

double AxisChartGeometry::pixelY(double y, double height, const AxisChartData& data) {
  const double range = data.maxY - data.minY;
  if (range == 0) return height;
  // Painter y grows downwards, hence the subtraction: with limits 0 and 10 and height 200, y = 2.5
  // gives 200 - 50 = 150.
  return height - (y - data.minY) / range * height;
}

double AxisChartGeometry::verticalGridStep(const AxisChartData& data, double width) {
  const auto& given = data.gridData.verticalInterval;
  if (data.xAxisMode != AxisMode::log)
    return given ? *given : Utils::getEfficientInterval(width, data.maxX - data.minX);
  // Only the automatic step is truncated: 2.7 becomes 2, and 0.4 becomes 0, which the next line
  // raises to 1.
  double step = given ? *given : std::trunc(Utils::getEfficientInterval(width, data.maxX - data.minX));
  return step < 1 ? 1 : step;
}

double AxisChartGeometry::horizontalGridStep(const AxisChartData& data, double height) {
  const auto& given = data.gridData.horizontalInterval;
  const double step = given ? *given : Utils::getEfficientInterval(height, data.maxY - data.minY);
  if (data.yAxisMode != AxisMode::log) return step;
  return step < 1 ? 1 : step;
}

std::vector<double> AxisChartGeometry::verticalGridValues(const AxisChartData& data, double width) {
  const double step = Utils::boundedInterval(verticalGridStep(data, width), data.maxX - data.minX, width);
  return AxisChartHelper::iterateThroughAxis(data.minX, data.maxX, data.baselineX, step, false, false);
}

std::vector<double> AxisChartGeometry::horizontalGridValues(const AxisChartData& data, double height) {
  const double step = Utils::boundedInterval(horizontalGridStep(data, height), data.maxY - data.minY, height);
  return AxisChartHelper::iterateThroughAxis(data.minY, data.maxY, data.baselineY, step, false, false);
}

}  // namespace quorvane::chart
