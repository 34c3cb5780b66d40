/*
 * Paints bar charts, lays out their tooltips and finds the rod under a touch. paintContent draws
 * the layers beneath, the rods and any bands asked on top, and stores the rod centres in
 * positions_; the tooltip and touch methods reuse these while their counts match the target's
 * groups and otherwise compute fresh ones. In those methods data supplies the y range, and target
 * the groups and rods. Tooltips are laid out by one method for both painting and measuring, so the
 * two agree when given the same arguments.
 */
#include "app/chart/bar_chart_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/chart/axis_chart_geometry.h"
#include "app/chart/axis_chart_painter.h"
#include "app/chart/chart_tooltip_layout.h"

namespace quorvane::chart {
namespace {

// Compares only the counts of groups and of rods per group, which makes the stored centres
// indexable by the same group and rod numbers; widths, alignment and view size play no part.
bool positionsMatch(const std::vector<GroupBarsPosition>& positions, const std::vector<BarChartGroupData>& groups) {
  if (positions.size() != groups.size()) return false;
  for (size_t i = 0; i < groups.size(); ++i)
    if (positions[i].barsX.size() != groups[i].rods.size()) return false;
  return true;
}

// A rod is at least as tall as it is wide, so with its corner radius at half its width it is
// one thick line with round caps: stroked that way it costs far less than a rounded rectangle.
void fillRod(QPainter& painter, const QRectF& rect, const QColor& color) {
  const double w = rect.width();
  // Written as negations so that a NaN height or width, for which every ordered comparison is
  // false, also takes this branch.
  if (!(rect.height() >= w) || !(w > 0)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, w / 2, w / 2);
    return;
  }
  if (rect.height() - w < 0.5) {
    // Too short for a line (a zero-length line draws nothing): a disc, stretched to the height.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    return;
  }
  painter.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap));
  const double x = rect.center().x();
  // The round caps add w / 2 beyond each end, so the line is shortened by as much: a rod 8 wide
  // from 20 to 100 is drawn from 24 to 96.
  painter.drawLine(QPointF(x, rect.top() + w / 2), QPointF(x, rect.bottom() - w / 2));
}

}  // namespace

std::vector<GroupBarsPosition> BarChartPainter::positionsFor(QSizeF size, const BarChartData& data) const {
  return calculateGroupAndBarsPosition(data.calculateGroupsX(size.width()), data.barGroups);
}

std::optional<QRectF> BarChartPainter::rodRect(const BarChartRodData& rod, double centreX, double height,
                                               const BarChartData& data) {
  if (sameNumber(rod.toY, rod.fromY)) return std::nullopt;
  const double half = rod.width / 2;
  double top = 0;
  double bottom = 0;
  if (rod.toY > rod.fromY) {
    bottom = AxisChartGeometry::pixelY(std::max(rod.fromY, data.minY), height, data);
    // The far end is kept at least one rod width from the start so the rounded shape fits: with
    // limits 0 and 10, height 100 and width 8, a rod from 0 to 0.2 would end at 98 and is raised
    // to 92. It is not limited to maxY; the clip in paintContent cuts it.
    top = std::min(AxisChartGeometry::pixelY(rod.toY, height, data), bottom - rod.width);
  } else if (rod.toY < rod.fromY) {
    top = AxisChartGeometry::pixelY(std::min(rod.fromY, data.maxY), height, data);
    bottom = std::max(AxisChartGeometry::pixelY(rod.toY, height, data), top + rod.width);
  } else {
    return std::nullopt;  // a NaN end
  }
  return QRectF(QPointF(centreX - half, top), QPointF(centreX + half, bottom));
}

void BarChartPainter::paint(QPainter& painter, QSizeF size, const BarChartData& data, const BarChartData& target,
                            double textScale) {
  // Content goes first: it refreshes positions_, which the tooltips read, and the tooltips must
  // lie over the rods.
  paintContent(painter, size, data);
  paintTooltips(painter, size, data, target, textScale);
}

