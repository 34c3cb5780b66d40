#pragma once
// Value-to-pixel mapping of the plotting area and the values of the grid lines. y grows upwards:
// minY lies on the bottom edge. Nothing clamps: values outside the limits map outside the area.

#include <QSizeF>
#include <vector>

#include "app/chart/axis_chart_data.h"

namespace quorvane::chart {

struct AxisChartGeometry {
  // A zero x range maps every x to the left edge, a zero y range every y to the bottom edge.
  static double pixelX(double x, double width, const AxisChartData& data);
  static double pixelY(double y, double height, const AxisChartData& data);
  static double pixelX(double x, QSizeF size, const AxisChartData& data) { return pixelX(x, size.width(), data); }
  static double pixelY(double y, QSizeF size, const AxisChartData& data) { return pixelY(y, size.height(), data); }

  // The step between vertical (x) and horizontal (y) grid lines. On a log axis no step is finer
  // than one decade; the automatic x step is also a whole number of decades.
  static double verticalGridStep(const AxisChartData& data, double width);
  static double horizontalGridStep(const AxisChartData& data, double height);

  // The x values of the vertical lines and the y values of the horizontal lines, ends excluded,
  // before the grid's own draw flags and checks; a step finer than the pixels can show is
  // widened to a whole multiple of itself (Utils::boundedInterval).
  static std::vector<double> verticalGridValues(const AxisChartData& data, double width);
  static std::vector<double> horizontalGridValues(const AxisChartData& data, double height);
};

}  // namespace quorvane::chart
