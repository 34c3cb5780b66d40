/*
 * Paints a dot as an optional ring, then a filled disc, and restores the painter's state.
 */
#include "app/chart/pw_dot_circle_painter.h"

#include <QPainter>

namespace quorvane::chart {

void PwDotCirclePainter::draw(QPainter& painter, QPointF centre) const {
  painter.save();
  if (strokeWidth != 0 && strokeColor.alpha() != 0) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(strokeColor, strokeWidth));
    // The pen straddles its path: radius 4 and width 1 put the path at 4.5, so the ring covers 4
    // to 5.
    const double r = radius + strokeWidth / 2;
    painter.drawEllipse(centre, r, r);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

}  // namespace quorvane::chart
