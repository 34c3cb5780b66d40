/*
 * Turns the data range of one chart side into titles: an axis value, its pixel position and the
 * view the side's callback builds. makeTitles takes its values from titleValues, which uses the
 * chart's own list for a horizontal side if there is one and otherwise steps through the range. On
 * a log axis range, baseline and positions are exponents, and just the resulting value is raised
 * to a power of ten.
 */
#include "app/chart/side_titles_layout.h"

#include <cmath>

#include "app/chart/chart_utils.h"

namespace quorvane::chart {
namespace {

// Vertical strips count pixels from the top, so the fraction is flipped: v = 2 in 0 ... 10 over
// 200 px lands at 160 on a vertical side, at 40 on a horizontal one. An empty range gives fraction
// 0 instead of a division by zero.
double locationOf(double v, double min, double max, double axisViewSize, AxisSide side) {
  const double t = max - min > 0 ? (v - min) / (max - min) : 0;
  return isVerticalSide(side) ? (1 - t) * axisViewSize : t * axisViewSize;
}

}  // namespace

QString SideTitlesLayout::formatLogTitle(double value) {
  // One decimal would read every decade below 0.1 as "0".
  if (!(std::fabs(value) < 0.1) || value == 0) return Utils::formatNumber(value);
  QString text = QString::number(value, 'g', 2);  // 0.01, 0.0032, 1e-05
  const int e = text.indexOf(QLatin1Char('e'));
  // In 1e-05 the first exponent digit is at index e + 2 = 3; its 0 goes, then the size - 1 bound
  // keeps the last digit.
  if (e >= 0) {
    // 1e-05 reads 1e-5.
    int digits = e + 2;
    while (digits < text.size() - 1 && text[digits] == QLatin1Char('0')) text.remove(digits, 1);
  }
  return text;
}

std::vector<AxisSideTitleMetaData> SideTitlesLayout::titleValues(
    AxisSide side, double axisViewSize, const AxisChartData& data,
    const std::optional<std::vector<AxisSideTitleMetaData>>& chartXTitles) {
  const SideTitles& sideTitles = data.titles.titlesOf(side).sideTitles;
  const bool vertical = isVerticalSide(side);
  const double min = vertical ? data.minY : data.minX;
  const double max = vertical ? data.maxY : data.maxX;
  const double baseline = vertical ? data.baselineY : data.baselineX;

  if (!vertical && chartXTitles) return *chartXTitles;

  std::vector<AxisSideTitleMetaData> result;
  const bool log = vertical ? data.yAxisMode == AxisMode::log : data.xAxisMode == AxisMode::log;
  if (log) {
    if (!(max > min)) return result;
    // Truncation keeps to whole decades, 2.5 becoming 2; below 1, or NaN, the step becomes 1.
    double step = std::trunc(Utils::getEfficientInterval(axisViewSize, max - min));
    if (!(step >= 1)) step = 1;
    step = Utils::boundedInterval(step, max - min, axisViewSize);
    // Placed by exponent: k = 3 in 1 ... 5 sits halfway and carries 1000.
    for (double k : AxisChartHelper::iterateThroughAxis(min, max, baseline, step, false, false))
      result.push_back({std::pow(10.0, k), locationOf(k, min, max, axisViewSize, side)});
    return result;
  }
  const double interval = Utils::boundedInterval(
      sideTitles.interval ? *sideTitles.interval : Utils::getEfficientInterval(axisViewSize, max - min), max - min,
      axisViewSize);
  for (double v : AxisChartHelper::iterateThroughAxis(min, max, baseline, interval))
    result.push_back({v, locationOf(v, min, max, axisViewSize, side)});
  return result;
}

std::vector<AxisSideTitleWidgetHolder> SideTitlesLayout::makeTitles(
    AxisSide side, double axisViewSize, const AxisChartData& data,
    const std::optional<std::vector<AxisSideTitleMetaData>>& chartXTitles) {
  std::vector<AxisSideTitleWidgetHolder> holders;
  const SideTitles& sideTitles = data.titles.titlesOf(side).sideTitles;
  if (!sideTitles.showTitles || sideTitles.reservedSize == 0) return holders;
  const bool vertical = isVerticalSide(side);
  TitleMeta meta;
  // On a log axis these bounds stay exponents, while the callback's value is a power of ten.
  meta.min = vertical ? data.minY : data.minX;
  meta.max = vertical ? data.maxY : data.maxX;
  meta.axisSide = side;
  const GetTitle& callback = sideTitles.getTitlesWidget ? sideTitles.getTitlesWidget : defaultGetTitle();
  const bool log = vertical ? data.yAxisMode == AxisMode::log : data.xAxisMode == AxisMode::log;
  const bool chartSupplied = !vertical && chartXTitles;
  for (const auto& value : titleValues(side, axisViewSize, data, chartXTitles)) {
    // Chart-supplied values never went through the power of ten, so they keep the ordinary format.
    meta.formattedValue = log && !chartSupplied ? formatLogTitle(value.value) : Utils::formatNumber(value.value);
    holders.push_back({value, callback(value.value, meta)});
  }
  return holders;
}

}  // namespace quorvane::chart
