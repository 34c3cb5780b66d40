#pragma once
// Draws a bar chart into its plotting area and finds the rod under the pointer. Positions kept
// from the last paint are used for touches only while they still match the data's groups.

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

#include <QFont>

#include "app/chart/bar_chart_data.h"
#include "app/chart/chart_tooltip_layout.h"

class QPainter;

namespace quorvane::chart {

class BarChartPainter {
 public:
  // `data` is drawn; the tooltips are those `target` asks for.
  void paint(QPainter& painter, QSizeF size, const BarChartData& data, const BarChartData& target,
             double textScale = 1);
  void paintContent(QPainter& painter, QSizeF size, const BarChartData& data);
  // The tooltips, kept inside `fitInside` (plotting-area coordinates) when given.
  void paintTooltips(QPainter& painter, QSizeF size, const BarChartData& data, const BarChartData& target,
                     double textScale = 1, std::optional<QRectF> fitInside = std::nullopt);
  // Where paintTooltips draws; empty without a tooltip.
  QRectF tooltipBounds(QSizeF size, const BarChartData& data, const BarChartData& target, double textScale = 1,
                       std::optional<QRectF> fitInside = std::nullopt) const;

  std::optional<BarTouchedSpot> handleTouch(QPointF point, QSizeF size, const BarChartData& data,
                                            const BarChartData& target);

  // The rod's drawn rectangle (corners rounded by half its width), or none when it is skipped.
  static std::optional<QRectF> rodRect(const BarChartRodData& rod, double centreX, double height,
                                       const BarChartData& data);

 private:
  static constexpr int kTooltipTextFlags = Qt::AlignHCenter | Qt::TextWordWrap;
  struct LaidTooltip {
    BarTooltipItem item;
    QFont font;
    QSizeF textSize;
    ChartTooltipLayout layout;
  };
  std::vector<GroupBarsPosition> positionsFor(QSizeF size, const BarChartData& data) const;
  std::vector<LaidTooltip> layoutTooltips(QSizeF size, const BarChartData& data, const BarChartData& target,
                                          double textScale, std::optional<QRectF> fitInside) const;

  std::vector<GroupBarsPosition> positions_;
};

}  // namespace quorvane::chart
