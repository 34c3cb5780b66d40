#pragma once
// What every axis chart is configured with: ranges and scale mode of both axes, titles, grid,
// border, clipping, shaded ranges and background. On a log axis every value (limits, points,
// extra-line positions) is already a decimal logarithm; only grid steps and titles differ.

#include <QColor>

#include "app/chart/axis_mode.h"
#include "app/chart/pw_border_data.h"
#include "app/chart/pw_clip_data.h"
#include "app/chart/pw_grid_data.h"
#include "app/chart/range_annotations.h"
#include "app/chart/side_titles.h"

namespace quorvane::chart {

struct AxisChartData {
  PwBorderData border{};
  PwGridData gridData{};
  PwTitlesData titles{};
  RangeAnnotations rangeAnnotations{};
  double minX = 0;
  double maxX = 1;
  double baselineX = 0;
  double minY = 0;
  double maxY = 1;
  double baselineY = 0;
  PwClipData clipData{};
  QColor backgroundColor = Qt::transparent;
  AxisMode xAxisMode = AxisMode::linear;
  AxisMode yAxisMode = AxisMode::linear;

  friend bool operator==(const AxisChartData& a, const AxisChartData& b) {
    return a.border == b.border && a.gridData == b.gridData && a.titles == b.titles &&
           a.rangeAnnotations == b.rangeAnnotations && sameNumber(a.minX, b.minX) && sameNumber(a.maxX, b.maxX) &&
           sameNumber(a.baselineX, b.baselineX) && sameNumber(a.minY, b.minY) && sameNumber(a.maxY, b.maxY) &&
           sameNumber(a.baselineY, b.baselineY) && a.clipData == b.clipData && a.backgroundColor == b.backgroundColor &&
           a.xAxisMode == b.xAxisMode && a.yAxisMode == b.yAxisMode;
  }
};

}  // namespace quorvane::chart
