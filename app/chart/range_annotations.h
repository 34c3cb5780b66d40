#pragma once
// Shaded x ranges of the plotting area, under the grid and the lines unless they are asked on top.
// Horizontal ranges exist only as a list type: nothing ever makes one.

#include <QColor>
#include <vector>

#include "app/chart/chart_values.h"

namespace quorvane::chart {

struct HorizontalRangeAnnotation {
  double y1 = 0;
  double y2 = 0;
  QColor color{};

  friend bool operator==(const HorizontalRangeAnnotation& a, const HorizontalRangeAnnotation& b) {
    return sameNumber(a.y1, b.y1) && sameNumber(a.y2, b.y2) && a.color == b.color;
  }
};

// A band from x1 to x2 in chart coordinates; either may be the larger.
struct VerticalRangeAnnotation {
  double x1 = 0;
  double x2 = 0;
  QColor color{};

  friend bool operator==(const VerticalRangeAnnotation& a, const VerticalRangeAnnotation& b) {
    return sameNumber(a.x1, b.x1) && sameNumber(a.x2, b.x2) && a.color == b.color;
  }
};

struct RangeAnnotations {
  std::vector<HorizontalRangeAnnotation> horizontalRanges{};
  std::vector<VerticalRangeAnnotation> verticalRanges{};
  // Over the chart's lines, so a band still shows where a dense line covers every pixel.
  bool onTop = false;

  friend bool operator==(const RangeAnnotations&, const RangeAnnotations&) = default;
};

}  // namespace quorvane::chart
