#pragma once
// Which axis values of a side get a title, the value each title callback receives and where
// along the strip each title is centred.

#include <QString>
#include <optional>
#include <vector>

#include "app/chart/axis_chart_data.h"

namespace quorvane::chart {

struct AxisSideTitleMetaData {
  // On a log axis 10 raised to the grid exponent.
  double value = 0;
  // The title's centre in pixels from the strip's start (left end, or top end of a vertical strip).
  double location = 0;

  friend bool operator==(const AxisSideTitleMetaData& a, const AxisSideTitleMetaData& b) {
    return sameNumber(a.value, b.value) && sameNumber(a.location, b.location);
  }
};

struct AxisSideTitleWidgetHolder {
  AxisSideTitleMetaData metaData{};
  SideTitle title{};
};

struct SideTitlesLayout {
  // The titles of one side over an axis view of the given size. `chartXTitles`: the titles a
  // chart supplies for its top and bottom sides (the bar chart's groups), used as they stand.
  static std::vector<AxisSideTitleMetaData> titleValues(
      AxisSide side, double axisViewSize, const AxisChartData& data,
      const std::optional<std::vector<AxisSideTitleMetaData>>& chartXTitles = std::nullopt);

  // The text a log axis title shows by default: as any title from 0.1 up, the value itself below
  // (0.01, 0.001, 1e-5) where one decimal would read "0".
  static QString formatLogTitle(double value);

  // The values above, each with the view its side's title callback made for it. On a log axis
  // the formatted value is formatLogTitle's.
  static std::vector<AxisSideTitleWidgetHolder> makeTitles(
      AxisSide side, double axisViewSize, const AxisChartData& data,
      const std::optional<std::vector<AxisSideTitleMetaData>>& chartXTitles = std::nullopt);
};

}  // namespace quorvane::chart
