#pragma once
// The widget shell of every axis chart: the scaffold (title strips and border around the
// plotting area) and the pointer input of the plotting area turned into chart touch events.
// Wheel and pinch input is left to the parent, so a graph around the chart can zoom; the parent
// may watch presses and drags with an event filter. Inside a window, tooltips are painted on an
// overlay the size of the tooltips, so that they may stand outside the chart (kept inside the
// window) and a chart's update repaints nothing of its neighbours beyond the tooltips.

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/chart/axis_chart_layout.h"
#include "app/chart/chart_gesture_tracker.h"
#include "app/chart/side_titles_layout.h"

namespace quorvane::chart {

class BaseChartWidget : public QWidget {
  Q_OBJECT

 public:
  explicit BaseChartWidget(QWidget* parent = nullptr);
  ~BaseChartWidget() override;

  // The plotting area in widget coordinates; touch positions are relative to its top-left.
  QRectF plotRect() const;
  AxisChartLayout chartLayout() const;

  // Everything the chart shows, tooltips included, at the widget's current size.
  void paintChart(QPainter& painter);
  QImage renderToImage();

  // Paints the tooltips in the coordinates of `painter` (the plot's top-left at `plotTopLeft`),
  // kept inside `fitInside` (in the same coordinates).
  void paintTooltipsAt(QPainter& painter, QPointF plotTopLeft, QRectF fitInside);
  // Where the tooltips stand in widget coordinates, kept inside `fitInside`; empty without one.
  QRectF tooltipRect(QRectF fitInside) const;
  // The area tooltips are kept inside, in widget coordinates: the window when the chart is part
  // of one, else the widget.
  QRectF tooltipArea() const;

 protected:
  // The titles and border of the scaffold.
  virtual const AxisChartData& scaffoldData() const = 0;
  // The x titles a chart places itself (the bar chart's groups).
  virtual std::optional<std::vector<AxisSideTitleMetaData>> chartXTitles(double axisViewSize) const;
  virtual void paintPlot(QPainter& painter, QSizeF plotSize) = 0;
  // Both in plotting-area coordinates; the tooltips are kept inside `fitInside`.
  virtual void paintPlotTooltips(QPainter& painter, QSizeF plotSize, QRectF fitInside) = 0;
  virtual QRectF tooltipBounds(QSizeF plotSize, QRectF fitInside) const = 0;
  // Whether anybody listens: without a listener no gesture is tracked at all.
  virtual bool hasTouchCallback() const = 0;
  // Computes the response for the event's position and hands both to the listener.
  virtual void dispatchTouch(const PwTouchEvent& event, QSizeF plotSize) = 0;

  // Repaints the chart and its tooltip overlay.
  void requestRepaint();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void deliver(const ChartGestureTracker::Events& events);
  void updatePointerInside(QPointF widgetPosition);
  bool usesOverlay() const;
  void syncOverlay();
  void safePaint(QPainter& painter, bool withTooltips, QRectF fitInside);

  ChartGestureTracker tracker_;
  QTimer longPressTimer_;
  bool pointerInside_ = false;
  QPointF lastPlotPosition_;
  QPointer<QWidget> overlay_;
};

}  // namespace quorvane::chart
