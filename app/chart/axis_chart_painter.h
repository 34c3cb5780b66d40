#pragma once
// What every axis chart draws beneath its content, in plotting-area coordinates: the background,
// the shaded x ranges and the grid (grid over the bands, content over the grid). Ranges asked on
// top are left to the chart, which draws them after its content.

#include <QSizeF>

#include "app/chart/axis_chart_data.h"

class QPainter;

namespace quorvane::chart {

struct AxisChartPainter {
  static void paint(QPainter& painter, QSizeF size, const AxisChartData& data);
  static void drawBackground(QPainter& painter, QSizeF size, const AxisChartData& data);
  static void drawRangeAnnotation(QPainter& painter, QSizeF size, const AxisChartData& data);
  static void drawGrid(QPainter& painter, QSizeF size, const AxisChartData& data);
};

}  // namespace quorvane::chart
