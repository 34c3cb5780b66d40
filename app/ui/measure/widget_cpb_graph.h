#pragma once
// The octave-band view: the latest 1/1 or 1/3 octave result of every channel as bars, one group
// per band and one bar per channel, in decibels with the channel's frequency weighting. The level
// range follows the data; the X dialog restricts the bands shown for as long as the graph lives.

#include <functional>
#include <string>
#include <vector>

#include "app/chart/bar_chart_widget.h"
#include "app/chart/line_chart_bar_data.h"
#include "app/engine/analysis/analyzer_cpb.h"
#include "app/model/axis_setting.h"
#include "app/ui/measure/widget_graph_frame.h"
#include "app/ui/shell/kit/view_timer.h"

namespace quorvane {
class SourceController;
class Preference;
}  // namespace quorvane

namespace quorvane::ui {

class WidgetCPBGraph : public GraphFrame {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kPeriod{250};

  explicit WidgetCPBGraph(Scheduler& scheduler, QWidget* parent = nullptr);

  // New inputs clear the ready flag: no bars until a refresh that redraws.
  void setInputs(const SourceController* controller, std::vector<const AnalyzerCPB*> analyzers,
                 std::function<void()> addCursor);
  void updateResults();
  chart::LineChartBarData _buildChartData(const CPBResult& result, int channel) const;
  // The level in dB through the channel analyzer's conversion.
  double todB(int channel, double level) const;
  void onXAxisSetting();
  void onAddCursor();

  chart::BarChartWidget* chart() const { return chart_; }
  const AxisSetting& axisX() const { return axisX_; }
  const AxisSetting& axisY() const { return axisY_; }
  QString title() const { return title_; }
  bool ready() const { return ready_; }
  const std::vector<chart::LineChartBarData>& lines() const { return lines_; }
  bool timerActive() const { return timer_.active(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();

  ViewTimer timer_;
  chart::BarChartWidget* chart_;
  const SourceController* controller_ = nullptr;
  std::vector<const AnalyzerCPB*> analyzers_;
  std::function<void()> addCursor_;
  bool ready_ = false;

  std::vector<CPBResultPtr> results_;
  std::vector<chart::LineChartBarData> lines_;
  std::vector<QColor> colors_;
  std::vector<std::string> dbUnits_;
  QString title_, xUnit_;
  AxisSetting axisX_{0.01, 1000, AxisMode::log, true};
  AxisSetting axisY_{0.01, 1000, AxisMode::log, true};
  const Preference* preference_ = nullptr;

  chart::GetTitle leftTitle_, bottomTitle_;
  chart::BarTooltipItemBuilder tooltipBuilder_;
};

}  // namespace quorvane::ui
