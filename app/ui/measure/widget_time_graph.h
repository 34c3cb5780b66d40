#pragma once
// The time-signal view: every 125 ms the newest scope of each channel's time analyzer, one line
// per channel, with an automatic vertical range and grid steps of 1, 2.5 and 5 times a power of
// ten. The screen hands it new inputs when it redraws; lines appear at the next refresh.

#include <optional>
#include <string>
#include <vector>

#include "app/chart/line_chart_widget.h"
#include "app/ui/measure/widget_graph_frame.h"
#include "app/ui/shell/kit/view_timer.h"

namespace quorvane {
class AnalyzerTime;
class SourceController;
class Preference;
}  // namespace quorvane

namespace quorvane::ui {

class WidgetTimeGraph : public GraphFrame {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kPeriod{125};

  explicit WidgetTimeGraph(Scheduler& scheduler, QWidget* parent = nullptr);

  // New inputs clear the ready flag: no line is drawn until the next refresh.
  void setInputs(const SourceController* controller, std::vector<const AnalyzerTime*> analyzers);
  // One refresh: rebuilds every line from the newest samples and redraws.
  void updateValues();

  // The grid and label step of the vertical axis; nothing when no power of ten is large enough.
  static std::optional<double> getLinearInterval(double min, double max);
  // The smallest 0.25 * 2^k not below maxX / 5.
  static double horizontalStep(double maxX);

  chart::LineChartWidget* chart() const { return chart_; }
  bool ready() const { return ready_; }
  double minY() const { return minY_; }
  double maxY() const { return maxY_; }
  double maxX() const { return maxX_; }
  QString title() const { return title_; }
  const std::vector<chart::LineChartBarData>& lines() const { return lines_; }
  bool timerActive() const { return timer_.active(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  std::vector<std::optional<chart::LineTooltipItem>> tooltips(const std::vector<chart::LineBarSpot>& spots) const;

  ViewTimer timer_;
  chart::LineChartWidget* chart_;
  const SourceController* controller_ = nullptr;
  std::vector<const AnalyzerTime*> analyzers_;
  bool ready_ = false;
  std::vector<chart::LineChartBarData> lines_;
  std::vector<std::string> yUnits_;
  QString title_;
  double maxX_ = 1, minY_ = -1, maxY_ = 1;
  const Preference* preference_ = nullptr;
  chart::TooltipItemsBuilder tooltipBuilder_;
  chart::GetTitle leftTitle_, bottomTitle_;
};

}  // namespace quorvane::ui
