#pragma once
// Draws a line chart into its plotting area (origin at the area's top-left) and finds the spots
// under the pointer. Bad records never throw out of painting: a marker or tooltip callback that
// answers with the wrong number of entries is skipped with a warning, and indexes that point past
// a line's spots (a stale touch on thinned data) are ignored.

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "app/chart/chart_tooltip_layout.h"
#include "app/chart/line_chart_data.h"

class QPainter;

namespace quorvane::chart {

struct LineChartPainter {
  // Everything: the content, then the tooltips (which the clip never cuts).
  static void paint(QPainter& painter, QSizeF size, const LineChartData& data, double textScale = 1);
  // Background, grid, lines, dots, extra lines and touch markers, clipped where asked.
  static void paintContent(QPainter& painter, QSizeF size, const LineChartData& data);
  // The tooltips, kept inside `fitInside` (plotting-area coordinates) when given.
  static void paintTooltips(QPainter& painter, QSizeF size, const LineChartData& data, double textScale = 1,
                            std::optional<QRectF> fitInside = std::nullopt);
  // Where paintTooltips draws; empty without a tooltip.
  static QRectF tooltipBounds(QSizeF size, const LineChartData& data, double textScale = 1,
                              std::optional<QRectF> fitInside = std::nullopt);

  // The nearest spot of each line within the threshold, nearest first; absent when none.
  static std::optional<std::vector<TouchLineBarSpot>> handleTouch(QPointF touch, QSizeF size,
                                                                  const LineChartData& data);
  static std::optional<TouchLineBarSpot> getNearestTouchedSpot(QSizeF size, QPointF touch, const LineChartBarData& bar,
                                                               int barIndex, const LineChartData& data);
  // Pixel x of the last spot minus that of the first (nulls included); 0 without spots.
  static double getBarLineXLength(const LineChartBarData& bar, QSizeF size, const LineChartData& data);
  // The clip rectangle: inset by half the border width on each clipped side.
  static QRectF clipRect(QSizeF size, const LineChartData& data);

  static void drawBarLine(QPainter& painter, QSizeF size, const LineChartBarData& bar, const LineChartData& data);
  static void drawDots(QPainter& painter, QSizeF size, const LineChartBarData& bar, const LineChartData& data);
  static void drawExtraLines(QPainter& painter, QSizeF size, const LineChartData& data);
  static void drawTouchTooltip(QPainter& painter, QSizeF size, const LineChartData& data,
                               const ShowingTooltipIndicators& tooltip, double textScale,
                               std::optional<QRectF> fitInside = std::nullopt);

  static constexpr int kTooltipTextFlags = Qt::AlignHCenter | Qt::TextWordWrap;
  struct LaidText {
    LineTooltipItem item;
    QFont font;
    QSizeF size;
  };
  struct LaidTooltip {
    std::vector<LaidText> texts;
    ChartTooltipLayout layout;
  };
  // The measured texts and the box of one tooltip; absent when it shows nothing.
  static std::optional<LaidTooltip> layoutTouchTooltip(QSizeF size, const LineChartData& data,
                                                       const ShowingTooltipIndicators& tooltip, double textScale,
                                                       std::optional<QRectF> fitInside);
};

}  // namespace quorvane::chart
