/*
 * Cuts a chart's box into plotting area, border frame and title strips. Each side's inset is its
 * reserved title size plus its border width; the plotting area is what remains, and the other
 * rectangles follow from the same sizes. Strips start where the plotting area starts, so a
 * position along an axis needs only the strip's origin added.
 */
#include "app/chart/axis_chart_layout.h"

#include <algorithm>

namespace quorvane::chart {

AxisChartLayout AxisChartLayout::compute(QSizeF box, const PwTitlesData& titles, const PwBorderData& border) {
  AxisChartLayout layout;
  layout.box = QRectF(QPointF(0, 0), box);
  const double reservedLeft = titles.reservedSize(AxisSide::left);
  const double reservedTop = titles.reservedSize(AxisSide::top);
  const double reservedRight = titles.reservedSize(AxisSide::right);
  const double reservedBottom = titles.reservedSize(AxisSide::bottom);
  const double left = reservedLeft + border.leftWidth();
  const double top = reservedTop + border.topWidth();
  const double right = reservedRight + border.rightWidth();
  const double bottom = reservedBottom + border.bottomWidth();
  // A box smaller than its insets leaves an empty plotting area, never a negative one.
  const double width = std::max(0.0, box.width() - left - right);
  const double height = std::max(0.0, box.height() - top - bottom);
  layout.plotRect = QRectF(left, top, width, height);
  // Growing back by the border widths puts the frame just outside the plotting area: 40 reserved
  // and a border of 2 on the left give a plot edge at 42 and a frame edge at 40.
  layout.borderRect =
      layout.plotRect.adjusted(-border.leftWidth(), -border.topWidth(), border.rightWidth(), border.bottomWidth());
  for (AxisSide side : {AxisSide::left, AxisSide::top, AxisSide::right, AxisSide::bottom}) {
    const auto i = static_cast<size_t>(side);
    layout.showsStrip[i] = titles.showsSide(side);
    if (!layout.showsStrip[i]) continue;
    switch (side) {
      case AxisSide::left: layout.strips[i] = QRectF(0, top, reservedLeft, height); break;
      case AxisSide::right: layout.strips[i] = QRectF(box.width() - reservedRight, top, reservedRight, height); break;
      case AxisSide::top: layout.strips[i] = QRectF(left, 0, width, reservedTop); break;
      case AxisSide::bottom:
        layout.strips[i] = QRectF(left, box.height() - reservedBottom, width, reservedBottom);
        break;
    }
  }
  return layout;
}

}  // namespace quorvane::chart
