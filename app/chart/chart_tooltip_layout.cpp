/*
 * Turns measured text sizes into a tooltip box and the top-left point of each text. Both builders
 * add padding to the texts' size, let placeTooltip position the box, and only then place the texts
 * relative to it, since flipping or clamping may have moved it. No state is kept between calls.
 */
#include "app/chart/chart_tooltip_layout.h"

#include <algorithm>

#include "app/chart/line_touch_data.h"

namespace quorvane::chart {

QRectF placeTooltip(QSizeF size, double centreX, double aboveY, double belowY, bool above, double margin,
                    const std::optional<QRectF>& fitInside) {
  const double w = size.width();
  const double h = size.height();
  const double topAbove = aboveY - margin - h;
  const double topBelow = belowY + margin;
  double top = above ? topAbove : topBelow;
  double left = centreX - w / 2;
  if (fitInside && fitInside->isValid()) {
    const QRectF& area = *fitInside;
    // A flip needs the whole box to fit on the other side. In an area from 0 to 100, a box 40 high
    // with margin 16 and anchor 30 would start at -26 above; below it spans 46 to 86, so it flips.
    if (above && topAbove < area.top() && topBelow + h <= area.bottom()) top = topBelow;
    if (!above && topBelow + h > area.bottom() && topAbove >= area.top()) top = topAbove;
    // Neither side fits whole: as much of the box as the area holds, its top first.
    top = std::max(area.top(), std::min(top, area.bottom() - h));
    // The outer max wins, so a box wider than the area keeps its left edge visible and overflows
    // on the right.
    left = std::max(area.left(), std::min(left, area.right() - w));
  }
  return QRectF(left, top, w, h);
}

ChartTooltipLayout ChartTooltipLayout::lineTooltip(const std::vector<QSizeF>& textSizes,
                                                   const std::vector<Qt::Alignment>& alignments, QPointF anchor,
                                                   std::optional<QRectF> fitInside) {
  using T = LineTouchTooltipData;
  ChartTooltipLayout layout;
  if (textSizes.empty()) return layout;
  double widest = 0;
  double heights = 0;
  for (const QSizeF& s : textSizes) {
    widest = std::max(widest, s.width());
    heights += s.height();
  }
  const double n = static_cast<double>(textSizes.size());
  // Spacing goes between lines only: two texts 20 high give 40 + 4 + 2 * 8 = 60.
  const QSizeF size(widest + 2 * T::kHorizontalPadding, heights + T::kLineSpacing * (n - 1) + 2 * T::kVerticalPadding);
  layout.box = placeTooltip(size, anchor.x(), anchor.y(), anchor.y(), true, T::kMargin, fitInside);
  double top = layout.box.top() + T::kVerticalPadding;
  for (size_t i = 0; i < textSizes.size(); ++i) {
    // Texts beyond the end of the alignment list are centred.
    const Qt::Alignment align = i < alignments.size() ? alignments[i] : Qt::AlignHCenter;
    double x = layout.box.center().x() - textSizes[i].width() / 2;
    if (align & Qt::AlignLeft) x = layout.box.left() + T::kHorizontalPadding;
    if (align & Qt::AlignRight) x = layout.box.right() - T::kHorizontalPadding - textSizes[i].width();
    layout.textTopLefts.emplace_back(x, top);
    top += textSizes[i].height() + T::kLineSpacing;
  }
  return layout;
}

ChartTooltipLayout ChartTooltipLayout::barTooltip(QSizeF textSize, double rodCentreX, double visibleTop,
                                                  double visibleBottom, bool above, std::optional<QRectF> fitInside) {
  using T = BarTouchTooltipData;
  // The extra 4 ends up under the text, whose top is set by the padding alone.
  const double textHeight = textSize.height() + 4;
  const QSizeF size(textSize.width() + 2 * T::kHorizontalPadding, textHeight + 2 * T::kVerticalPadding);
  ChartTooltipLayout layout;
  // Flipped, the box stays near the rod's end: below a rising rod's top, above a falling one's.
  const double anchor = above ? visibleTop : visibleBottom;
  layout.box = placeTooltip(size, rodCentreX, anchor, anchor, above, T::kMargin, fitInside);
  layout.textTopLefts.emplace_back(layout.box.center().x() - textSize.width() / 2,
                                   layout.box.top() + T::kVerticalPadding);
  return layout;
}

}  // namespace quorvane::chart
