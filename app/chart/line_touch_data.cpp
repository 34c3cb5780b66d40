/*
 * Supplies the default touch behaviour of a line chart and ties a touched spot to its index in the
 * line. Each default callback is a function-local static returned by reference, so it is built on
 * first use and records made with the defaults copy the same object.
 */
#include "app/chart/line_touch_data.h"

#include <cmath>
#include <limits>

#include "app/chart/chart_utils.h"

namespace quorvane::chart {

LineBarSpot::LineBarSpot(LineChartBarData bar, int barIndex, PwSpot spot)
    : bar_(std::move(bar)), barIndex_(barIndex), spotIndex_(-1), x_(spot.x), y_(spot.y) {
  // Searches the member, as the parameter has been moved from. For spots (1, 2), (3, 4), (1, 2)
  // the third one gets index 0; a spot not in the line keeps -1.
  const auto& spots = bar_.spots();
  for (size_t i = 0; i < spots.size(); ++i) {
    if (spots[i] == spot) {
      spotIndex_ = static_cast<int>(i);
      break;
    }
  }
}

QColor LineTouchTooltipData::defaultBackground() { return darken(chartBlueGrey(), 15); }

std::vector<TouchedSpotIndicatorData> defaultTouchedIndicators(const LineChartBarData& bar,
                                                               const std::vector<int>& indexes) {
  // Static, so markers from separate calls carry copies of one callback instead of a new one each
  // time.
  static const GetDotPainter shownDots(
      [](const PwSpot&, double, const LineChartBarData& b, int) { return defaultDotPainter(b, 7.2); });
  static const GetDotPainter hiddenDots(
      [](const PwSpot&, double, const LineChartBarData& b, int) { return defaultDotPainter(b, 10); });
  std::vector<TouchedSpotIndicatorData> result;
  result.reserve(indexes.size());
  // Only the number of indexes matters here, not their values: {4, 9} gives two equal markers.
  for (size_t i = 0; i < indexes.size(); ++i) {
    TouchedSpotIndicatorData marker;
    marker.indicatorLine = PwLine{bar.color, 4, std::nullopt};
    marker.indicatorDot.getDotPainter = bar.dots.show ? shownDots : hiddenDots;
    result.push_back(std::move(marker));
  }
  return result;
}

const GetTouchedSpotIndicator& defaultTouchedIndicatorsCallback() {
  static const GetTouchedSpotIndicator callback(&defaultTouchedIndicators);
  return callback;
}

const GetTouchLine& defaultGetTouchLineStart() {
  static const GetTouchLine callback(
      [](const LineChartBarData&, int) { return -std::numeric_limits<double>::infinity(); });
  return callback;
}

const GetTouchLine& defaultGetTouchLineEnd() {
  static const GetTouchLine callback([](const LineChartBarData& bar, int index) {
    const auto& spots = bar.spots();
    if (index < 0 || static_cast<size_t>(index) >= spots.size()) return std::numeric_limits<double>::quiet_NaN();
    return spots[static_cast<size_t>(index)].y;
  });
  return callback;
}

const DistanceCalculator& xDistance() {
  // Height is ignored: a touch at (10, 0) is 3 away from a spot at (13, 90), within the default
  // threshold of 10.
  static const DistanceCalculator callback([](QPointF touch, QPointF spot) { return std::fabs(touch.x() - spot.x()); });
  return callback;
}

}  // namespace quorvane::chart
