#include "app/chart/dash_path.h"

#include <QLineF>
#include <QPolygonF>
#include <cmath>

namespace quorvane::chart {
namespace {

// Appends the part of the polyline between two distances along it as one sub-path.
// `segment` is where the search starts; sections come in increasing order along the contour.
void appendSection(QPainterPath& out, const QPolygonF& poly, const std::vector<double>& cumulative,
                   double from, double to, size_t& segment) {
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

#include <QPainter>
#include <QVarLengthArray>

namespace quorvane::chart {

void drawDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen, const DashArray& dashArray) {
  if (!strokeShows(pen.color(), pen.widthF())) return;
  painter.setPen(pen);
  double total = 0;
  if (dashArray)
    for (int v : *dashArray) total += std::max(v, 0);
  if (total <= 0) {
    painter.drawLine(from, to);
    return;
  }
  // The same dashes as dashPath gives a straight line, drawn as plain segments (no path
  // stroking: a chart draws dozens of these per paint).
  const QLineF line(from, to);
  const double length = line.length();
  QVarLengthArray<QLineF, 256> dashes;
  double distance = 0;
  bool draw = true;
  for (size_t i = 0; distance < length; i = (i + 1) % dashArray->size()) {
    const double len = std::max((*dashArray)[i], 0);
    if (draw && len > 0) dashes.append(QLineF(line.pointAt(distance / length), line.pointAt(std::min(distance + len, length) / length)));
    distance += len;
    draw = !draw;
  }
  painter.drawLines(dashes.constData(), static_cast<int>(dashes.size()));
}

}  // namespace quorvane::chart
