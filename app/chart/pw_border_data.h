#pragma once
// The outline of the plotting area: one colour and width per side.

#include <QColor>

#include "app/chart/chart_values.h"

namespace quorvane::chart {

struct BorderSide {
  QColor color = Qt::black;
  double width = 1;

  friend bool operator==(const BorderSide& a, const BorderSide& b) {
    return a.color == b.color && sameNumber(a.width, b.width);
  }
};

struct PwBorder {
  BorderSide left{};
  BorderSide top{};
  BorderSide right{};
  BorderSide bottom{};

  static PwBorder all(QColor color = Qt::black, double width = 1) {
    const BorderSide side{color, width};
    return {side, side, side, side};
  }
  // False when every width is 0; otherwise true when any side's colour shows.
  bool isVisible() const;

  friend bool operator==(const PwBorder&, const PwBorder&) = default;
};

struct PwBorderData {
  bool show = true;
  PwBorder sides = PwBorder::all();

  bool isVisible() const { return show && sides.isVisible(); }
  // The width each side takes from the chart area: nothing when the border is hidden.
  double leftWidth() const { return show ? sides.left.width : 0; }
  double topWidth() const { return show ? sides.top.width : 0; }
  double rightWidth() const { return show ? sides.right.width : 0; }
  double bottomWidth() const { return show ? sides.bottom.width : 0; }

  friend bool operator==(const PwBorderData&, const PwBorderData&) = default;
};

inline bool PwBorder::isVisible() const {
  if (left.width == 0 && top.width == 0 && right.width == 0 && bottom.width == 0) return false;
  return left.color.alpha() != 0 || top.color.alpha() != 0 || right.color.alpha() != 0 || bottom.color.alpha() != 0;
}

}  // namespace quorvane::chart
