/*
 * Blends two chart records, a towards b by t, field by field, from colours and numbers up to whole
 * line and bar charts. Numbers and colours are interpolated, while flags and other settings that
 * have no in-between come from b at once, whatever t is. Lists go through lerpList with a function
 * for one element, so a chart's blend descends through its nested records. The functions keep no
 * state and leave their inputs unchanged.
 */
#include "app/chart/chart_lerp.h"

#include <cmath>

namespace quorvane::chart {
namespace {

// An overloaded name such as lerp cannot be passed as a deduced template argument, so this lambda
// fixes the overload for T. lerpInt has a single signature and is passed directly.
template <typename T>
auto elementLerp() {
  return [](const T& a, const T& b, double t) { return lerp(a, b, t); };
}

}  // namespace

// Rounds to the nearest integer, with halves going away from zero: from 1 to 4 at t = 0.5 the
// value is 2.5 and the result 3; from -1 to -4 it is -3.
int lerpInt(int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); }

std::optional<double> lerpOptional(const std::optional<double>& a, const std::optional<double>& b, double t) {
  // With either side unset there is nothing to blend from or to, so b's state applies at once:
  // unset to 5 gives 5 even at t = 0, and 5 to unset gives unset.
  if (!a || !b) return b;
  return lerpDouble(*a, *b, t);
}

QColor lerp(const QColor& a, const QColor& b, double t) {
  // Both colours are converted to RGB first, so that colours given in another model such as HSV
  // are blended by the same channels. Alpha is blended on its own like the others, without
  // premultiplying.
  const QColor ra = a.toRgb(), rb = b.toRgb();
  return QColor::fromRgbF(static_cast<float>(lerpDouble(ra.redF(), rb.redF(), t)),
                          static_cast<float>(lerpDouble(ra.greenF(), rb.greenF(), t)),
                          static_cast<float>(lerpDouble(ra.blueF(), rb.blueF(), t)),
                          static_cast<float>(lerpDouble(ra.alphaF(), rb.alphaF(), t)));
}

QPointF lerp(QPointF a, QPointF b, double t) { return {lerpDouble(a.x(), b.x(), t), lerpDouble(a.y(), b.y(), t)}; }

QMarginsF lerp(const QMarginsF& a, const QMarginsF& b, double t) {
  // QMarginsF takes left, top, right, bottom; all four are doubles, so a changed order would still
  // compile.
  return {lerpDouble(a.left(), b.left(), t), lerpDouble(a.top(), b.top(), t), lerpDouble(a.right(), b.right(), t),
          lerpDouble(a.bottom(), b.bottom(), t)};
}

std::vector<int> lerpIntList(const std::vector<int>& a, const std::vector<int>& b, double t) {
  return lerpList(a, b, t, lerpInt);
}

DashArray lerp(const DashArray& a, const DashArray& b, double t) {
  // A pattern cannot be blended with the lack of one, so the line takes b's dashes, or their
  // absence, immediately.
  if (!a || !b) return b;
  return lerpIntList(*a, *b, t);
}

PwSpot lerp(const PwSpot& a, const PwSpot& b, double t) {
  // The coordinates of a null spot are never mixed into a real one. A null a gives b at once, and
  // a null b gives null at once, so a gap appears or closes without passing through intermediate
  // points.
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return {lerpDouble(a.x, b.x, t), lerpDouble(a.y, b.y, t)};
}

std::vector<PwSpot> lerpPwSpotList(const std::vector<PwSpot>& a, const std::vector<PwSpot>& b, double t) {
  return lerpList(a, b, t, elementLerp<PwSpot>());
}

PwLine lerp(const PwLine& a, const PwLine& b, double t) {
  // The braces fill the record by position, as in many functions below, so their order must follow
  // the type's own. Neighbouring values of the same type could be swapped without a compile error.
  return {lerp(a.color, b.color, t), lerpDouble(a.strokeWidth, b.strokeWidth, t), lerp(a.dashArray, b.dashArray, t)};
}

