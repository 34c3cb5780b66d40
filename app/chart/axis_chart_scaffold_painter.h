#pragma once
// Paints what lies around a chart's plotting area: its border and the four strips of side
// titles, each title centred on its value's position and aligned toward the chart.

#include <QSizeF>
#include <optional>
#include <vector>

#include "app/chart/axis_chart_layout.h"
#include "app/chart/side_titles_layout.h"

class QPainter;

namespace quorvane::chart {

struct AxisChartScaffoldPainter {
  static void paintBorder(QPainter& painter, const AxisChartLayout& layout, const PwBorderData& border);
  static void paintTitles(QPainter& painter, const AxisChartLayout& layout, const AxisChartData& data,
                          const std::optional<std::vector<AxisSideTitleMetaData>>& chartXTitles);
  // The rectangle a title's text takes in the widget, toward the chart with the title's gap.
  static QRectF titleRect(const AxisChartLayout& layout, AxisSide side, double location, QSizeF textSize, double space);
};

}  // namespace quorvane::chart
