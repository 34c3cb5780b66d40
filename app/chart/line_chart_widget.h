#pragma once
// The line chart view: shows a LineChartData in the axis scaffold and, unless the data turns it
// off, keeps the spots the pointer touches and shows their markers and one tooltip. New data is
// shown at once (no animation); equal data repaints nothing.

#include <map>
#include <optional>
#include <vector>

#include "app/chart/base_chart_widget.h"
#include "app/chart/line_chart_data.h"

namespace quorvane::chart {

class LineChartWidget : public BaseChartWidget {
  Q_OBJECT

 public:
  explicit LineChartWidget(QWidget* parent = nullptr);

  void setData(LineChartData data);
  const LineChartData& data() const { return data_; }
  // What is painted: the data with the touched markers and tooltip applied.
  const LineChartData& shownData() const { return shown_; }
  // Counts the repaints asked for, so that callers can see equal data cost nothing.
  int repaintRequests() const { return repaintRequests_; }

 protected:
  const AxisChartData& scaffoldData() const override { return target_; }
  void paintPlot(QPainter& painter, QSizeF plotSize) override;
  void paintPlotTooltips(QPainter& painter, QSizeF plotSize) override;
  bool hasTouchCallback() const override;
  void dispatchTouch(const PwTouchEvent& event, QSizeF plotSize) override;

 private:
  LineChartData withBuiltInTouch(const LineChartData& data);
  LineChartData withTouchedIndicators(const LineChartData& data) const;
  void handleBuiltInTouch(const PwTouchEvent& event, const std::optional<LineTouchResponse>& response);
  void rebuild();

  LineChartData data_;
  // The caller's data with the built-in touch handler installed (titles, border, touch callback).
  LineChartData target_;
  LineChartData shown_;
  LineTouchCallback callerCallback_;
  LineTouchCallback builtInCallback_;
  std::vector<ShowingTooltipIndicators> touchedTooltips_;
  std::map<int, std::vector<int>> touchedSpots_;
  int repaintRequests_ = 0;
};

}  // namespace quorvane::chart
