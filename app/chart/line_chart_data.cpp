/*
 * Assembles the chart record and settles its four axis limits, taking each from the caller or else
 * from the extent of the lines. The lines must already be stored when the limits are worked out,
 * since the extent is read from the member and not from the moved-from argument. Copies keep their
 * limits as they are.
 */
#include "app/chart/line_chart_data.h"

#include "app/chart/line_chart_helper.h"

namespace quorvane::chart {

LineChartData::LineChartData(Args args)
    : lineBarsData(std::move(args.lineBarsData)),
      extraLinesData(std::move(args.extraLinesData)),
      lineTouchData(std::move(args.lineTouchData)),
      showingTooltipIndicators(std::move(args.showingTooltipIndicators)) {
  border = args.border;
  gridData = std::move(args.gridData);
  titles = std::move(args.titles);
  rangeAnnotations = std::move(args.rangeAnnotations);
  baselineX = args.baselineX;
  baselineY = args.baselineY;
  clipData = args.clipData;
  backgroundColor = args.backgroundColor;
  xAxisMode = args.xAxisMode;
  yAxisMode = args.yAxisMode;
  std::optional<LineChartMinMaxAxisValues> computed;
  // Computes the extent at most once, and not at all when the four limits are given. With minY
  // given as 0 and spots spanning y 3 to 9, minY stays 0 and maxY becomes 9.
  auto limit = [&](const std::optional<double>& given, double LineChartMinMaxAxisValues::*field) {
    if (given) return *given;
    if (!computed) computed = LineChartHelper::calculateMaxAxisValues(lineBarsData);
    return (*computed).*field;
  };
  minX = limit(args.minX, &LineChartMinMaxAxisValues::minX);
  maxX = limit(args.maxX, &LineChartMinMaxAxisValues::maxX);
  minY = limit(args.minY, &LineChartMinMaxAxisValues::minY);
  maxY = limit(args.maxY, &LineChartMinMaxAxisValues::maxY);
}

LineChartData LineChartData::copyWith(std::optional<std::vector<LineChartBarData>> newBars,
                                      std::optional<LineTouchData> newTouch,
                                      std::optional<std::vector<ShowingTooltipIndicators>> newTooltips) const {
  LineChartData copy = *this;
  // The limits are not derived again: new lines reaching y 50 on a chart whose maxY is 10 leave
  // maxY at 10.
  if (newBars) copy.lineBarsData = std::move(*newBars);
  if (newTouch) copy.lineTouchData = std::move(*newTouch);
  if (newTooltips) copy.showingTooltipIndicators = std::move(*newTooltips);
  return copy;
}

}  // namespace quorvane::chart
