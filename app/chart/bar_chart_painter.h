#pragma once
// Draws a bar chart into its plotting area and finds the rod under the pointer. Positions kept
// from the last paint are used for touches only while they still match the data's groups.

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "app/chart/bar_chart_data.h"

class QPainter;

namespace quorvane::chart {

class BarChartPainter {
 public:
  // `data` is drawn; the tooltips are those `target` asks for.
  void paint(QPainter& painter, QSizeF size, const BarChartData& data, const BarChartData& target,
             double textScale = 1);
  void paintContent(QPainter& painter, QSizeF size, const BarChartData& data);
  void paintTooltips(QPainter& painter, QSizeF size, const BarChartData& data, const BarChartData& target,
                     double textScale = 1);

  std::optional<BarTouchedSpot> handleTouch(QPointF point, QSizeF size, const BarChartData& data,
                                            const BarChartData& target);

  // The rod's drawn rectangle (corners rounded by half its width), or none when it is skipped.
  static std::optional<QRectF> rodRect(const BarChartRodData& rod, double centreX, double height,
                                       const BarChartData& data);

 private:
  std::vector<GroupBarsPosition> positionsFor(QSizeF size, const BarChartData& data);
  void drawTouchTooltip(QPainter& painter, QSizeF size, const BarChartData& data, const BarChartGroupData& group,
                        int groupIndex, const BarChartRodData& rod, int rodIndex, double rodCentreX,
                        double textScale);

  std::vector<GroupBarsPosition> positions_;
};

}  // namespace quorvane::chart
