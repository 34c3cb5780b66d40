/*
 * Hosts a chart inside a Qt widget: it lays out the scaffold, has the subclass paint plot and
 * tooltips, and turns left-button mouse input into touch events. Mouse handlers convert positions
 * to plot coordinates, run them through tracker_ and hand the resulting events to deliver, which
 * also keeps the long-press timer in step with the tracker. On screen, tooltips go straight onto a
 * widget that is its own window, and otherwise onto an overlay child of the window that
 * syncOverlay creates, places, hides or deletes.
 */
#include "app/chart/base_chart_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QtDebug>
#include <exception>

#include "app/chart/axis_chart_scaffold_painter.h"

namespace quorvane::chart {
namespace {

// Covers the chart's tooltips and paints them above every sibling, letting input through.
class ChartTooltipOverlay : public QWidget {
 public:
  ChartTooltipOverlay(QWidget* window, BaseChartWidget* chart) : QWidget(window), chart_(chart) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!chart_ || !chart_->isVisible()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The overlay's position in the window is subtracted to get its own coordinates: with the plot
    // at (100, 50) and the overlay at (80, 30), the plot starts at (20, 20) for this painter.
    const QPointF origin = QPointF(pos());
    const QPointF plotTopLeft = QPointF(chart_->mapTo(parentWidget(), QPoint(0, 0))) + chart_->plotRect().topLeft();
    chart_->paintTooltipsAt(painter, plotTopLeft - origin, QRectF(parentWidget()->rect()).translated(-origin));
  }

 private:
  QPointer<BaseChartWidget> chart_;
};

}  // namespace

BaseChartWidget::BaseChartWidget(QWidget* parent) : QWidget(parent), tracker_(QApplication::startDragDistance()) {
  // Without tracking, Qt sends move events only while a button is down, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  longPressTimer_.setSingleShot(true);
  longPressTimer_.setInterval(ChartGestureTracker::kLongPressMs);
  connect(&longPressTimer_, &QTimer::timeout, this, [this] { deliver(tracker_.longPressTimeout()); });
}

// The overlay is a child of the window, not of the chart, so it must be deleted here. If the
// window has already destroyed it, the QPointer is null and the delete does nothing.
BaseChartWidget::~BaseChartWidget() { delete overlay_.data(); }

std::optional<std::vector<AxisSideTitleMetaData>> BaseChartWidget::chartXTitles(double) const { return std::nullopt; }

AxisChartLayout BaseChartWidget::chartLayout() const {
  const AxisChartData& data = scaffoldData();
  return AxisChartLayout::compute(QSizeF(size()), data.titles, data.border);
}

QRectF BaseChartWidget::plotRect() const { return chartLayout().plotRect; }

void BaseChartWidget::safePaint(QPainter& painter, bool withTooltips, QRectF fitInside) {
  // A caller's callback that throws must not take the program down from inside a paint.
  try {
    const AxisChartLayout layout = chartLayout();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The shift to the plot's origin is undone before the border and titles, which are placed by
    // the whole layout in widget coordinates.
    painter.save();
    painter.translate(layout.plotRect.topLeft());
    paintPlot(painter, layout.plotRect.size());
    painter.restore();
    AxisChartScaffoldPainter::paintBorder(painter, layout, scaffoldData().border);
    AxisChartScaffoldPainter::paintTitles(painter, layout, scaffoldData(),
                                          chartXTitles(layout.axisViewSize(AxisSide::bottom)));
    if (withTooltips) paintTooltipsAt(painter, layout.plotRect.topLeft(), fitInside);
  } catch (const std::exception& e) {
    qWarning("chart paint failed: %s", e.what());
  }
}

void BaseChartWidget::paintTooltipsAt(QPainter& painter, QPointF plotTopLeft, QRectF fitInside) {
  try {
    painter.save();
    painter.translate(plotTopLeft);
    // fitInside arrives in the painter's outer coordinates and is shifted by the same offset as
    // the painter, so both describe the plotting area.
    paintPlotTooltips(painter, plotRect().size(), fitInside.translated(-plotTopLeft));
    painter.restore();
  } catch (const std::exception& e) {
    qWarning("chart tooltip paint failed: %s", e.what());
  }
}

// Converts to plot coordinates for the subclass and back again for the caller. A failure while
// measuring yields an empty rectangle, which syncOverlay treats as having no tooltip.
QRectF BaseChartWidget::tooltipRect(QRectF fitInside) const {
  try {
    const QRectF plot = plotRect();
    const QRectF bounds = tooltipBounds(plot.size(), fitInside.translated(-plot.topLeft()));
    return bounds.isEmpty() ? QRectF() : bounds.translated(plot.topLeft());
  } catch (const std::exception& e) {
    qWarning("chart tooltip layout failed: %s", e.what());
    return {};
  }
}

QRectF BaseChartWidget::tooltipArea() const {
  if (!usesOverlay()) return QRectF(rect());
  const QWidget* host = window();
  // Expresses the window in the chart's coordinates: a chart at (30, 40) in an 800 by 600 window
  // gets a rectangle from (-30, -40) of that same size.
  return QRectF(host->rect()).translated(-QPointF(mapTo(host, QPoint(0, 0))));
}

