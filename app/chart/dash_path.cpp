#include "app/chart/dash_path.h"

#include <QLineF>
#include <QPolygonF>
#include <cmath>

namespace quorvane::chart {
namespace {

// Appends the part of the polyline between two distances along it as one sub-path.
// `segment` is where the search starts; sections come in increasing order along the contour.
void appendSection(QPainterPath& out, const QPolygonF& poly, const std::vector<double>& cumulative, double from,
                   double to, size_t& segment) {
  size_t& i = segment;
  while (i + 1 < cumulative.size() && cumulative[i + 1] < from) ++i;
  auto pointAt = [&](size_t seg, double d) {
    const double segLength = cumulative[seg + 1] - cumulative[seg];
    const double t = segLength > 0 ? (d - cumulative[seg]) / segLength : 0;
    return poly[static_cast<int>(seg)] + (poly[static_cast<int>(seg) + 1] - poly[static_cast<int>(seg)]) * t;
  };
  if (i + 1 >= cumulative.size()) return;
  out.moveTo(pointAt(i, from));
  while (i + 1 < cumulative.size() - 1 && cumulative[i + 1] < to) {
    out.lineTo(poly[static_cast<int>(i) + 1]);
    ++i;
  }
  out.lineTo(pointAt(i, std::min(to, cumulative.back())));
}

}  // namespace

QPainterPath dashPath(const QPainterPath& source, CircularIntervalList& intervals) {
  QPainterPath result;
  if (intervals.empty()) return source;
  for (const QPolygonF& poly : source.toSubpathPolygons()) {
    if (poly.size() < 2) continue;
    std::vector<double> cumulative(static_cast<size_t>(poly.size()), 0.0);
    for (int i = 1; i < poly.size(); ++i)
      cumulative[static_cast<size_t>(i)] =
          cumulative[static_cast<size_t>(i) - 1] + QLineF(poly[i - 1], poly[i]).length();
    const double length = cumulative.back();
    double distance = 0;
    bool draw = true;
    size_t segment = 0;
    // A pattern that cannot advance would never end; a bound on the pieces keeps it finite.
    for (int pieces = 0; distance < length && pieces < 1000000; ++pieces) {
      const double len = intervals.next();
      if (draw && len > 0) appendSection(result, poly, cumulative, distance, distance + len, segment);
      distance += std::max(len, 0.0);
      draw = !draw;
      if (pieces > 64 && distance == 0) break;
    }
  }
  return result;
}

QPainterPath toDashedPath(const QPainterPath& source, const DashArray& dashArray) {
  if (!dashArray || dashArray->empty()) return source;
  double total = 0;
  std::vector<double> values;
  for (int v : *dashArray) {
    values.push_back(v);
    total += std::max(v, 0);
  }
  if (total <= 0) return source;
  CircularIntervalList intervals(std::move(values));
  return dashPath(source, intervals);
}

}  // namespace quorvane::chart

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace quorvane::chart {

namespace {

// A rectangle, in the painter's logical coordinates, that holds everything the painter can show:
// its clip when it has one, else its device, with a margin as large as the device each side.
QRectF visibleBound(const QPainter& painter) {
  if (painter.hasClipping()) {
    const QRectF clip = painter.clipBoundingRect();
    if (!clip.isEmpty()) return clip.adjusted(-2, -2, 2, 2);
  }
  const QPaintDevice* device = painter.device();
  if (!device) return {};
  const double ratio = std::max(1.0, device->devicePixelRatioF());
  const QRectF pixels(0, 0, device->width() * ratio, device->height() * ratio);
  bool invertible = false;
  const QTransform toLogical = painter.deviceTransform().inverted(&invertible);
  if (!invertible) return {};
  const QRectF area = toLogical.mapRect(pixels);
  return area.adjusted(-area.width(), -area.height(), area.width(), area.height());
}

// The part [t0, t1] of the line from `from` to `to` inside `area` (Liang-Barsky); false when none.
bool clipToArea(QPointF from, QPointF to, const QRectF& area, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double dx = to.x() - from.x();
  const double dy = to.y() - from.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {from.x() - area.left(), area.right() - from.x(), from.y() - area.top(),
                       area.bottom() - from.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  return t0 <= t1;
}

}  // namespace

std::vector<QLineF> dashSegments(QPointF from, QPointF to, const DashArray& dashArray, const QRectF& visible) {
  std::vector<QLineF> dashes;
  // One period of the pattern: the dash and gap roles swap each value, so an odd count of
  // values repeats after twice its length.
  const size_t count = dashArray ? dashArray->size() : 0;
  const size_t periodSteps = count % 2 == 1 ? 2 * count : count;
  double period = 0;
  for (size_t i = 0; i < periodSteps; ++i) period += std::max((*dashArray)[i % count], 0);
  const QLineF line(from, to);
  const double length = line.length();
  if (!std::isfinite(length)) return dashes;
  double t0 = 0, t1 = 1;
  if (!visible.isEmpty() && !clipToArea(from, to, visible, t0, t1)) return dashes;
  if (period <= 0) {
    dashes.emplace_back(line.pointAt(t0), line.pointAt(t1));
    return dashes;
  }
  if (length == 0) return dashes;
  // The dashes dashPath gives a straight line, from the period before the visible part on.
  const double start = t0 * length;
  const double end = t1 * length;
  double distance = std::floor(start / period) * period;
  bool draw = true;
  for (size_t i = 0; distance < end; i = (i + 1) % count) {
    const double len = std::max((*dashArray)[i], 0);
    if (draw && len > 0 && distance + len > start)
      dashes.emplace_back(line.pointAt(distance / length), line.pointAt(std::min(distance + len, length) / length));
    distance += len;
    draw = !draw;
  }
  return dashes;
}

void drawDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen, const DashArray& dashArray) {
  if (!strokeShows(pen.color(), pen.widthF())) return;
  painter.setPen(pen);
  // Only the part of the line that can show costs dashes. Plain segments, no path stroking: a
  // chart draws dozens of these per paint.
  const double w = pen.widthF();
  const auto dashes = dashSegments(from, to, dashArray, visibleBound(painter).adjusted(-w, -w, w, w));
  painter.drawLines(dashes.data(), static_cast<int>(dashes.size()));
}

}  // namespace quorvane::chart
