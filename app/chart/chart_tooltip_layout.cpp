#include "app/chart/chart_tooltip_layout.h"

#include <algorithm>

#include "app/chart/line_touch_data.h"

namespace quorvane::chart {

ChartTooltipLayout ChartTooltipLayout::lineTooltip(const std::vector<QSizeF>& textSizes,
                                                   const std::vector<Qt::Alignment>& alignments,
                                                   QPointF anchor) {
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
  const double width = widest + 2 * T::kHorizontalPadding;
  const double height = heights + T::kLineSpacing * (n - 1) + 2 * T::kVerticalPadding;
  layout.box = QRectF(anchor.x() - width / 2, anchor.y() - height - T::kMargin, width, height);
  double top = layout.box.top() + T::kVerticalPadding;
  for (size_t i = 0; i < textSizes.size(); ++i) {
    const Qt::Alignment align = i < alignments.size() ? alignments[i] : Qt::AlignHCenter;
    double x = layout.box.center().x() - textSizes[i].width() / 2;
    if (align & Qt::AlignLeft) x = layout.box.left() + T::kHorizontalPadding;
    if (align & Qt::AlignRight) x = layout.box.right() - T::kHorizontalPadding - textSizes[i].width();
    layout.textTopLefts.emplace_back(x, top);
    top += textSizes[i].height() + T::kLineSpacing;
  }
  return layout;
}

ChartTooltipLayout ChartTooltipLayout::barTooltip(QSizeF textSize, double rodCentreX, double rodEndPixelY,
                                                  double zeroPixelY, bool rising, TooltipDirection direction) {
  using T = BarTouchTooltipData;
  const double textHeight = textSize.height() + 4;
  const double width = textSize.width() + 2 * T::kHorizontalPadding;
  const double height = textHeight + 2 * T::kVerticalPadding;
  const double upper = std::min(rodEndPixelY, zeroPixelY);
  const double lower = std::max(rodEndPixelY, zeroPixelY);
  const bool above = direction == TooltipDirection::top || (direction == TooltipDirection::automatic && rising);
  const double top = above ? upper - height - T::kMargin : lower + T::kMargin;
  ChartTooltipLayout layout;
  layout.box = QRectF(rodCentreX - width / 2, top, width, height);
  layout.textTopLefts.emplace_back(layout.box.center().x() - textSize.width() / 2, top + T::kVerticalPadding);
  return layout;
}

}  // namespace quorvane::chart
