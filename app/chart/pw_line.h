#pragma once
// A line style: colour, stroke width and an optional dash pattern (dash, gap, dash, ...).

#include <QColor>
#include <optional>
#include <vector>

#include "app/chart/chart_callback.h"
#include "app/chart/chart_values.h"

namespace quorvane::chart {

using DashArray = std::optional<std::vector<int>>;

struct PwLine {
  QColor color = Qt::black;
  double strokeWidth = 2;
  DashArray dashArray{};

  friend bool operator==(const PwLine& a, const PwLine& b) {
    return a.color == b.color && sameNumber(a.strokeWidth, b.strokeWidth) && a.dashArray == b.dashArray;
  }
};

// Blue-grey, width 0.4, dashes [8, 4], whatever the value.
PwLine defaultGridLine(double value);

using GetDrawingGridLine = Callback<PwLine(double)>;
using CheckToShowGrid = Callback<bool(double)>;

// The shared default callbacks: the same object every time, so records built with the defaults
// compare equal.
const GetDrawingGridLine& defaultGridLineCallback();
const CheckToShowGrid& showAllGrids();

}  // namespace quorvane::chart
