#pragma once
// Dashed paths: the dash pattern walks along each contour of a path, alternately drawing and
// skipping; the pattern position carries over from one contour to the next.

#include <QPainterPath>
#include <vector>

#include "app/chart/pw_line.h"

namespace quorvane::chart {

class CircularIntervalList {
 public:
  explicit CircularIntervalList(std::vector<double> values) : values_(std::move(values)) {}
  double next() {
    if (values_.empty()) return 0;
    const double v = values_[index_];
    index_ = (index_ + 1) % values_.size();
    return v;
  }
  bool empty() const { return values_.empty(); }

 private:
  std::vector<double> values_{};
  size_t index_ = 0;
};

QPainterPath dashPath(const QPainterPath& source, CircularIntervalList& intervals);
// The path itself without a dash array (or with one that cannot advance), else its dashes.
QPainterPath toDashedPath(const QPainterPath& source, const DashArray& dashArray);

}  // namespace quorvane::chart

#include <QLineF>
#include <QRectF>

class QPainter;
class QPen;

namespace quorvane::chart {

// The dashes of the straight line that fall inside `visible` (all of them for an empty
// rectangle), with the pattern's phase as if the whole line were dashed: the work is bounded by
// the visible length, however long the line. Without a pattern, the visible part whole.
std::vector<QLineF> dashSegments(QPointF from, QPointF to, const DashArray& dashArray, const QRectF& visible);

// Strokes the straight line dashed by the pattern, over the part the painter can show. A pen of width 0 or an invisible
// colour draws nothing (a width of 0 means a transparent line, not Qt's one-pixel cosmetic pen).
void drawDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen, const DashArray& dashArray);

// Whether a stroke of this colour and width shows at all.
inline bool strokeShows(const QColor& color, double width) { return width > 0 && color.alpha() != 0; }

}  // namespace quorvane::chart