void BarChartPainter::paintContent(QPainter& painter, QSizeF size, const BarChartData& data) {
  painter.save();
  AxisChartPainter::paint(painter, size, data);
  // Cleared before the test below, so a chart without groups does not keep the centres of an
  // earlier paint.
  positions_.clear();
  if (!data.barGroups.empty()) {
    // Rods reaching past the y range end at the plotting area's edges.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    positions_ = positionsFor(size, data);
    for (size_t g = 0; g < data.barGroups.size() && g < positions_.size(); ++g) {
      const auto& group = data.barGroups[g];
      for (size_t r = 0; r < group.rods.size(); ++r) {
        const auto& rod = group.rods[r];
        const auto rect = rodRect(rod, positions_[g].barsX[r], size.height(), data);
        if (!rect) continue;
        const double radius = rod.width / 2;
        fillRod(painter, *rect, rod.color);
        if (rod.borderSide.width > 0 && rod.borderSide.color.alpha() != 0) {
          painter.setBrush(Qt::NoBrush);
          painter.setPen(QPen(rod.borderSide.color, rod.borderSide.width));
          painter.drawRoundedRect(*rect, radius, radius);
        }
      }
    }
  }
  if (data.rangeAnnotations.onTop) AxisChartPainter::drawRangeAnnotation(painter, size, data);
  painter.restore();
}

std::vector<BarChartPainter::LaidTooltip> BarChartPainter::layoutTooltips(QSizeF size, const BarChartData& data,
                                                                          const BarChartData& target, double textScale,
                                                                          std::optional<QRectF> fitInside) const {
  std::vector<LaidTooltip> laid;
  if (data.barGroups.empty()) return laid;
  // The target's groups may differ from the drawn ones; their rods are placed over the target.
  const auto positions = positionsMatch(positions_, target.barGroups) ? positions_ : positionsFor(size, target);
  const auto& builder = data.barTouchData.tooltipData.tooltipItemBuilder;
  if (!builder) return laid;
  const double h = size.height();
  for (size_t g = 0; g < target.barGroups.size() && g < positions.size(); ++g) {
    const auto& group = target.barGroups[g];
    for (size_t r = 0; r < group.rods.size() && r < positions[g].barsX.size(); ++r) {
      const auto& shown = group.showingTooltipIndicators;
      // Indicators are rod indices within the group; searching the list for each rod gives one
      // tooltip even when an index is listed twice.
      if (std::find(shown.begin(), shown.end(), static_cast<int>(r)) == shown.end()) continue;
      const BarChartRodData& rod = group.rods[r];
      const auto item = builder(group, static_cast<int>(g), rod, static_cast<int>(r));
      if (!item || item->text.isEmpty()) continue;
      const QFont font = item->textStyle.font(textScale);
      const QFontMetricsF metrics(font);
      // The height of 1e6 leaves the text free to grow downwards within the fixed width, and the
      // flags are those of the later drawText, so measured and drawn lines agree.
      const QSizeF textSize =
          metrics.boundingRect(QRectF(0, 0, BarTouchTooltipData::kMaxContentWidth, 1e6), kTooltipTextFlags, item->text)
              .size();
      // The rod's end as seen: its drawn rectangle cut to the plotting area (a rod wholly out
      // of the range leaves its end at the nearer edge).
      const double centre = positions[g].barsX[r];
      double top = AxisChartGeometry::pixelY(rod.toY, h, data);
      double bottom = top;
      if (const auto rect = rodRect(rod, centre, h, data)) {
        top = rect->top();
        bottom = rect->bottom();
      }
      // Tested before clamping, because std::clamp passes NaN through and would turn an infinite
      // end into a plausible edge.
      if (!std::isfinite(top) || !std::isfinite(bottom)) continue;
      top = std::clamp(top, 0.0, h);
      bottom = std::clamp(bottom, 0.0, h);
      const TooltipDirection direction = data.barTouchData.tooltipData.direction;
      // Automatic puts the tooltip beyond the rod's end: above a rising or zero-length rod, below
      // a falling one.
      const bool above =
          direction == TooltipDirection::top || (direction == TooltipDirection::automatic && rod.toY >= rod.fromY);
      laid.push_back(
          {*item, font, textSize, ChartTooltipLayout::barTooltip(textSize, centre, top, bottom, above, fitInside)});
    }
  }
  return laid;
}

