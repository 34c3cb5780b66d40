#pragma once
// Geometry of the touch tooltips from the measured sizes of their texts: a box with 16 of margin
// left and right and 8 above and below, 4 between lines, 16 away from its anchor. Given an area
// to stay in (the window), a box that would leave it flips to the other side of its anchor and
// shifts sideways at the edges.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "app/chart/bar_chart_data.h"

namespace quorvane::chart {

struct ChartTooltipLayout {
  QRectF box;
  std::vector<QPointF> textTopLefts;

  // A line chart's tooltip, centred above the anchor's pixel position; each text placed by its
  // alignment (centre, or toward the left or right margin).
  static ChartTooltipLayout lineTooltip(const std::vector<QSizeF>& textSizes,
                                        const std::vector<Qt::Alignment>& alignments, QPointF anchor,
                                        std::optional<QRectF> fitInside = std::nullopt);

  // A bar chart's tooltip for one rod, centred on the rod: above the rod's visible top, or below
  // its visible bottom.
  static ChartTooltipLayout barTooltip(QSizeF textSize, double rodCentreX, double visibleTop, double visibleBottom,
                                       bool above, std::optional<QRectF> fitInside = std::nullopt);
};

// Where a box of this size goes near its anchor: centred on `centreX`, its bottom `margin` above
// `aboveY` (or its top `margin` below `belowY`); inside `fitInside` when given, flipping to the
// other side when the preferred one leaves it, then shifted to stay in.
QRectF placeTooltip(QSizeF size, double centreX, double aboveY, double belowY, bool above, double margin,
                    const std::optional<QRectF>& fitInside);

}  // namespace quorvane::chart