BorderSide lerp(const BorderSide& a, const BorderSide& b, double t) {
  return {lerp(a.color, b.color, t), lerpDouble(a.width, b.width, t)};
}

PwBorder lerp(const PwBorder& a, const PwBorder& b, double t) {
  return {lerp(a.left, b.left, t), lerp(a.top, b.top, t), lerp(a.right, b.right, t), lerp(a.bottom, b.bottom, t)};
}

PwBorderData lerp(const PwBorderData& a, const PwBorderData& b, double t) {
  // Visibility switches to b's value at once, while the sides are still blended.
  return {b.show, lerp(a.sides, b.sides, t)};
}

PwGridData lerp(const PwGridData& a, const PwGridData& b, double t) {
  // Fields set one by one: an interval passing through 0 on its way is not a construction error.
  PwGridData result = b;
  // Only the two intervals are blended; the rest of the grid is already b's. An interval set on
  // just one side follows the rule of lerpOptional and does not grow from zero.
  result.horizontalInterval = lerpOptional(a.horizontalInterval, b.horizontalInterval, t);
  result.verticalInterval = lerpOptional(a.verticalInterval, b.verticalInterval, t);
  return result;
}

ChartTextStyle lerp(const ChartTextStyle& a, const ChartTextStyle& b, double t) {
  // The weight passes through whole numbers between the two ends: 400 to 700 at t = 0.25 gives
  // 475.
  return {lerp(a.color, b.color, t), lerpDouble(a.fontSize, b.fontSize, t), lerpInt(a.fontWeight, b.fontWeight, t)};
}

SideTitles lerp(const SideTitles& a, const SideTitles& b, double t) {
  // Starting from a copy of b means that a field not assigned below takes b's value. A new field
  // that should change gradually has to be added here by hand.
  SideTitles result = b;
  result.reservedSize = lerpDouble(a.reservedSize, b.reservedSize, t);
  result.interval = lerpOptional(a.interval, b.interval, t);
  return result;
}

AxisTitles lerp(const AxisTitles& a, const AxisTitles& b, double t) {
  // The name size and side titles are blended, while the drawing order is b's from the start.
  return {lerpDouble(a.axisNameSize, b.axisNameSize, t), lerp(a.sideTitles, b.sideTitles, t), b.drawBehindEverything};
}

PwTitlesData lerp(const PwTitlesData& a, const PwTitlesData& b, double t) {
  return {b.show, lerp(a.leftTitles, b.leftTitles, t), lerp(a.topTitles, b.topTitles, t),
          lerp(a.rightTitles, b.rightTitles, t), lerp(a.bottomTitles, b.bottomTitles, t)};
}

VerticalRangeAnnotation lerp(const VerticalRangeAnnotation& a, const VerticalRangeAnnotation& b, double t) {
  return {lerpDouble(a.x1, b.x1, t), lerpDouble(a.x2, b.x2, t), lerp(a.color, b.color, t)};
}

HorizontalRangeAnnotation lerp(const HorizontalRangeAnnotation& a, const HorizontalRangeAnnotation& b, double t) {
  return {lerpDouble(a.y1, b.y1, t), lerpDouble(a.y2, b.y2, t), lerp(a.color, b.color, t)};
}

RangeAnnotations lerp(const RangeAnnotations& a, const RangeAnnotations& b, double t) {
  // Both range lists are blended element by element with their own overloads; whether they lie on
  // top is taken from b.
  return {lerpList(a.horizontalRanges, b.horizontalRanges, t, elementLerp<HorizontalRangeAnnotation>()),
          lerpList(a.verticalRanges, b.verticalRanges, t, elementLerp<VerticalRangeAnnotation>()), b.onTop};
}

VerticalLineLabel lerp(const VerticalLineLabel& a, const VerticalLineLabel& b, double t) {
  // Unlike the records copied from b, this one starts from defaults, so a field not assigned below
  // takes its default and not b's value.
  VerticalLineLabel result;  // the default resolver, never shown
  result.padding = lerp(a.padding, b.padding, t);
  result.style = lerp(a.style, b.style, t);
  result.alignment = b.alignment;
  return result;
}

