#pragma once
// The line chart record: an axis chart with its lines, extra lines, touch settings and the
// tooltips to show. Limits that are not given are taken from the lines' spots.

#include <optional>
#include <vector>

#include "app/chart/axis_chart_data.h"
#include "app/chart/extra_lines_data.h"
#include "app/chart/line_chart_bar_data.h"
#include "app/chart/line_touch_data.h"

namespace quorvane::chart {

struct LineChartData : AxisChartData {
  struct Args {
    std::vector<LineChartBarData> lineBarsData{};
    PwTitlesData titles{};
    PwBorderData border{};
    LineTouchData lineTouchData{};
    PwGridData gridData{};
    RangeAnnotations rangeAnnotations{};
    ExtraLinesData extraLinesData{};
    std::vector<ShowingTooltipIndicators> showingTooltipIndicators{};
    std::optional<double> minX{}, maxX{}, minY{}, maxY{};
    double baselineX = 0;
    double baselineY = 0;
    PwClipData clipData{};
    QColor backgroundColor = Qt::transparent;
    AxisMode xAxisMode = AxisMode::linear;
    AxisMode yAxisMode = AxisMode::linear;
  };

  LineChartData() : LineChartData(Args{}) {}
  explicit LineChartData(Args args);

  std::vector<LineChartBarData> lineBarsData{};
  ExtraLinesData extraLinesData{};
  LineTouchData lineTouchData{};
  std::vector<ShowingTooltipIndicators> showingTooltipIndicators{};

  // Every other field, both axis modes and the limits included, is kept.
  LineChartData copyWith(std::optional<std::vector<LineChartBarData>> lineBarsData,
                         std::optional<LineTouchData> lineTouchData = {},
                         std::optional<std::vector<ShowingTooltipIndicators>> showingTooltipIndicators = {}) const;

  friend bool operator==(const LineChartData& a, const LineChartData& b) {
    return a.lineBarsData == b.lineBarsData && a.titles == b.titles && a.extraLinesData == b.extraLinesData &&
           a.lineTouchData == b.lineTouchData && a.showingTooltipIndicators == b.showingTooltipIndicators &&
           static_cast<const AxisChartData&>(a) == static_cast<const AxisChartData&>(b);
  }
};

}  // namespace quorvane::chart
