/*
 * Paints a line chart and finds the spots near a touch, using one value-to-pixel mapping for
 * lines, dots, indicators, tooltip anchors and hit testing. Painting goes from the axis layer
 * through the lines and dots to the touch indicators, all under the optional clip, and the
 * tooltips follow once that clip is lifted. Tooltip layout is kept apart from drawing, so the
 * bounds reported for a tooltip come from the same computation as the box that is drawn. The
 * painter keeps no chart state between calls; the chart data is read and left unchanged.
 */
#include "app/chart/line_chart_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "app/chart/axis_chart_geometry.h"
#include "app/chart/axis_chart_painter.h"
#include "app/chart/chart_tooltip_layout.h"
#include "app/chart/coverage_polyline.h"
#include "app/chart/dash_path.h"

namespace quorvane::chart {
namespace {

// The value-to-pixel mapping of one paint, with the divisions done once.
struct PixelMap {
  // A zero range gets scale 0, which avoids a division by zero; x and y then place every value at
  // the left edge and the bottom edge. On a 200 by 100 area with x 0 to 10 and y 0 to 50 the
  // scales are 20 and 2, so spot (5,20) lands at (100,60), y being flipped because pixels grow
  // downwards.
  PixelMap(QSizeF size, const AxisChartData& d) : h(size.height()) {
    const double rx = d.maxX - d.minX;
    const double ry = d.maxY - d.minY;
    sx = rx == 0 ? 0 : size.width() / rx;
    sy = ry == 0 ? 0 : h / ry;
    x0 = d.minX;
    y0 = d.minY;
  }
  double x(double v) const { return sx == 0 ? 0 : (v - x0) * sx; }
  double y(double v) const { return sy == 0 ? h : h - (v - y0) * sy; }
  QPointF at(const PwSpot& s) const { return {x(s.x), y(s.y)}; }
  double sx, sy, x0, y0, h;
};

QPen linePen(QColor color, double width, bool roundCap, bool roundJoin) {
  QPen pen(color, width);
  pen.setCapStyle(roundCap ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(roundJoin ? Qt::RoundJoin : Qt::MiterJoin);
  return pen;
}

// With many points to a device pixel column, the first, lowest, highest and last point of each
// column draw nearly the same pixels as all of them, in a fraction of the time. Columns are those
// of the device (x maps to device x by `scale` and `offset`), so a translated or high pixel ratio
// painter thins to its own pixels. Only for a solid line whose x never goes back; anything else
// is drawn point by point.
bool reduceToColumns(const QPolygonF& run, double scale, double offset, QPolygonF& out) {
  // Gives up with false as soon as a column starts at or behind the x where the previous one
  // ended; `out` is then only partly filled and must not be used.
  out.clear();
  int i = 0;
  const int n = run.size();
  auto columnOf = [&](int k) { return std::floor(run[k].x() * scale + offset); };
  while (i < n) {
    const double column = columnOf(i);
    int first = i, low = i, high = i, last = i;
    // Gathers the points that share a device column. With y values 5, 2, 3, 9, 4 the indexes
    // settle on 5, 2, 9 and 4, and the 3 is dropped.
    for (++i; i < n && columnOf(i) == column; ++i) {
      if (run[i].y() < run[low].y()) low = i;
      if (run[i].y() > run[high].y()) high = i;
      last = i;
    }
    if (i < n && !(run[i].x() > run[last].x())) return false;
    // The two extremes go out in their original order, so the reduced line still moves up and down
    // in the order of the data. The index checks below keep a point that fills several roles from
    // being added twice.
    const int a = std::min(low, high), b = std::max(low, high);
    out.append(run[first]);
    if (a != first) out.append(run[a]);
    if (b != a && b != first) out.append(run[b]);
    if (last != b && last != first) out.append(run[last]);
  }
  return true;
}

void strokeRun(QPainter& painter, const QPolygonF& run, const QPen& pen, const DashArray& dashArray) {
  // Dashes are laid along the length of the path, so a dashed run keeps all its points and skips
  // the thinning below.
  if (dashArray && !dashArray->empty()) {
    QPainterPath path;
    path.addPolygon(run);
    painter.strokePath(toDashedPath(path, dashArray), pen);
    return;
  }
  painter.setPen(pen);
  // One buffer per thread, refilled by each run that is thinned. `line` may refer to it, so its
  // contents must stay untouched until the stroke is drawn.
  static thread_local QPolygonF reduced;
  const QTransform device = painter.deviceTransform();
  // Thinning needs x to map to device columns alone: no rotation or shear, no mirroring.
  const bool columns = device.type() <= QTransform::TxScale && device.m11() > 0;
  // Thinning is kept to long runs and thin pens. The order of the tests matters: the size of
  // `reduced` means something only after reduceToColumns has returned true.
  const bool thinned = columns && run.size() > 4096 && pen.widthF() <= 1.5 &&
                       reduceToColumns(run, device.m11(), device.dx(), reduced) && reduced.size() < run.size();
  const QPolygonF& line = thinned ? reduced : run;
  // A line that inks much of its box (a dense signal) is drawn faster through a coverage mask.
  if (drawCoveragePolyline(painter, line, pen)) return;
  painter.drawPolyline(line);
}

// A touch indicator waiting to be drawn. `bar` points into the lines of the chart data, which must
// outlive the entry.
struct IndicatorEntry {
  const LineChartBarData* bar;
  PwSpot spot;
  int spotIndex;
  TouchedSpotIndicatorData marker;
};

void drawTouchedSpotsIndicator(QPainter& painter, QSizeF size, const LineChartData& data,
                               std::vector<IndicatorEntry>& entries) {
  if (entries.empty()) return;
  // Larger y values are drawn first, so markers of lower spots lie over them where they overlap.
  // The stable sort keeps line order for equal values.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const IndicatorEntry& a, const IndicatorEntry& b) { return a.spot.y > b.spot.y; });
  const PixelMap map(size, data);
  const LineTouchData& touch = data.lineTouchData;
  for (const auto& e : entries) {
    const double length = LineChartPainter::getBarLineXLength(*e.bar, size, data);
    const double px = map.x(e.spot.x);
    const double py = map.y(e.spot.y);
    std::optional<PwDotCirclePainter> dot;
    double d = 0;
    if (e.marker.indicatorDot.show && e.marker.indicatorDot.getDotPainter) {
      // The second argument is a percentage of the line's pixel length: px 50 on a length of 200
      // gives 25.
      dot = e.marker.indicatorDot.getDotPainter(e.spot, px / length * 100, *e.bar, e.spotIndex);
      d = dot->radius * 2;
    }
    // Custom line ends are axis values, not pixels, and are held within the y limits before they
    // are mapped. Without callbacks the line runs from minY to the spot.
    auto clampY = [&](double v) { return std::min(data.maxY, std::max(data.minY, v)); };
    const double start = touch.getTouchLineStart ? touch.getTouchLineStart(*e.bar, e.spotIndex) : data.minY;
    const double end = touch.getTouchLineEnd ? touch.getTouchLineEnd(*e.bar, e.spotIndex) : e.spot.y;
    const double ys = map.y(clampY(start));
    double ye = map.y(clampY(end));
    // A line ending inside the dot is cut back to the dot's edge on the side it comes from. With
    // py 60, d 8 and ys 100, an end at 60 moves to 64; coming from above, it would move to 56.
    // Without a dot d is 0, the range is empty and the end stays put.
    if (ye > py - d / 2 && ye < py + d / 2) ye = ys >= ye ? py + d / 2 : py - d / 2;
    const PwLine& line = e.marker.indicatorLine;
    drawDashedLine(painter, QPointF(px, ys), QPointF(px, ye), linePen(line.color, line.strokeWidth, false, false),
                   line.dashArray);
    // Drawn after its line, so the dot lies on top.
    if (dot) dot->draw(painter, QPointF(px, py));
  }
}

}  // namespace

// A clipped side moves in by half its border width, and an unclipped side stays at the edge of the
// area. With a width of 200, a left border of 4 and a right border of 2, both clipped, x runs from
// 2 to 199.
QRectF LineChartPainter::clipRect(QSizeF size, const LineChartData& data) {
  const PwBorderData& border = data.border;
  const PwClipData& clip = data.clipData;
  const double left = clip.left ? border.leftWidth() / 2 : 0;
  const double top = clip.top ? border.topWidth() / 2 : 0;
  const double right = clip.right ? size.width() - border.rightWidth() / 2 : size.width();
  const double bottom = clip.bottom ? size.height() - border.bottomWidth() / 2 : size.height();
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void LineChartPainter::paint(QPainter& painter, QSizeF size, const LineChartData& data, double textScale) {
  paintContent(painter, size, data);
  paintTooltips(painter, size, data, textScale);
}

void LineChartPainter::paintContent(QPainter& painter, QSizeF size, const LineChartData& data) {
  if (data.lineBarsData.empty()) return;
  painter.save();
  // Intersecting keeps whatever clip the caller has already set; the restore at the end brings
  // that clip back.
  if (data.clipData.any()) painter.setClipRect(clipRect(size, data), Qt::IntersectClip);
  AxisChartPainter::paint(painter, size, data);
  const bool onTop = data.extraLinesData.extraLinesOnTop;
  if (!onTop) drawExtraLines(painter, size, data);
  // Collected while the lines are drawn and painted after the loop, so that no later line covers
  // an indicator.
  std::vector<IndicatorEntry> indicators;
  for (const auto& bar : data.lineBarsData) {
    drawBarLine(painter, size, bar, data);
    drawDots(painter, size, bar, data);
    if (onTop) drawExtraLines(painter, size, data);
    const auto& indexes = bar.showingIndicators();
    if (indexes.empty() || !data.lineTouchData.getTouchedSpotIndicator) continue;
    const auto markers = data.lineTouchData.getTouchedSpotIndicator(bar, indexes);
    // Markers are paired with indexes by position, so a count that differs cannot be matched up.
    // This line's indicators are dropped with a warning, and the other lines go on.
    if (markers.size() != indexes.size()) {
      qWarning("indicatorsData and touchedSpotOffsets size should be same");
      continue;
    }
    const auto& spots = bar.spots();
    for (size_t j = 0; j < indexes.size(); ++j) {
      const int k = indexes[j];
      // The sign is tested before the cast to size_t, and both range tests come before the spot is
      // read. Stale indexes and gaps are passed over.
      if (k < 0 || static_cast<size_t>(k) >= spots.size() || !spots[static_cast<size_t>(k)].isDrawable()) continue;
      indicators.push_back({&bar, spots[static_cast<size_t>(k)], k, markers[j]});
    }
  }
  if (data.rangeAnnotations.onTop) AxisChartPainter::drawRangeAnnotation(painter, size, data);
  drawTouchedSpotsIndicator(painter, size, data, indicators);
  painter.restore();
}

// Runs outside the save and restore of paintContent, so tooltips may reach beyond the chart's
// clip.
void LineChartPainter::paintTooltips(QPainter& painter, QSizeF size, const LineChartData& data, double textScale,
                                     std::optional<QRectF> fitInside) {
  if (data.lineBarsData.empty()) return;
  for (const auto& tooltip : data.showingTooltipIndicators) {
    if (tooltip.showingSpots.empty()) continue;
    drawTouchTooltip(painter, size, data, tooltip, textScale, fitInside);
  }
}

// Unites the boxes that drawTouchTooltip would fill for the same arguments. The result is a null
// rectangle when no tooltip can be laid out; uniting with a null rectangle yields the other one,
// so the first box is taken as it is.
QRectF LineChartPainter::tooltipBounds(QSizeF size, const LineChartData& data, double textScale,
                                       std::optional<QRectF> fitInside) {
  QRectF bounds;
  if (data.lineBarsData.empty()) return bounds;
  for (const auto& tooltip : data.showingTooltipIndicators) {
    if (tooltip.showingSpots.empty()) continue;
    if (const auto laid = layoutTouchTooltip(size, data, tooltip, textScale, fitInside))
      bounds = bounds.united(laid->layout.box);
  }
  return bounds;
}

// Cuts the spots into runs at the gaps and strokes each run separately. Spots (0,1), (1,2), null,
// (3,1) give one stroked segment, and the lone last spot draws no line.
void LineChartPainter::drawBarLine(QPainter& painter, QSizeF size, const LineChartBarData& bar,
                                   const LineChartData& data) {
  const bool lineShows = strokeShows(bar.color, bar.lineWidth);
  // Judged apart from the line itself, so a transparent line can still cast a visible shadow.
  const bool shadowShows = bar.shadow.color.alpha() != 0 && bar.lineWidth > 0;
  if (!lineShows && !shadowShows) return;
  const PixelMap map(size, data);
  const QPen pen = linePen(bar.color, bar.lineWidth, bar.isStrokeCapRound, bar.isStrokeJoinRound);
  const QPen shadowPen = linePen(bar.shadow.color, bar.lineWidth, bar.isStrokeCapRound, bar.isStrokeJoinRound);
  QPolygonF run;
  run.reserve(static_cast<int>(bar.spots().size()));
  auto flush = [&] {
    // A run of one spot draws nothing visible.
    if (run.size() >= 2) {
      // The shadow goes first so that the line covers it. `translated` returns a moved copy,
      // leaving the run intact for the line.
      if (shadowShows) strokeRun(painter, run.translated(bar.shadow.offset), shadowPen, bar.dashArray);
      if (lineShows) strokeRun(painter, run, pen, bar.dashArray);
    }
    run.clear();
  };
  for (const PwSpot& spot : bar.spots()) {
    // A null spot, or one with a coordinate that is not a number, leaves a gap.
    if (!spot.isDrawable()) {
      flush();
      continue;
    }
    run.append(map.at(spot));
  }
  // The last run has no gap after it to trigger the flush.
  flush();
}

void LineChartPainter::drawDots(QPainter& painter, QSizeF size, const LineChartBarData& bar,
                                const LineChartData& data) {
  const auto& spots = bar.spots();
  if (!bar.dots.show || spots.empty()) return;
  const PixelMap map(size, data);
  const double length = getBarLineXLength(bar, size, data);
  // The index counts gaps too, so the number handed to the painter callback matches the position
  // in spots().
  for (size_t i = 0; i < spots.size(); ++i) {
    const PwSpot& spot = spots[i];
    if (!spot.isDrawable()) continue;
    // An unset check lets the dot through, and an unset painter callback falls back to
    // defaultDotPainter.
    if (bar.dots.checkToShowDot && !bar.dots.checkToShowDot(spot, bar)) continue;
    const QPointF centre = map.at(spot);
    const PwDotCirclePainter dot =
        bar.dots.getDotPainter ? bar.dots.getDotPainter(spot, centre.x() / length * 100, bar, static_cast<int>(i))
                               : defaultDotPainter(bar);
    dot.draw(painter, centre);
  }
}

// Each vertical line spans the full height of the area, whatever the y limits are.
void LineChartPainter::drawExtraLines(QPainter& painter, QSizeF size, const LineChartData& data) {
  for (const auto& line : data.extraLinesData.verticalLines) {
    const double x = AxisChartGeometry::pixelX(line.x, size, data);
    drawDashedLine(painter, QPointF(x, 0), QPointF(x, size.height()),
                   linePen(line.color, line.strokeWidth, false, false), line.dashArray);
  }
}

// Picks the anchor spot, asks the builder for the texts, measures them and places the box. It
// returns nothing when there is no usable anchor, no builder, a count mismatch or no text left to
// show.
std::optional<LineChartPainter::LaidTooltip> LineChartPainter::layoutTouchTooltip(
    QSizeF size, const LineChartData& data, const ShowingTooltipIndicators& tooltip, double textScale,
    std::optional<QRectF> fitInside) {
  const auto& spots = tooltip.showingSpots;
  if (spots.empty()) return std::nullopt;
  // The anchor is the highest spot; the first one on a tie, and a NaN y never wins.
  const LineBarSpot* anchor = nullptr;
  for (const auto& s : spots)
    if (!std::isnan(s.y()) && (!anchor || s.y() > anchor->y())) anchor = &s;
  // An infinite y can win the search above, and it has no pixel to anchor to.
  if (!anchor || !anchor->spot().isDrawable()) return std::nullopt;
  const auto& builder = data.lineTouchData.tooltipData.tooltipItemsBuilder;
  if (!builder) return std::nullopt;
  const auto items = builder(spots);
  if (items.size() != spots.size()) {
    qWarning("tooltipItems and touchedSpots size should be same");
    return std::nullopt;
  }
  LaidTooltip laid;
  std::vector<QSizeF> sizes;
  std::vector<Qt::Alignment> alignments;
  for (const auto& item : items) {
    // The builder may leave a spot without text. Skipping it before the three lists grow keeps
    // texts, sizes and alignments matched by index.
    if (!item) continue;
    const QFont font = item->textStyle.font(textScale);
    const QFontMetricsF metrics(font);
    // The width limit makes long text wrap, while the huge height leaves the number of wrapped
    // lines practically unlimited.
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, LineTouchTooltipData::kMaxContentWidth, 1e6), kTooltipTextFlags, item->text);
    laid.texts.push_back({*item, font, bounds.size()});
    sizes.push_back(bounds.size());
    alignments.push_back(item->textAlign);
  }
  if (laid.texts.empty()) return std::nullopt;
  const PixelMap map(size, data);
  laid.layout = ChartTooltipLayout::lineTooltip(sizes, alignments, map.at(anchor->spot()), fitInside);
  return laid;
}

void LineChartPainter::drawTouchTooltip(QPainter& painter, QSizeF size, const LineChartData& data,
                                        const ShowingTooltipIndicators& tooltip, double textScale,
                                        std::optional<QRectF> fitInside) {
  const auto laid = layoutTouchTooltip(size, data, tooltip, textScale, fitInside);
  if (!laid) return;
  painter.save();
  // The box is filled without an outline; each text sets its own pen afterwards.
  painter.setPen(Qt::NoPen);
  painter.setBrush(data.lineTouchData.tooltipData.tooltipBgColor);
  painter.drawRoundedRect(laid->layout.box, LineTouchTooltipData::kCornerRadius, LineTouchTooltipData::kCornerRadius);
  for (size_t i = 0; i < laid->texts.size(); ++i) {
    const auto& text = laid->texts[i];
    painter.setFont(text.font);
    painter.setPen(text.item.textStyle.color);
    // A pixel of slack each side keeps the measured wrapping when drawing.
    const QRectF rect(laid->layout.textTopLefts[i] - QPointF(1, 0), text.size + QSizeF(2, 0));
    painter.drawText(rect, kTooltipTextFlags, text.item.text);
  }
  painter.restore();
}

// Yields at most one spot for each line, nearest first, with equal distances staying in line
// order. When no line is within reach the result is absent, not an empty list.
std::optional<std::vector<TouchLineBarSpot>> LineChartPainter::handleTouch(QPointF touch, QSizeF size,
                                                                           const LineChartData& data) {
  std::vector<TouchLineBarSpot> touched;
  for (size_t i = 0; i < data.lineBarsData.size(); ++i) {
    if (auto spot = getNearestTouchedSpot(size, touch, data.lineBarsData[i], static_cast<int>(i), data))
      touched.push_back(std::move(*spot));
  }
  if (touched.empty()) return std::nullopt;
  std::stable_sort(touched.begin(), touched.end(),
                   [](const TouchLineBarSpot& a, const TouchLineBarSpot& b) { return a.distance < b.distance; });
  return touched;
}

std::optional<TouchLineBarSpot> LineChartPainter::getNearestTouchedSpot(QSizeF size, QPointF touch,
                                                                        const LineChartBarData& bar, int barIndex,
                                                                        const LineChartData& data) {
  const PixelMap map(size, data);
  const LineTouchData& settings = data.lineTouchData;
  const PwSpot* best = nullptr;
  double bestDistance = 0;
  for (const PwSpot& spot : bar.spots()) {
    if (!spot.isDrawable()) continue;
    const QPointF pixel = map.at(spot);
    // Without a calculator only the horizontal distance counts, so a touch far above or below a
    // spot can still select it.
    const double distance =
        settings.distanceCalculator ? settings.distanceCalculator(touch, pixel) : std::fabs(touch.x() - pixel.x());
    // NaN needs its own test: it is not greater than the threshold, and once taken as the best it
    // could not be beaten, since comparisons with it are false.
    if (std::isnan(distance) || distance > settings.touchSpotThreshold) continue;
    // The strict comparison keeps the earlier spot on a tie. With threshold 10, a touch at x 100
    // and spots at 94, 103 and 120, the distances are 6, 3 and 20, so the second spot wins.
    if (!best || distance < bestDistance) {
      best = &spot;
      bestDistance = distance;
    }
  }
  if (!best) return std::nullopt;
  return TouchLineBarSpot(bar, barIndex, *best, bestDistance);
}

// Measures from the first spot to the last in list order, not between the extremes: ends at pixels
// 40 and 140 give 100. A line without spots gives 0, as front and back need at least one.
double LineChartPainter::getBarLineXLength(const LineChartBarData& bar, QSizeF size, const LineChartData& data) {
  const auto& spots = bar.spots();
  if (spots.empty()) return 0;
  return AxisChartGeometry::pixelX(spots.back().x, size, data) - AxisChartGeometry::pixelX(spots.front().x, size, data);
}

}  // namespace quorvane::chart
