#include "app/chart/bar_chart_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "app/chart/axis_chart_geometry.h"
#include "app/chart/axis_chart_painter.h"
#include "app/chart/chart_tooltip_layout.h"

namespace quorvane::chart {
namespace {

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
  painter.drawLine(QPointF(x, rect.top() + w / 2), QPointF(x, rect.bottom() - w / 2));
}

}  // namespace

std::vector<GroupBarsPosition> BarChartPainter::positionsFor(QSizeF size, const BarChartData& data) {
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
  paintContent(painter, size, data);
  paintTooltips(painter, size, data, target, textScale);
}

void BarChartPainter::paintContent(QPainter& painter, QSizeF size, const BarChartData& data) {
  painter.save();
  AxisChartPainter::paint(painter, size, data);
  positions_.clear();
  if (!data.barGroups.empty()) {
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
  painter.restore();
}

void BarChartPainter::paintTooltips(QPainter& painter, QSizeF size, const BarChartData& data,
                                    const BarChartData& target, double textScale) {
  if (data.barGroups.empty()) return;
  // The target's groups may differ from the drawn ones; their rods are placed over the target.
  const auto positions = positionsMatch(positions_, target.barGroups) ? positions_ : positionsFor(size, target);
  for (size_t g = 0; g < target.barGroups.size() && g < positions.size(); ++g) {
    const auto& group = target.barGroups[g];
    for (size_t r = 0; r < group.rods.size(); ++r) {
      const auto& shown = group.showingTooltipIndicators;
      if (std::find(shown.begin(), shown.end(), static_cast<int>(r)) == shown.end()) continue;
      drawTouchTooltip(painter, size, data, group, static_cast<int>(g), group.rods[r], static_cast<int>(r),
                       positions[g].barsX[r], textScale);
    }
  }
}

void BarChartPainter::drawTouchTooltip(QPainter& painter, QSizeF size, const BarChartData& data,
                                       const BarChartGroupData& group, int groupIndex, const BarChartRodData& rod,
                                       int rodIndex, double rodCentreX, double textScale) {
  const auto& builder = data.barTouchData.tooltipData.tooltipItemBuilder;
  if (!builder) return;
  const auto item = builder(group, groupIndex, rod, rodIndex);
  if (!item || item->text.isEmpty()) return;
  const QFont font = item->textStyle.font(textScale);
  const QFontMetricsF metrics(font);
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
  const QSizeF textSize =
      metrics.boundingRect(QRectF(0, 0, BarTouchTooltipData::kMaxContentWidth, 1e6), flags, item->text).size();
  const double h = size.height();
  const auto layout = ChartTooltipLayout::barTooltip(
      textSize, rodCentreX, AxisChartGeometry::pixelY(rod.toY, h, data), AxisChartGeometry::pixelY(0, h, data),
      rod.toY >= rod.fromY, data.barTouchData.tooltipData.direction);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(BarTouchTooltipData::background());
  painter.drawRoundedRect(layout.box, BarTouchTooltipData::kCornerRadius, BarTouchTooltipData::kCornerRadius);
  painter.setFont(font);
  painter.setPen(item->textStyle.color);
  painter.drawText(QRectF(layout.textTopLefts[0] - QPointF(1, 0), textSize + QSizeF(2, 0)), flags, item->text);
  painter.restore();
}

std::optional<BarTouchedSpot> BarChartPainter::handleTouch(QPointF point, QSizeF size, const BarChartData& data,
                                                           const BarChartData& target) {
  if (target.barGroups.empty()) return std::nullopt;
  // Positions of the last paint serve only while they match the groups being touched.
  const auto positions = positionsMatch(positions_, target.barGroups) ? positions_ : positionsFor(size, target);
  const double h = size.height();
  const QMarginsF extra = target.barTouchData.touchExtraThreshold;
  for (size_t g = 0; g < target.barGroups.size() && g < positions.size(); ++g) {
    const auto& group = target.barGroups[g];
    for (size_t r = 0; r < group.rods.size() && r < positions[g].barsX.size(); ++r) {
      const auto& rod = group.rods[r];
      const double centre = positions[g].barsX[r];
      const bool falling = rod.toY < rod.fromY;
      const double upper = AxisChartGeometry::pixelY(falling ? rod.fromY : rod.toY, h, data);
      const double lower = AxisChartGeometry::pixelY(falling ? rod.toY : rod.fromY, h, data);
      const bool inX = point.x() >= centre - rod.width / 2 - extra.left() &&
                       point.x() <= centre + rod.width / 2 + extra.right();
      const bool inY = point.y() >= upper - extra.top() && point.y() <= lower + extra.bottom();
      if (!inX || !inY) continue;
      BarTouchedSpot spot;
      spot.touchedBarGroup = group;
      spot.touchedBarGroupIndex = static_cast<int>(g);
      spot.touchedRodData = rod;
      spot.touchedRodDataIndex = static_cast<int>(r);
      spot.spot = PwSpot{static_cast<double>(group.x), rod.toY};
      spot.offset = QPointF(centre, AxisChartGeometry::pixelY(rod.toY, h, data));
      return spot;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::chart