VerticalLine lerp(const VerticalLine& a, const VerticalLine& b, double t) {
  return {lerpDouble(a.x, b.x, t), lerp(a.color, b.color, t), lerpDouble(a.strokeWidth, b.strokeWidth, t),
          lerp(a.dashArray, b.dashArray, t), lerp(a.label, b.label, t)};
}

HorizontalLine lerp(const HorizontalLine& a, const HorizontalLine& b, double t) {
  return {lerpDouble(a.y, b.y, t), lerp(a.color, b.color, t), lerpDouble(a.strokeWidth, b.strokeWidth, t),
          lerp(a.dashArray, b.dashArray, t)};
}

ExtraLinesData lerp(const ExtraLinesData& a, const ExtraLinesData& b, double t) {
  // Each line goes through its own overload, so positions, colours, widths and dash arrays follow
  // the rules above. The stacking flag is b's.
  return {lerpList(a.horizontalLines, b.horizontalLines, t, elementLerp<HorizontalLine>()),
          lerpList(a.verticalLines, b.verticalLines, t, elementLerp<VerticalLine>()), b.extraLinesOnTop};
}

PwShadow lerp(const PwShadow& a, const PwShadow& b, double t) {
  // Colour, offset and blur radius move together, so the shadow changes as one piece.
  return {lerp(a.color, b.color, t), lerp(a.offset, b.offset, t), lerpDouble(a.blurRadius, b.blurRadius, t)};
}

LineChartStepData lerp(const LineChartStepData& a, const LineChartStepData& b, double t) {
  return {lerpDouble(a.stepFraction, b.stepFraction, t)};
}

BarAreaSpotsLine lerp(const BarAreaSpotsLine& a, const BarAreaSpotsLine& b, double t) {
  // Only the line style is blended; the remaining settings of the spot lines are b's.
  BarAreaSpotsLine result = b;
  result.pwLineStyle = lerp(a.pwLineStyle, b.pwLineStyle, t);
  return result;
}

BarAreaData lerp(const BarAreaData& a, const BarAreaData& b, double t) {
  // The fill colour, spot lines and cut-off height are blended, and the other settings switch to
  // b's at once.
  BarAreaData result = b;
  result.color = lerp(a.color, b.color, t);
  result.spotsLine = lerp(a.spotsLine, b.spotsLine, t);
  result.cutOffY = lerpDouble(a.cutOffY, b.cutOffY, t);
  return result;
}

LineChartBarData lerp(const LineChartBarData& a, const LineChartBarData& b, double t) {
  // The blended spots are handed to copyWith because they are reached through an accessor and not
  // assigned like the fields below. The copy carries b's other settings, which stand wherever no
  // blended value overwrites them.
  LineChartBarData result = b.copyWith(lerpPwSpotList(a.spots(), b.spots(), t));
  result.color = lerp(a.color, b.color, t);
  result.lineWidth = lerpDouble(a.lineWidth, b.lineWidth, t);
  result.preventCurveOvershootingThreshold =
      lerpDouble(a.preventCurveOvershootingThreshold, b.preventCurveOvershootingThreshold, t);
  result.shadow = lerp(a.shadow, b.shadow, t);
  result.dashArray = lerp(a.dashArray, b.dashArray, t);
  result.lineChartStepData = lerp(a.lineChartStepData, b.lineChartStepData, t);
  result.belowBarData = lerp(a.belowBarData, b.belowBarData, t);
  result.aboveBarData = lerp(a.aboveBarData, b.aboveBarData, t);
  return result;
}

