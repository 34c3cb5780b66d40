#pragma once
// The line chart view: shows a LineChartData in the axis scaffold and, unless the data turns it
// off, keeps the spots the pointer touches and shows their markers and one tooltip. The marked
// spots are kept by index, so markers and tooltip follow new data under a pointer at rest.
// Equal data repaints nothing.

#include <utility>
#include <vector>

#include "app/chart/line_chart_data.h"
#include "app/chart/touch_chart_widget.h"

namespace quorvane::chart {

class LineChartWidget : public TouchChartWidget<LineChartData, LineTouchResponse, &LineChartData::lineTouchData> {
  Q_OBJECT

 public:
  explicit LineChartWidget(QWidget* parent = nullptr);

 protected:
  void paintPlot(QPainter& painter, QSizeF plotSize) override;
  void paintPlotTooltips(QPainter& painter, QSizeF plotSize, QRectF fitInside) override;
  QRectF tooltipBounds(QSizeF plotSize, QRectF fitInside) const override;
  LineChartData withTouchedIndicators(const LineChartData& data) const override;
  void applyTouch(const PwTouchEvent& event, const std::optional<LineTouchResponse>& response) override;
  LineTouchResponse responseAt(QPointF point, QSizeF plotSize) override;

 private:
  // (line index, spot index) of each touched spot, in the response's order (nearest first).
  std::vector<std::pair<int, int>> touched_;
};

}  // namespace quorvane::chart
