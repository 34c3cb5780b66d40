#pragma once
// The dot drawn on a spot: a filled disc, with a ring around it when the ring shows.

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include "app/chart/chart_values.h"

class QPainter;

namespace quorvane::chart {

struct PwDotCirclePainter {
  QColor color = Qt::black;
  double radius = 4;
  QColor strokeColor = Qt::black;
  double strokeWidth = 1;

  QSizeF size() const { return {radius * 2, radius * 2}; }
  void draw(QPainter& painter, QPointF centre) const;

  friend bool operator==(const PwDotCirclePainter& a, const PwDotCirclePainter& b) {
    return a.color == b.color && sameNumber(a.radius, b.radius) && a.strokeColor == b.strokeColor &&
           sameNumber(a.strokeWidth, b.strokeWidth);
  }
};

}  // namespace quorvane::chart
