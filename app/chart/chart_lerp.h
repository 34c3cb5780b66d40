#pragma once
// Interpolation of the chart records, for the views' animation between two data: numbers,
// colours, insets, text styles and borders component by component (a + (b - a) * t), lists by
// `lerpList`, and every field that does not interpolate taken from `b`. t = 0 gives a, t = 1 b.

#include <QColor>
#include <QMarginsF>
#include <QPointF>
#include <optional>
#include <vector>

#include "app/chart/bar_chart_data.h"
#include "app/chart/line_chart_data.h"

namespace quorvane::chart {

inline double lerpDouble(double a, double b, double t) { return a + (b - a) * t; }
// Rounded to the nearest whole number.
int lerpInt(int a, int b, double t);
// An interval absent on either side is taken from b.
std::optional<double> lerpOptional(const std::optional<double>& a, const std::optional<double>& b, double t);
QColor lerp(const QColor& a, const QColor& b, double t);
QPointF lerp(QPointF a, QPointF b, double t);
QMarginsF lerp(const QMarginsF& a, const QMarginsF& b, double t);

// Equally long lists element by element; otherwise a list of b's length whose element i goes
// from a's element i (or b's own where a is shorter) to b's element i.
template <typename T, typename F>
std::vector<T> lerpList(const std::vector<T>& a, const std::vector<T>& b, double t, F&& element) {
  std::vector<T> result;
  result.reserve(b.size());
  for (size_t i = 0; i < b.size(); ++i) result.push_back(element(i < a.size() ? a[i] : b[i], b[i], t));
  return result;
}

std::vector<int> lerpIntList(const std::vector<int>& a, const std::vector<int>& b, double t);
// Both present: the int-list rule; otherwise b.
DashArray lerp(const DashArray& a, const DashArray& b, double t);

// The null spot gives the other end: from the null spot to (2, 3) is (2, 3) all the way.
PwSpot lerp(const PwSpot& a, const PwSpot& b, double t);
std::vector<PwSpot> lerpPwSpotList(const std::vector<PwSpot>& a, const std::vector<PwSpot>& b, double t);

PwLine lerp(const PwLine& a, const PwLine& b, double t);
BorderSide lerp(const BorderSide& a, const BorderSide& b, double t);
PwBorder lerp(const PwBorder& a, const PwBorder& b, double t);
PwBorderData lerp(const PwBorderData& a, const PwBorderData& b, double t);
PwGridData lerp(const PwGridData& a, const PwGridData& b, double t);
ChartTextStyle lerp(const ChartTextStyle& a, const ChartTextStyle& b, double t);
SideTitles lerp(const SideTitles& a, const SideTitles& b, double t);
AxisTitles lerp(const AxisTitles& a, const AxisTitles& b, double t);
PwTitlesData lerp(const PwTitlesData& a, const PwTitlesData& b, double t);
VerticalRangeAnnotation lerp(const VerticalRangeAnnotation& a, const VerticalRangeAnnotation& b, double t);
HorizontalRangeAnnotation lerp(const HorizontalRangeAnnotation& a, const HorizontalRangeAnnotation& b, double t);
RangeAnnotations lerp(const RangeAnnotations& a, const RangeAnnotations& b, double t);
VerticalLineLabel lerp(const VerticalLineLabel& a, const VerticalLineLabel& b, double t);
VerticalLine lerp(const VerticalLine& a, const VerticalLine& b, double t);
HorizontalLine lerp(const HorizontalLine& a, const HorizontalLine& b, double t);
ExtraLinesData lerp(const ExtraLinesData& a, const ExtraLinesData& b, double t);
PwShadow lerp(const PwShadow& a, const PwShadow& b, double t);
LineChartStepData lerp(const LineChartStepData& a, const LineChartStepData& b, double t);
BarAreaSpotsLine lerp(const BarAreaSpotsLine& a, const BarAreaSpotsLine& b, double t);
BarAreaData lerp(const BarAreaData& a, const BarAreaData& b, double t);
LineChartBarData lerp(const LineChartBarData& a, const LineChartBarData& b, double t);
LineChartData lerp(const LineChartData& a, const LineChartData& b, double t);

BackgroundBarChartRodData lerp(const BackgroundBarChartRodData& a, const BackgroundBarChartRodData& b, double t);
BarChartRodData lerp(const BarChartRodData& a, const BarChartRodData& b, double t);
BarChartGroupData lerp(const BarChartGroupData& a, const BarChartGroupData& b, double t);
BarChartData lerp(const BarChartData& a, const BarChartData& b, double t);

}  // namespace quorvane::chart
