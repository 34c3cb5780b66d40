#pragma once
// The bar chart view: shows a BarChartData in the axis scaffold with one title per group on the
// x sides and, unless the data turns it off, the tooltip of the rod under the pointer.

#include <map>
#include <vector>

#include "app/chart/bar_chart_data.h"
#include "app/chart/bar_chart_painter.h"
#include "app/chart/base_chart_widget.h"

namespace quorvane::chart {

class BarChartWidget : public BaseChartWidget {
  Q_OBJECT

 public:
  explicit BarChartWidget(QWidget* parent = nullptr);

  void setData(BarChartData data);
  const BarChartData& data() const { return data_; }
  const BarChartData& shownData() const { return shown_; }
  int repaintRequests() const { return repaintRequests_; }

 protected:
  const AxisChartData& scaffoldData() const override { return target_; }
  std::optional<std::vector<AxisSideTitleMetaData>> chartXTitles(double axisViewSize) const override;
  void paintPlot(QPainter& painter, QSizeF plotSize) override;
  void paintPlotTooltips(QPainter& painter, QSizeF plotSize) override;
  bool hasTouchCallback() const override;
  void dispatchTouch(const PwTouchEvent& event, QSizeF plotSize) override;

 private:
  BarChartData withBuiltInTouch(const BarChartData& data);
  BarChartData withTouchedIndicators(const BarChartData& data) const;
  void handleBuiltInTouch(const PwTouchEvent& event, const std::optional<BarTouchResponse>& response);
  void rebuild();

  BarChartData data_;
  BarChartData target_;
  BarChartData shown_;
  BarChartPainter painter_;
  BarTouchCallback callerCallback_;
  BarTouchCallback builtInCallback_;
  std::map<int, std::vector<int>> showingTooltips_;
  int repaintRequests_ = 0;
};

}  // namespace quorvane::chart
