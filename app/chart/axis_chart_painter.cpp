/*
 * Draws the layers beneath a chart's content: background, shaded x bands, then grid lines.
 * Everything is placed within a rectangle of the given size starting at (0, 0), so the caller has
 * to have the painter's origin at the plotting area's corner. Grid values come from
 * AxisChartGeometry in axis units, pass the optional check, get a line style and only then become
 * pixels.
 */
#include "app/chart/axis_chart_painter.h"

#include <QPainter>

#include "app/chart/axis_chart_geometry.h"
#include "app/chart/dash_path.h"

namespace quorvane::chart {

void AxisChartPainter::paint(QPainter& painter, QSizeF size, const AxisChartData& data) {
  drawBackground(painter, size, data);
  if (!data.rangeAnnotations.onTop) drawRangeAnnotation(painter, size, data);
  drawGrid(painter, size, data);
}

void AxisChartPainter::drawBackground(QPainter& painter, QSizeF size, const AxisChartData& data) {
  if (data.backgroundColor.alpha() == 0) return;
  painter.fillRect(QRectF(QPointF(0, 0), size), data.backgroundColor);
}

void AxisChartPainter::drawRangeAnnotation(QPainter& painter, QSizeF size, const AxisChartData& data) {
  for (const auto& band : data.rangeAnnotations.verticalRanges) {
    const QPointF a(AxisChartGeometry::pixelX(band.x1, size, data), 0);
    const QPointF b(AxisChartGeometry::pixelX(band.x2, size, data), size.height());
    // Normalising lets x1 and x2 come in either order; a rectangle of negative width would
    // otherwise result when x1 maps to the right of x2.
    painter.fillRect(QRectF(a, b).normalized(), band.color);
  }
}

namespace {

QPen gridPen(const PwLine& line) {
  QPen pen(line.color, line.strokeWidth);
  // Flat caps end each stroke exactly at its end points; a square cap, QPen's default, would add
  // half the pen width at both ends.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

}  // namespace

void AxisChartPainter::drawGrid(QPainter& painter, QSizeF size, const AxisChartData& data) {
  const PwGridData& grid = data.gridData;
  if (!grid.show) return;
  const double w = size.width();
  const double h = size.height();
  if (grid.drawVerticalLine) {
    for (double v : AxisChartGeometry::verticalGridValues(data, w)) {
      if (grid.checkToShowVerticalLine && !grid.checkToShowVerticalLine(v)) continue;
      const PwLine line = grid.getDrawingVerticalLine ? grid.getDrawingVerticalLine(v) : defaultGridLine(v);
      const double x = AxisChartGeometry::pixelX(v, w, data);
      drawDashedLine(painter, QPointF(x, 0), QPointF(x, h), gridPen(line), line.dashArray);
    }
  }
  if (grid.drawHorizontalLine) {
    for (double v : AxisChartGeometry::horizontalGridValues(data, h)) {
      if (grid.checkToShowHorizontalLine && !grid.checkToShowHorizontalLine(v)) continue;
      const PwLine line = grid.getDrawingHorizontalLine ? grid.getDrawingHorizontalLine(v) : defaultGridLine(v);
      const double y = AxisChartGeometry::pixelY(v, h, data);
      drawDashedLine(painter, QPointF(0, y), QPointF(w, y), gridPen(line), line.dashArray);
    }
  }
}

}  // namespace quorvane::chart
