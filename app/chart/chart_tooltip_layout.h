#pragma once
// Geometry of the touch tooltips from the measured sizes of their texts: a box with 16 of margin
// left and right and 8 above and below, 4 between lines, 16 away from its anchor, not moved to
// stay inside the chart.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

#include "app/chart/bar_chart_data.h"

namespace quorvane::chart {

struct ChartTooltipLayout {
  QRectF box;
  std::vector<QPointF> textTopLefts;

  // A line chart's tooltip, centred above the anchor's pixel position; each text placed by its
  // alignment (centre, or toward the left or right margin).
  static ChartTooltipLayout lineTooltip(const std::vector<QSizeF>& textSizes,
                                        const std::vector<Qt::Alignment>& alignments, QPointF anchor);

  // A bar chart's tooltip for one rod: above the upper of the rod end and the zero line, or below
  // the lower of the two.
  static ChartTooltipLayout barTooltip(QSizeF textSize, double rodCentreX, double rodEndPixelY,
                                       double zeroPixelY, bool rising, TooltipDirection direction);
};

}  // namespace quorvane::chart
