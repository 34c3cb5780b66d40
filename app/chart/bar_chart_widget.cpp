#include "app/chart/bar_chart_widget.h"

#include <QPainter>

namespace quorvane::chart {

BarChartWidget::BarChartWidget(QWidget* parent) : BaseChartWidget(parent) {
  builtInCallback_ = BarTouchCallback(
      [this](const PwTouchEvent& event, const std::optional<BarTouchResponse>& response) {
        handleBuiltInTouch(event, response);
      });
  target_ = withBuiltInTouch(data_);
  shown_ = withTouchedIndicators(target_);
}

void BarChartWidget::setData(BarChartData data) {
  data_ = std::move(data);
  rebuild();
}

BarChartData BarChartWidget::withBuiltInTouch(const BarChartData& data) {
  const BarTouchData& touch = data.barTouchData;
  if (!touch.enabled) return data;
  callerCallback_ = touch.touchCallback;
  return data.copyWith(std::nullopt, touch.copyWith(builtInCallback_));
}

BarChartData BarChartWidget::withTouchedIndicators(const BarChartData& data) const {
  if (!data.barTouchData.enabled) return data;
  std::vector<BarChartGroupData> groups = data.barGroups;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (auto it = showingTooltips_.find(static_cast<int>(i)); it != showingTooltips_.end())
      groups[i].showingTooltipIndicators = it->second;
  }
  return data.copyWith(std::move(groups));
}

void BarChartWidget::rebuild() {
  BarChartData target = withBuiltInTouch(data_);
  BarChartData shown = withTouchedIndicators(target);
  const bool changed = !(shown == shown_) || !(target == target_);
  target_ = std::move(target);
  shown_ = std::move(shown);
  if (changed) {
    ++repaintRequests_;
    requestRepaint();
  }
}

std::optional<std::vector<AxisSideTitleMetaData>> BarChartWidget::chartXTitles(double axisViewSize) const {
  std::vector<AxisSideTitleMetaData> titles;
  const auto centres = target_.calculateGroupsX(axisViewSize);
  for (size_t i = 0; i < centres.size(); ++i)
    titles.push_back({static_cast<double>(target_.barGroups[i].x), centres[i]});
  return titles;
}

void BarChartWidget::paintPlot(QPainter& painter, QSizeF plotSize) { painter_.paintContent(painter, plotSize, shown_); }

void BarChartWidget::paintPlotTooltips(QPainter& painter, QSizeF plotSize) {
  // The drawn data and the target are the same here: nothing animates.
  painter_.paintTooltips(painter, plotSize, shown_, shown_);
}

bool BarChartWidget::hasTouchCallback() const { return static_cast<bool>(target_.barTouchData.touchCallback); }

void BarChartWidget::dispatchTouch(const PwTouchEvent& event, QSizeF plotSize) {
  const BarTouchCallback callback = target_.barTouchData.touchCallback;
  if (!callback) return;
  std::optional<BarTouchResponse> response;
  if (event.localPosition)
    response = BarTouchResponse{painter_.handleTouch(*event.localPosition, plotSize, shown_, shown_)};
  callback(event, response);
}

void BarChartWidget::handleBuiltInTouch(const PwTouchEvent& event, const std::optional<BarTouchResponse>& response) {
  if (callerCallback_) callerCallback_(event, response);
  showingTooltips_.clear();
  if (event.isInterestedForInteractions() && response && response->spot)
    showingTooltips_[response->spot->touchedBarGroupIndex] = {response->spot->touchedRodDataIndex};
  rebuild();
}

}  // namespace quorvane::chart
