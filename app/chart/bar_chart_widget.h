#pragma once
// The bar chart view: shows a BarChartData in the axis scaffold with one title per group on the
// x sides and, unless the data turns it off, the tooltip of the rod under the pointer.

#include <map>
#include <vector>

#include "app/chart/bar_chart_data.h"
#include "app/chart/bar_chart_painter.h"
#include "app/chart/touch_chart_widget.h"

namespace quorvane::chart {

class BarChartWidget : public TouchChartWidget<BarChartData, BarTouchResponse, &BarChartData::barTouchData> {
  Q_OBJECT

 public:
  explicit BarChartWidget(QWidget* parent = nullptr);

 protected:
  std::optional<std::vector<AxisSideTitleMetaData>> chartXTitles(double axisViewSize) const override;
  void paintPlot(QPainter& painter, QSizeF plotSize) override;
  void paintPlotTooltips(QPainter& painter, QSizeF plotSize, QRectF fitInside) override;
  QRectF tooltipBounds(QSizeF plotSize, QRectF fitInside) const override;
  // The bar chart keeps its touched rod whenever touch is enabled.
  bool installsBuiltInTouch(const BarChartData& data) const override { return data.barTouchData.enabled; }
  BarChartData withTouchedIndicators(const BarChartData& data) const override;
  void applyTouch(const PwTouchEvent& event, const std::optional<BarTouchResponse>& response) override;
  BarTouchResponse responseAt(QPointF point, QSizeF plotSize) override;

 private:
  mutable BarChartPainter painter_;
  std::map<int, std::vector<int>> showingTooltips_;
};

}  // namespace quorvane::chart