void BarChartPainter::paintTooltips(QPainter& painter, QSizeF size, const BarChartData& data,
                                    const BarChartData& target, double textScale, std::optional<QRectF> fitInside) {
  for (const auto& tooltip : layoutTooltips(size, data, target, textScale, fitInside)) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(BarTouchTooltipData::background());
    painter.drawRoundedRect(tooltip.layout.box, BarTouchTooltipData::kCornerRadius, BarTouchTooltipData::kCornerRadius);
    painter.setFont(tooltip.font);
    painter.setPen(tooltip.item.textStyle.color);
    painter.drawText(QRectF(tooltip.layout.textTopLefts[0] - QPointF(1, 0), tooltip.textSize + QSizeF(2, 0)),
                     kTooltipTextFlags, tooltip.item.text);
    painter.restore();
  }
}

QRectF BarChartPainter::tooltipBounds(QSizeF size, const BarChartData& data, const BarChartData& target,
                                      double textScale, std::optional<QRectF> fitInside) const {
  // Uniting with a null rectangle returns the other one, so the first box is not stretched to the
  // origin; without tooltips the result stays null.
  QRectF bounds;
  for (const auto& tooltip : layoutTooltips(size, data, target, textScale, fitInside))
    bounds = bounds.united(tooltip.layout.box);
  return bounds;
}

std::optional<BarTouchedSpot> BarChartPainter::handleTouch(QPointF point, QSizeF size, const BarChartData& data,
                                                           const BarChartData& target) {
  if (target.barGroups.empty()) return std::nullopt;
  // Positions of the last paint serve only while they match the groups being touched.
  const auto positions = positionsMatch(positions_, target.barGroups) ? positions_ : positionsFor(size, target);
  const double h = size.height();
  const QMarginsF extra = target.barTouchData.touchExtraThreshold;
  // The first hit in drawing order wins where the widened areas of neighbouring rods overlap.
  for (size_t g = 0; g < target.barGroups.size() && g < positions.size(); ++g) {
    const auto& group = target.barGroups[g];
    for (size_t r = 0; r < group.rods.size() && r < positions[g].barsX.size(); ++r) {
      const auto& rod = group.rods[r];
      const double centre = positions[g].barsX[r];
      const bool falling = rod.toY < rod.fromY;
      // Pixel y runs opposite to values, so the larger value is the upper edge whichever way the
      // rod points.
      const double upper = AxisChartGeometry::pixelY(falling ? rod.fromY : rod.toY, h, data);
      const double lower = AxisChartGeometry::pixelY(falling ? rod.toY : rod.fromY, h, data);
      // A rod 8 wide at centre 50 with margins of 4 is hit from x = 42 to 58, both included.
      const bool inX =
          point.x() >= centre - rod.width / 2 - extra.left() && point.x() <= centre + rod.width / 2 + extra.right();
      // Tested against the rod's own values, not the minimum height that rodRect gives.
      const bool inY = point.y() >= upper - extra.top() && point.y() <= lower + extra.bottom();
      if (!inX || !inY) continue;
      BarTouchedSpot spot;
      spot.touchedBarGroup = group;
      spot.touchedBarGroupIndex = static_cast<int>(g);
      spot.touchedRodData = rod;
      spot.touchedRodDataIndex = static_cast<int>(r);
      // spot holds chart values, the group's x and the rod's end, while offset is the rod's centre
      // at that end in pixels; touchedStackItemIndex stays at -1.
      spot.spot = PwSpot{static_cast<double>(group.x), rod.toY};
      spot.offset = QPointF(centre, AxisChartGeometry::pixelY(rod.toY, h, data));
      return spot;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::chart
