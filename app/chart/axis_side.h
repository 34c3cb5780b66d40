#pragma once
// The four sides of a chart; top and bottom carry the x axis, left and right the y axis.

#include <QString>

namespace quorvane::chart {

enum class AxisSide { left = 0, top = 1, right = 2, bottom = 3 };

inline bool isVerticalSide(AxisSide side) { return side == AxisSide::left || side == AxisSide::right; }

inline QString toString(AxisSide side) {
  switch (side) {
    case AxisSide::left: return QStringLiteral("AxisSide.left");
    case AxisSide::top: return QStringLiteral("AxisSide.top");
    case AxisSide::right: return QStringLiteral("AxisSide.right");
    case AxisSide::bottom: return QStringLiteral("AxisSide.bottom");
  }
  return {};
}

}  // namespace quorvane::chart
