/*
 * Builds one line of a chart and keeps its spots and the extremes derived from them in step. The
 * constructor moves the spots into a shared, immutable vector and scans it for the outermost
 * drawable spots. Copies share that vector, and copyWith scans again when it is given new spots.
 * The default callbacks are function-local statics, so they are ready whenever a default argument
 * first asks for them.
 */
#include "app/chart/line_chart_bar_data.h"

#include "app/chart/chart_utils.h"

namespace quorvane::chart {

const CheckToShowDot& showAllDots() {
  static const CheckToShowDot callback([](const PwSpot&, const LineChartBarData&) { return true; });
  return callback;
}

const CheckToShowSpotLine& showAllSpotsBelowLine() {
  static const CheckToShowSpotLine callback([](const PwSpot&) { return true; });
  return callback;
}

PwDotCirclePainter defaultDotPainter(const LineChartBarData& bar, std::optional<double> size) {
  return PwDotCirclePainter{bar.color, size.value_or(4), darken(bar.color, 40), 1};
}

const GetDotPainter& defaultGetDotPainter() {
  static const GetDotPainter callback(
      [](const PwSpot&, double, const LineChartBarData& bar, int) { return defaultDotPainter(bar); });
  return callback;
}

QColor defaultBarAreaColor() {
  QColor c = chartBlueGrey();
  c.setAlphaF(0.5);
  return c;
}

// The spots have to be in place before the body runs, because deriveExtremes dereferences spots_.
LineChartBarData::LineChartBarData(Args args)
    : color(args.color),
      lineWidth(args.lineWidth),
      dots(std::move(args.dots)),
      show(args.show),
      curveSmoothness(args.curveSmoothness),
      preventCurveOverShooting(args.preventCurveOverShooting),
      preventCurveOvershootingThreshold(args.preventCurveOvershootingThreshold),
      isStrokeCapRound(args.isStrokeCapRound),
      isStrokeJoinRound(args.isStrokeJoinRound),
      belowBarData(std::move(args.belowBarData)),
      aboveBarData(std::move(args.aboveBarData)),
      dashArray(std::move(args.dashArray)),
      shadow(args.shadow),
      isStepLineChart(args.isStepLineChart),
      lineChartStepData(args.lineChartStepData),
      spots_(std::make_shared<const Spots>(std::move(args.spots))),
      showingIndicators_(std::move(args.showingIndicators)) {
  deriveExtremes();
}

// Clears the old results first, so a copy given only gaps ends up without extremes instead of
// keeping those of its source. Spots (1,5), (3,5), (2,1) give left (1,5), right (3,5), top (1,5)
// and bottom (2,1).
void LineChartBarData::deriveExtremes() {
  mostLeft_ = mostRight_ = mostTop_ = mostBottom_ = std::nullopt;
  for (const PwSpot& spot : *spots_) {
    // Gaps (null spots, and spots with a coordinate that is not a finite number) take no part.
    if (!spot.isDrawable()) continue;
    if (!mostLeft_) {
      mostLeft_ = mostRight_ = mostTop_ = mostBottom_ = spot;
      continue;
    }
    if (spot.x < mostLeft_->x) mostLeft_ = spot;
    if (spot.x > mostRight_->x) mostRight_ = spot;
    if (spot.y > mostTop_->y) mostTop_ = spot;
    if (spot.y < mostBottom_->y) mostBottom_ = spot;
  }
}

// An absent argument keeps the current value, while an empty vector replaces it. New spots go into
// a fresh vector, so the source line and its other copies are unaffected.
LineChartBarData LineChartBarData::copyWith(std::optional<Spots> spots,
                                            std::optional<std::vector<int>> showingIndicators) const {
  LineChartBarData copy = *this;
  if (showingIndicators) copy.showingIndicators_ = std::move(*showingIndicators);
  if (spots) {
    copy.spots_ = std::make_shared<const Spots>(std::move(*spots));
    copy.deriveExtremes();
  }
  return copy;
}

// The extremes are left out because they follow from the spots.
bool operator==(const LineChartBarData& a, const LineChartBarData& b) {
  return sameShared(a.spots_, b.spots_) && a.show == b.show && a.color == b.color &&
         sameNumber(a.lineWidth, b.lineWidth) && sameNumber(a.curveSmoothness, b.curveSmoothness) &&
         a.preventCurveOverShooting == b.preventCurveOverShooting &&
         sameNumber(a.preventCurveOvershootingThreshold, b.preventCurveOvershootingThreshold) &&
         a.isStrokeCapRound == b.isStrokeCapRound && a.isStrokeJoinRound == b.isStrokeJoinRound &&
         a.belowBarData == b.belowBarData && a.aboveBarData == b.aboveBarData && a.dots == b.dots &&
         a.showingIndicators_ == b.showingIndicators_ && a.dashArray == b.dashArray && a.shadow == b.shadow &&
         a.isStepLineChart == b.isStepLineChart && a.lineChartStepData == b.lineChartStepData;
}

}  // namespace quorvane::chart