void BaseChartWidget::paintChart(QPainter& painter) { safePaint(painter, true, QRectF(rect())); }

QImage BaseChartWidget::renderToImage() {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  paintChart(painter);
  return image;
}

// QWidget::window() returns the widget itself when it is top-level, so there is no surrounding
// window to hold an overlay.
bool BaseChartWidget::usesOverlay() const { return window() != this; }

void BaseChartWidget::syncOverlay() {
  if (!usesOverlay()) {
    delete overlay_.data();
    return;
  }
  QWidget* host = window();
  const QRectF bounds = isVisible() ? tooltipRect(tooltipArea()) : QRectF();
  if (bounds.isEmpty()) {
    if (overlay_) overlay_->hide();
    return;
  }
  // A chart moved into another window still has its overlay in the old one, so that overlay is
  // replaced.
  if (!overlay_ || overlay_->parentWidget() != host) {
    delete overlay_.data();
    overlay_ = new ChartTooltipOverlay(host, this);
  }
  // A little room for the antialiased edges.
  const QRect geometry =
      bounds.translated(QPointF(mapTo(host, QPoint(0, 0)))).toAlignedRect().adjusted(-2, -2, 2, 2) & host->rect();
  overlay_->setGeometry(geometry);
  overlay_->show();
  overlay_->raise();
  overlay_->update();
}

void BaseChartWidget::requestRepaint() {
  update();
  // The second condition reaches a chart that has become top-level but still owns an overlay,
  // which syncOverlay then deletes.
  if (usesOverlay() || overlay_) syncOverlay();
}

void BaseChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Tooltips are left out here when the overlay draws them, or they would appear twice.
  safePaint(painter, !usesOverlay(), QRectF(rect()));
}

void BaseChartWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  requestRepaint();
}

void BaseChartWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The overlay is placed in window coordinates and does not follow the chart by itself.
  if (overlay_) syncOverlay();
}

void BaseChartWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (usesOverlay()) syncOverlay();
}

void BaseChartWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  longPressTimer_.stop();
  if (hasTouchCallback()) deliver(tracker_.cancel());
  if (overlay_) overlay_->hide();
}

// Takes the result of each tracker call, because the timer is set from the tracker's state after
// that call. An active timer is not restarted, so small moves during a press do not postpone the
// long press.
void BaseChartWidget::deliver(const ChartGestureTracker::Events& events) {
  if (tracker_.waitsForLongPress()) {
    if (!longPressTimer_.isActive()) longPressTimer_.start();
  } else {
    longPressTimer_.stop();
  }
  if (!hasTouchCallback()) return;
  const QSizeF plotSize = plotRect().size();
  for (const auto& event : events) dispatchTouch(event, plotSize);
}

// Sends enter or exit only when the pointer crosses the plot's edge; repeated calls on the same
// side do nothing.
void BaseChartWidget::updatePointerInside(QPointF widgetPosition) {
  const QRectF plot = plotRect();
  const bool inside = plot.contains(widgetPosition);
  const QPointF local = widgetPosition - plot.topLeft();
  if (inside != pointerInside_) {
    pointerInside_ = inside;
    deliver(inside ? tracker_.enter(local) : tracker_.leave(local));
  }
}

void BaseChartWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !hasTouchCallback() || !plotRect().contains(event->position())) {
    event->ignore();
    return;
  }
  event->accept();
  // Comes before the press so that a listener sees the pointer enter before the press events.
  updatePointerInside(event->position());
  lastPlotPosition_ = event->position() - plotRect().topLeft();
  deliver(tracker_.press(lastPlotPosition_));
}

void BaseChartWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!hasTouchCallback()) {
    event->ignore();
    return;
  }
  // A left-button drag that began outside the plot never pressed the tracker, so it counts as
  // hovering.
  const bool down = (event->buttons() & Qt::LeftButton) && tracker_.isPressed();
  lastPlotPosition_ = event->position() - plotRect().topLeft();
  // Only hovering is limited to the plot; a gesture under way keeps receiving moves outside it.
  if (!down) {
    updatePointerInside(event->position());
    if (!pointerInside_) return;
  }
  deliver(tracker_.move(lastPlotPosition_, down));
}

void BaseChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracker_.isPressed()) {
    event->ignore();
    return;
  }
  lastPlotPosition_ = event->position() - plotRect().topLeft();
  deliver(tracker_.release(lastPlotPosition_));
  // Runs after the release, so a drag that ends outside the plot first ends its gesture and then
  // sends the exit.
  updatePointerInside(event->position());
}

void BaseChartWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // During a press the exit is held back; mouseReleaseEvent settles it. The event carries no
  // position, so the last known one is used.
  if (pointerInside_ && !tracker_.isPressed()) {
    pointerInside_ = false;
    deliver(tracker_.leave(lastPlotPosition_));
  }
}

void BaseChartWidget::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace quorvane::chart