LineChartData lerp(const LineChartData& a, const LineChartData& b, double t) {
  // Clip data, touch settings, the shown tooltips and both axis modes come from b.
  LineChartData result = b;
  // The axis limits and baselines are blended by the same t as the spots, so the scale and the
  // data drawn on it change in step.
  result.minX = lerpDouble(a.minX, b.minX, t);
  result.maxX = lerpDouble(a.maxX, b.maxX, t);
  result.baselineX = lerpDouble(a.baselineX, b.baselineX, t);
  result.minY = lerpDouble(a.minY, b.minY, t);
  result.maxY = lerpDouble(a.maxY, b.maxY, t);
  result.baselineY = lerpDouble(a.baselineY, b.baselineY, t);
  result.backgroundColor = lerp(a.backgroundColor, b.backgroundColor, t);
  result.border = lerp(a.border, b.border, t);
  result.extraLinesData = lerp(a.extraLinesData, b.extraLinesData, t);
  result.gridData = lerp(a.gridData, b.gridData, t);
  // The titles feed the scaffold layout as well as the labels, so their blended sizes take part in
  // placing the plotting area.
  result.titles = lerp(a.titles, b.titles, t);
  result.rangeAnnotations = lerp(a.rangeAnnotations, b.rangeAnnotations, t);
  // Descends into each line, and from there into its spots, shadow, dashes and areas.
  result.lineBarsData = lerpList(a.lineBarsData, b.lineBarsData, t, elementLerp<LineChartBarData>());
  return result;
}

BackgroundBarChartRodData lerp(const BackgroundBarChartRodData& a, const BackgroundBarChartRodData& b, double t) {
  // The background's visibility is b's at once, while its extent and colour are blended.
  return {b.show, lerpDouble(a.fromY, b.fromY, t), lerpDouble(a.toY, b.toY, t), lerp(a.color, b.color, t)};
}

BarChartRodData lerp(const BarChartRodData& a, const BarChartRodData& b, double t) {
  BarChartRodData result = b;
  // Both ends of the rod are blended separately, so a rod that does not start at zero moves at its
  // foot as well as its top.
  result.fromY = lerpDouble(a.fromY, b.fromY, t);
  result.toY = lerpDouble(a.toY, b.toY, t);
  result.color = lerp(a.color, b.color, t);
  result.width = lerpDouble(a.width, b.width, t);
  result.borderSide = lerp(a.borderSide, b.borderSide, t);
  result.backDrawRodData = lerp(a.backDrawRodData, b.backDrawRodData, t);
  return result;
}

BarChartGroupData lerp(const BarChartGroupData& a, const BarChartGroupData& b, double t) {
  BarChartGroupData result = b;
  // The group's x is an integer and moves in whole steps: from 1 to 4 at t = 0.5 it is 3.
  result.x = lerpInt(a.x, b.x, t);
  result.rods = lerpList(a.rods, b.rods, t, elementLerp<BarChartRodData>());
  result.barsSpace = lerpDouble(a.barsSpace, b.barsSpace, t);
  result.showingTooltipIndicators = lerpIntList(a.showingTooltipIndicators, b.showingTooltipIndicators, t);
  return result;
}

BarChartData lerp(const BarChartData& a, const BarChartData& b, double t) {
  // Touch settings and the alignment come from b.
  BarChartData result = b;
  // Descends from groups to rods and from rods to their backgrounds, each level using its own
  // overload.
  result.barGroups = lerpList(a.barGroups, b.barGroups, t, elementLerp<BarChartGroupData>());
  result.groupsSpace = lerpDouble(a.groupsSpace, b.groupsSpace, t);
  result.titles = lerp(a.titles, b.titles, t);
  result.rangeAnnotations = lerp(a.rangeAnnotations, b.rangeAnnotations, t);
  result.gridData = lerp(a.gridData, b.gridData, t);
  result.border = lerp(a.border, b.border, t);
  // The vertical limits and the baseline are blended by the same t as the rod ends, so rods and
  // scale stay in step.
  result.maxY = lerpDouble(a.maxY, b.maxY, t);
  result.minY = lerpDouble(a.minY, b.minY, t);
  result.baselineY = lerpDouble(a.baselineY, b.baselineY, t);
  result.backgroundColor = lerp(a.backgroundColor, b.backgroundColor, t);
  return result;
}

}  // namespace quorvane::chart
