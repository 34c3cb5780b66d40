#pragma once
// The spectrum view: the latest FFT frame of every channel as one line, linear or logarithmic on
// either axis, automatic or manual range, the profile's FFT cursors as vertical lines with a dot
// on each cursor's bin, pan by dragging and zoom by the wheel or a pinch. Points are thinned over
// the visible X range, so zooming in shows every bin the columns can hold. A refresh that finds
// no new frame object changes and repaints nothing. The two axes are kept in the settings.

#include <QLoggingCategory>
#include <QPointF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/chart/line_chart_widget.h"
#include "app/engine/analysis/analyzer_fft.h"
#include "app/engine/analysis/cursor.h"
#include "app/model/axis_setting.h"
#include "app/ui/measure/widget_graph_frame.h"
#include "app/ui/shell/kit/view_timer.h"

class QPushButton;

namespace quorvane {
class SourceController;
class Preference;
class AnalysisProfile;
}  // namespace quorvane

namespace quorvane::ui {

Q_DECLARE_LOGGING_CATEGORY(lcGraphGesture)

class WidgetFFTGraph : public GraphFrame {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kPeriod{250};
  // The zoom of one wheel notch.
  static constexpr double kWheelNotchFactor = 1.25;

  explicit WidgetFFTGraph(Scheduler& scheduler, QWidget* parent = nullptr);

  // New inputs are picked up by the next refresh (another frame object or channel count
  // rebuilds the lines).
  void setInputs(const SourceController* controller, std::vector<const AnalyzerFFT*> analyzers,
                 std::function<void()> addCursor, bool showCursors);

  void updateResults();
  chart::LineChartBarData _buildChartData(const FrameResult& frame, int channel, std::vector<int>& cursorIndexes);
  static BoxRange getRangeBox(const chart::LineChartBarData& line);
  bool isCursorDot(const chart::PwSpot& point, int channel) const;
  void loadAxisSettings();
  void saveAxisSettings();
  void onAxisXSetup();
  void onAxisYSetup();
  void onCursorAdd();

  // Pointer gestures over the whole view; positions in view coordinates.
  void onScaleStart(int pointerCount, QPointF focalPoint);
  void onScaleUpdate(QPointF focalPoint, double scale, double horizontalScale, double verticalScale);
  void onScaleEnd();
  void onGraphSpanUpdate(QPointF focalPoint);
  void onGraphScaleUpdate(QPointF localFocalPoint, double xFactor, double yFactor);
  static bool scaleThisDirection(double scale, double directionalScale);

  chart::LineChartWidget* chart() const { return chart_; }
  const AxisSetting& axisX() const { return axisX_; }
  const AxisSetting& axisY() const { return axisY_; }
  QString title() const { return title_; }
  const std::vector<chart::LineChartBarData>& lines() const { return lines_; }
  const std::vector<std::vector<int>>& cursorIndexes() const { return cursorIndexes_; }
  const std::vector<Cursor>& cursors() const { return cursors_; }
  bool timerActive() const { return timer_.active(); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void redraw();
  // Thins every kept frame again when the X axis shows another range or scale than the lines
  // were thinned for.
  void thinForTheXAxis();
  void openAxisDialog(bool x);
  std::vector<std::optional<chart::LineTooltipItem>> tooltips(const std::vector<chart::LineBarSpot>& spots) const;

  ViewTimer timer_;
  chart::LineChartWidget* chart_;
  QPushButton* cursorButton_;
  const SourceController* controller_ = nullptr;
  std::vector<const AnalyzerFFT*> analyzers_;
  std::function<void()> addCursor_;
  bool showCursors_ = true;

  std::vector<FrameResultPtr> frames_;
  std::vector<chart::LineChartBarData> lines_;  // thinned over the visible X range
  AxisSetting thinnedFor_;                      // the X axis the lines were thinned for
  std::vector<std::string> xUnits_, yUnits_;
  std::vector<std::vector<int>> cursorIndexes_;
  std::vector<std::vector<chart::PwSpot>> cursorDots_;
  std::vector<Cursor> cursors_;
  QString title_, xUnit_;
  AxisSetting axisX_{0.01, 1000, AxisMode::log, true};
  AxisSetting axisY_{0.01, 1000, AxisMode::log, true};
  const Preference* preference_ = nullptr;
  const AnalysisProfile* profile_ = nullptr;

  AxisScaleMode scaleMode_ = AxisScaleMode::none;
  std::optional<QPointF> focal_;
  AxisRange zoomOriginX_, zoomOriginY_;
  bool dragging_ = false;

  chart::TooltipItemsBuilder tooltipBuilder_;
  chart::GetTitle leftTitle_, bottomTitle_;
};

}  // namespace quorvane::ui
