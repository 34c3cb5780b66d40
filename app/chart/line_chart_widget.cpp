/*
 * Turns pointer touches into markers and a tooltip, and hands the result to the painter.
 * responseAt hit-tests the shown data, applyTouch keeps the hits as index pairs in touched_, and
 * withTouchedIndicators resolves those pairs against whatever data it is given, on a copy. Because
 * touched_ holds indexes and not spots, they are checked against the data at each use.
 */
#include "app/chart/line_chart_widget.h"

#include <QPainter>
#include <algorithm>
#include <map>

#include "app/chart/line_chart_painter.h"

namespace quorvane::chart {

LineChartWidget::LineChartWidget(QWidget* parent) : TouchChartWidget(parent) {}

LineChartData LineChartWidget::withTouchedIndicators(const LineChartData& data) const {
  // With touch off the data goes back as it came, including markers and tooltips the caller put
  // in.
  if (!data.lineTouchData.enabled) return data;
  std::map<int, std::vector<int>> marked;
  std::vector<LineBarSpot> tooltip;
  for (const auto& [barIndex, spotIndex] : touched_) {
    if (barIndex < 0 || static_cast<size_t>(barIndex) >= data.lineBarsData.size()) continue;
    const LineChartBarData& bar = data.lineBarsData[static_cast<size_t>(barIndex)];
    // The caller may have thinned its lines since the touch: stale indexes are dropped.
    if (spotIndex < 0 || static_cast<size_t>(spotIndex) >= bar.spots().size()) continue;
    const PwSpot& spot = bar.spots()[static_cast<size_t>(spotIndex)];
    // Assignment keeps one index per line: of the pairs (0, 3) and (0, 5), only 5 gets the marker.
    marked[barIndex] = {spotIndex};
    // Gaps stay out of the tooltip; a NaN y would also break the strict ordering the sort below
    // relies on.
    if (spot.isDrawable()) tooltip.emplace_back(bar, barIndex, spot);
  }
  // The tooltip lists the shown values, the highest first.
  std::stable_sort(tooltip.begin(), tooltip.end(),
                   [](const LineBarSpot& a, const LineBarSpot& b) { return a.y() > b.y(); });
  std::vector<LineChartBarData> bars;
  bars.reserve(data.lineBarsData.size());
  for (const auto& bar : data.lineBarsData) {
    // Found by value, so of two equal lines the first one's index is used.
    const auto index = std::find(data.lineBarsData.begin(), data.lineBarsData.end(), bar) - data.lineBarsData.begin();
    auto it = marked.find(static_cast<int>(index));
    bars.push_back(bar.copyWith(std::nullopt, it != marked.end() ? it->second : std::vector<int>{}));
  }
  std::vector<ShowingTooltipIndicators> tooltips;
  // One tooltip serves all touched lines; with no drawable spot the list stays empty, so no blank
  // tooltip is requested.
  if (!tooltip.empty()) tooltips.push_back(ShowingTooltipIndicators{std::move(tooltip)});
  return data.copyWith(std::move(bars), std::nullopt, std::move(tooltips));
}

void LineChartWidget::applyTouch(const PwTouchEvent& event, const std::optional<LineTouchResponse>& response) {
  // Cleared first, so an ending event or an absent response leaves nothing marked.
  touched_.clear();
  if (event.isInterestedForInteractions() && response)
    for (const auto& spot : response->touchedSpots) touched_.emplace_back(spot.barIndex(), spot.spotIndex());
}

LineTouchResponse LineChartWidget::responseAt(QPointF point, QSizeF plotSize) {
  // An absent list of touched spots is still a response, as the caller's callback expects.
  auto touched = LineChartPainter::handleTouch(point, plotSize, shownData());
  return LineTouchResponse{touched ? std::move(*touched) : std::vector<TouchLineBarSpot>{}};
}

void LineChartWidget::paintPlot(QPainter& painter, QSizeF plotSize) {
  LineChartPainter::paintContent(painter, plotSize, shownData());
}

void LineChartWidget::paintPlotTooltips(QPainter& painter, QSizeF plotSize, QRectF fitInside) {
  LineChartPainter::paintTooltips(painter, plotSize, shownData(), 1, fitInside);
}

// Must pass the same data, text scale and fitInside as paintPlotTooltips, or the rectangle stops
// matching what is drawn.
QRectF LineChartWidget::tooltipBounds(QSizeF plotSize, QRectF fitInside) const {
  return LineChartPainter::tooltipBounds(plotSize, shownData(), 1, fitInside);
}

}  // namespace quorvane::chart
