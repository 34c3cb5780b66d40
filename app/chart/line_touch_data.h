#pragma once
// How a line chart reacts to the pointer and shows what was touched: touch settings, tooltip
// settings and lines, the marker of a touched spot, touched spots and the touch response.

#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "app/chart/chart_callback.h"
#include "app/chart/chart_text_style.h"
#include "app/chart/line_chart_bar_data.h"
#include "app/chart/pw_touch_event.h"

namespace quorvane::chart {

// A spot together with its line. Its spot index is that of the first spot of the line equal to
// the given spot.
class LineBarSpot {
 public:
  LineBarSpot(LineChartBarData bar, int barIndex, PwSpot spot);

  const LineChartBarData& bar() const { return bar_; }
  int barIndex() const { return barIndex_; }
  int spotIndex() const { return spotIndex_; }
  double x() const { return x_; }
  double y() const { return y_; }
  PwSpot spot() const { return {x_, y_}; }

  friend bool operator==(const LineBarSpot& a, const LineBarSpot& b) {
    return a.bar_ == b.bar_ && a.barIndex_ == b.barIndex_ && a.spotIndex_ == b.spotIndex_ && sameNumber(a.x_, b.x_) &&
           sameNumber(a.y_, b.y_);
  }

 private:
  LineChartBarData bar_{};
  int barIndex_{};
  int spotIndex_{};
  double x_{};
  double y_{};
};

// A touched spot and its distance from the pointer; the distance takes no part in equality.
class TouchLineBarSpot : public LineBarSpot {
 public:
  TouchLineBarSpot(LineChartBarData bar, int barIndex, PwSpot spot, double distance)
      : LineBarSpot(std::move(bar), barIndex, spot), distance(distance) {}
  double distance{};
};

struct LineTouchResponse {
  std::vector<TouchLineBarSpot> touchedSpots{};
};

struct LineTooltipItem {
  QString text{};
  ChartTextStyle textStyle{};
  Qt::Alignment textAlign = Qt::AlignHCenter;
  Qt::LayoutDirection textDirection = Qt::LeftToRight;

  friend bool operator==(const LineTooltipItem&, const LineTooltipItem&) = default;
};

using TooltipItemsBuilder = Callback<std::vector<std::optional<LineTooltipItem>>(const std::vector<LineBarSpot>&)>;

struct LineTouchTooltipData {
  // The tooltip geometry is fixed.
  static constexpr double kCornerRadius = 4;
  static constexpr double kHorizontalPadding = 16;
  static constexpr double kVerticalPadding = 8;
  static constexpr double kMargin = 16;
  static constexpr double kMaxContentWidth = 120;
  static constexpr double kLineSpacing = 4;

  static QColor defaultBackground();

  TooltipItemsBuilder tooltipItemsBuilder{};
  QColor tooltipBgColor = defaultBackground();

  friend bool operator==(const LineTouchTooltipData&, const LineTouchTooltipData&) = default;
};

struct TouchedSpotIndicatorData {
  PwLine indicatorLine{};
  PwDotData indicatorDot{};
  friend bool operator==(const TouchedSpotIndicatorData&, const TouchedSpotIndicatorData&) = default;
};

struct ShowingTooltipIndicators {
  std::vector<LineBarSpot> showingSpots{};
  friend bool operator==(const ShowingTooltipIndicators&, const ShowingTooltipIndicators&) = default;
};

using LineTouchCallback = Callback<void(const PwTouchEvent&, const std::optional<LineTouchResponse>&)>;
using GetTouchedSpotIndicator =
    Callback<std::vector<TouchedSpotIndicatorData>(const LineChartBarData&, const std::vector<int>&)>;
using DistanceCalculator = Callback<double(QPointF touchPoint, QPointF spotPixel)>;
using GetTouchLine = Callback<double(const LineChartBarData&, int)>;

// One marker per index: a 4-wide line of the line's colour and a dot of radius 7.2 when the
// line shows dots, 10 when not.
std::vector<TouchedSpotIndicatorData> defaultTouchedIndicators(const LineChartBarData& bar,
                                                               const std::vector<int>& indexes);
const GetTouchedSpotIndicator& defaultTouchedIndicatorsCallback();
// Minus infinity: the marker starts at the bottom of the chart.
const GetTouchLine& defaultGetTouchLineStart();
// The y of the spot at the index (NaN for an index outside the spots).
const GetTouchLine& defaultGetTouchLineEnd();
// The absolute difference of the x coordinates.
const DistanceCalculator& xDistance();

struct LineTouchData {
  LineTouchTooltipData tooltipData{};
  bool enabled = true;
  LineTouchCallback touchCallback{};
  GetTouchedSpotIndicator getTouchedSpotIndicator = defaultTouchedIndicatorsCallback();
  double touchSpotThreshold = 10;
  DistanceCalculator distanceCalculator = xDistance();
  bool handleBuiltInTouches = true;
  GetTouchLine getTouchLineStart = defaultGetTouchLineStart();
  GetTouchLine getTouchLineEnd = defaultGetTouchLineEnd();

  LineTouchData copyWith(LineTouchCallback callback) const {
    LineTouchData copy = *this;
    copy.touchCallback = std::move(callback);
    return copy;
  }

  friend bool operator==(const LineTouchData& a, const LineTouchData& b) {
    return a.enabled == b.enabled && a.touchCallback == b.touchCallback && a.tooltipData == b.tooltipData &&
           a.getTouchedSpotIndicator == b.getTouchedSpotIndicator &&
           sameNumber(a.touchSpotThreshold, b.touchSpotThreshold) && a.distanceCalculator == b.distanceCalculator &&
           a.handleBuiltInTouches == b.handleBuiltInTouches && a.getTouchLineStart == b.getTouchLineStart &&
           a.getTouchLineEnd == b.getTouchLineEnd;
  }
};

}  // namespace quorvane::chart
