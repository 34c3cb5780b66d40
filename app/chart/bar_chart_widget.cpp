/*
 * Binds the bar chart's data and painter to the touch widget's hooks. applyTouch records the
 * touched rod in showingTooltips_, keyed by group index, and withTouchedIndicators copies that
 * record into chart data. Painting, tooltip bounds and hit tests all go through painter_ with the
 * same shown and target data.
 */
#include "app/chart/bar_chart_widget.h"

#include <QPainter>

namespace quorvane::chart {

BarChartWidget::BarChartWidget(QWidget* parent) : TouchChartWidget(parent) {}

BarChartData BarChartWidget::withTouchedIndicators(const BarChartData& data) const {
  if (!data.barTouchData.enabled) return data;
  std::vector<BarChartGroupData> groups = data.barGroups;
  for (size_t i = 0; i < groups.size(); ++i) {
    // A group without an entry keeps the indicators it came with; only the touched group's are
    // replaced.
    if (auto it = showingTooltips_.find(static_cast<int>(i)); it != showingTooltips_.end())
      groups[i].showingTooltipIndicators = it->second;
  }
  return data.copyWith(std::move(groups));
}

// Clearing first leaves at most one group recorded, and none once an event is no longer of
// interest or hits no rod.
void BarChartWidget::applyTouch(const PwTouchEvent& event, const std::optional<BarTouchResponse>& response) {
  showingTooltips_.clear();
  if (event.isInterestedForInteractions() && response && response->spot)
    showingTooltips_[response->spot->touchedBarGroupIndex] = {response->spot->touchedRodDataIndex};
}

BarTouchResponse BarChartWidget::responseAt(QPointF point, QSizeF plotSize) {
  return BarTouchResponse{painter_.handleTouch(point, plotSize, shownData(), targetData())};
}

std::optional<std::vector<AxisSideTitleMetaData>> BarChartWidget::chartXTitles(double axisViewSize) const {
  const BarChartData& target = targetData();
  std::vector<AxisSideTitleMetaData> titles;
  // Centres pair with groups by index, so centres[i] must belong to barGroups[i].
  const auto centres = target.calculateGroupsX(axisViewSize);
  for (size_t i = 0; i < centres.size(); ++i)
    titles.push_back({static_cast<double>(target.barGroups[i].x), centres[i]});
  return titles;
}

void BarChartWidget::paintPlot(QPainter& painter, QSizeF plotSize) {
  painter_.paintContent(painter, plotSize, shownData());
}

void BarChartWidget::paintPlotTooltips(QPainter& painter, QSizeF plotSize, QRectF fitInside) {
  painter_.paintTooltips(painter, plotSize, shownData(), targetData(), 1, fitInside);
}

QRectF BarChartWidget::tooltipBounds(QSizeF plotSize, QRectF fitInside) const {
  return painter_.tooltipBounds(plotSize, shownData(), targetData(), 1, fitInside);
}

}  // namespace quorvane::chart
