#include "app/chart/line_chart_widget.h"

#include <QPainter>
#include <algorithm>

#include "app/chart/line_chart_painter.h"

namespace quorvane::chart {

LineChartWidget::LineChartWidget(QWidget* parent) : BaseChartWidget(parent) {
  builtInCallback_ = LineTouchCallback(
      [this](const PwTouchEvent& event, const std::optional<LineTouchResponse>& response) {
        handleBuiltInTouch(event, response);
      });
  target_ = withBuiltInTouch(data_);
  shown_ = withTouchedIndicators(target_);
}

void LineChartWidget::setData(LineChartData data) {
  data_ = std::move(data);
  rebuild();
}

LineChartData LineChartWidget::withBuiltInTouch(const LineChartData& data) {
  const LineTouchData& touch = data.lineTouchData;
  if (!touch.enabled || !touch.handleBuiltInTouches) return data;
  callerCallback_ = touch.touchCallback;
  return data.copyWith(std::nullopt, touch.copyWith(builtInCallback_));
}

LineChartData LineChartWidget::withTouchedIndicators(const LineChartData& data) const {
  if (!data.lineTouchData.enabled) return data;
  std::vector<LineChartBarData> bars;
  bars.reserve(data.lineBarsData.size());
  for (const auto& bar : data.lineBarsData) {
    // Found by value, so of two equal lines the first one's index is used.
    const auto index = std::find(data.lineBarsData.begin(), data.lineBarsData.end(), bar) - data.lineBarsData.begin();
    std::vector<int> indexes;
    if (auto it = touchedSpots_.find(static_cast<int>(index)); it != touchedSpots_.end()) {
      // The caller may have thinned its lines since the touch: stale indexes are dropped.
      for (int k : it->second)
        if (k >= 0 && static_cast<size_t>(k) < bar.spots().size()) indexes.push_back(k);
    }
    bars.push_back(bar.copyWith(std::nullopt, std::move(indexes)));
  }
  return data.copyWith(std::move(bars), std::nullopt, touchedTooltips_);
}

void LineChartWidget::rebuild() {
  LineChartData target = withBuiltInTouch(data_);
  LineChartData shown = withTouchedIndicators(target);
  const bool changed = !(shown == shown_) || !(target == target_);
  target_ = std::move(target);
  shown_ = std::move(shown);
  if (changed) {
    ++repaintRequests_;
    requestRepaint();
  }
}

void LineChartWidget::paintPlot(QPainter& painter, QSizeF plotSize) {
  LineChartPainter::paintContent(painter, plotSize, shown_);
}

void LineChartWidget::paintPlotTooltips(QPainter& painter, QSizeF plotSize) {
  LineChartPainter::paintTooltips(painter, plotSize, shown_);
}

bool LineChartWidget::hasTouchCallback() const { return static_cast<bool>(target_.lineTouchData.touchCallback); }

void LineChartWidget::dispatchTouch(const PwTouchEvent& event, QSizeF plotSize) {
  // Copied: the callback may replace the data it came from.
  const LineTouchCallback callback = target_.lineTouchData.touchCallback;
  if (!callback) return;
  std::optional<LineTouchResponse> response;
  if (event.localPosition) {
    // An absent list of touched spots is still a response, as the caller's callback expects.
    auto touched = LineChartPainter::handleTouch(*event.localPosition, plotSize, shown_);
    response = LineTouchResponse{touched ? std::move(*touched) : std::vector<TouchLineBarSpot>{}};
  }
  callback(event, response);
}

void LineChartWidget::handleBuiltInTouch(const PwTouchEvent& event,
                                         const std::optional<LineTouchResponse>& response) {
  if (callerCallback_) callerCallback_(event, response);
  touchedTooltips_.clear();
  touchedSpots_.clear();
  if (event.isInterestedForInteractions() && response && !response->touchedSpots.empty()) {
    std::vector<LineBarSpot> sorted(response->touchedSpots.begin(), response->touchedSpots.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LineBarSpot& a, const LineBarSpot& b) { return a.y() > b.y(); });
    for (const auto& spot : response->touchedSpots) touchedSpots_[spot.barIndex()] = {spot.spotIndex()};
    touchedTooltips_.push_back(ShowingTooltipIndicators{std::move(sorted)});
  }
  rebuild();
}

}  // namespace quorvane::chart
