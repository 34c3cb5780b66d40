/*
 * Paints the border frame and the side titles around the plotting area, using rectangles computed
 * beforehand by AxisChartLayout. Titles come from SideTitlesLayout as texts with a location along
 * the axis; titleRect turns each location into a rectangle in the chart's box, and paintTitles
 * draws the text there. Coordinates are those of the whole box, not of the plotting area.
 */
#include "app/chart/axis_chart_scaffold_painter.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvane::chart {

void AxisChartScaffoldPainter::paintBorder(QPainter& painter, const AxisChartLayout& layout,
                                           const PwBorderData& border) {
  if (!border.isVisible()) return;
  const QRectF r = layout.borderRect;
  const PwBorder& s = border.sides;
  auto fill = [&](const BorderSide& side, const QRectF& rect) {
    if (side.width > 0 && side.color.alpha() != 0) painter.fillRect(rect, side.color);
  };
  // Top and bottom run the full width and are filled last, so they lie over the side bars in the
  // corners.
  fill(s.left, QRectF(r.left(), r.top(), s.left.width, r.height()));
  fill(s.right, QRectF(r.right() - s.right.width, r.top(), s.right.width, r.height()));
  fill(s.top, QRectF(r.left(), r.top(), r.width(), s.top.width));
  fill(s.bottom, QRectF(r.left(), r.bottom() - s.bottom.width, r.width(), s.bottom.width));
}

QRectF AxisChartScaffoldPainter::titleRect(const AxisChartLayout& layout, AxisSide side, double location,
                                           QSizeF textSize, double space) {
  const QRectF strip = layout.strip(side);
  const double w = textSize.width();
  const double h = textSize.height();
  QRectF rect;
  switch (side) {
    // The gap lies between text and chart, so a left title is pushed against the strip's right
    // edge: strip 0 to 40, space 4 and text 20 wide give x = 40 - 4 - 20 = 16.
    case AxisSide::left: rect = QRectF(strip.right() - space - w, strip.top() + location - h / 2, w, h); break;
    case AxisSide::right: rect = QRectF(strip.left() + space, strip.top() + location - h / 2, w, h); break;
    case AxisSide::top: rect = QRectF(strip.left() + location - w / 2, strip.bottom() - space - h, w, h); break;
    case AxisSide::bottom: rect = QRectF(strip.left() + location - w / 2, strip.top() + space, w, h); break;
  }
  // A title centred on an end of its axis may reach past the strip, but not out of the chart's
  // box, where the widget's edge would cut it: it is moved back inside, along its strip only.
  const QRectF& box = layout.box;
  if (isVerticalSide(side)) {
    // The far edge is corrected first and the near edge last, so a title larger than the box keeps
    // its near edge inside.
    if (rect.bottom() > box.bottom()) rect.moveBottom(box.bottom());
    if (rect.top() < box.top()) rect.moveTop(box.top());
  } else {
    if (rect.right() > box.right()) rect.moveRight(box.right());
    if (rect.left() < box.left()) rect.moveLeft(box.left());
  }
  return rect;
}

void AxisChartScaffoldPainter::paintTitles(QPainter& painter, const AxisChartLayout& layout, const AxisChartData& data,
                                           const std::optional<std::vector<AxisSideTitleMetaData>>& chartXTitles) {
  for (AxisSide side : {AxisSide::left, AxisSide::top, AxisSide::right, AxisSide::bottom}) {
    if (!layout.showsTitles(side)) continue;
    const QRectF strip = layout.strip(side);
    if (strip.width() <= 0 || strip.height() <= 0) continue;
    // Titles supplied by the chart concern x only, so the left and right sides are given none.
    const auto titles = SideTitlesLayout::makeTitles(side, layout.axisViewSize(side), data,
                                                     isVerticalSide(side) ? std::nullopt : chartXTitles);
    for (const auto& holder : titles) {
      const SideTitle& title = holder.title;
      if (title.text.isEmpty()) continue;
      const QFont font = title.style.font();
      const QFontMetricsF metrics(font);
      const QSizeF textSize(metrics.horizontalAdvance(title.text), metrics.height());
      const QRectF rect = titleRect(layout, side, holder.metaData.location, textSize, title.space);
      painter.setFont(font);
      painter.setPen(title.style.color);
      // One extra pixel on each side leaves the centre where it was and gives the text slack
      // against rounding.
      painter.drawText(rect.adjusted(-1, 0, 1, 0), Qt::AlignCenter | Qt::TextDontClip, title.text);
    }
  }
}

}  // namespace quorvane::chart
