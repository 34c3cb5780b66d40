#pragma once
// Where the plotting area, the border and the four title strips lie in a chart's box. The box is
// cut by each side's reserved title size, then by the border widths; a strip runs along the
// plotting area, so its length is the axis view size of its side.

#include <QRectF>
#include <QSizeF>
#include <array>

#include "app/chart/axis_side.h"
#include "app/chart/pw_border_data.h"
#include "app/chart/side_titles.h"

namespace quorvane::chart {

struct AxisChartLayout {
  QRectF box;         // the whole chart, titles included
  QRectF plotRect;    // the chart's drawing area
  QRectF borderRect;  // the plotting area with its border around it
  // Indexed by AxisSide; an empty rectangle where the side shows no titles.
  std::array<QRectF, 4> strips;
  std::array<bool, 4> showsStrip{};

  const QRectF& strip(AxisSide side) const { return strips[static_cast<size_t>(side)]; }
  bool showsTitles(AxisSide side) const { return showsStrip[static_cast<size_t>(side)]; }
  // The extent of the plotting area along the side's axis.
  double axisViewSize(AxisSide side) const { return isVerticalSide(side) ? plotRect.height() : plotRect.width(); }

  static AxisChartLayout compute(QSizeF box, const PwTitlesData& titles, const PwBorderData& border);
};

}  // namespace quorvane::chart
