/*
 * Paints a ring button, a free-standing spinner and a pulsing dot. None of them stores an
 * animation step: a timer tick only asks for a repaint, and the paint code works out the angle or
 * opacity from the scheduler's steady clock, so a late tick costs smoothness but not speed. Show
 * and hide events start and cancel the timers, so a hidden widget causes no repaints. The button
 * and the spinner share one arc routine, and on the same scheduler their arcs turn in step.
 */
#include "app/ui/measure/widget_ring_button.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane {

namespace {

constexpr std::chrono::milliseconds kSpinStep{50};
constexpr std::chrono::milliseconds kBlinkStep{50};

void drawSpinnerArc(QPainter& p, Scheduler& scheduler, QPointF centre, double radius, double width);

}  // namespace

RingButton::RingButton(Scheduler& scheduler, QWidget* parent) : QAbstractButton(parent), scheduler_(scheduler) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void RingButton::setSymbol(Symbol symbol) {
  // The replay bar sets the symbol at every refresh, so an unchanged one must not cost a repaint.
  if (symbol_ == symbol) return;
  symbol_ = symbol;
  update();
}

void RingButton::setSpinning(bool spinning) {
  if (spinning_ == spinning) return;
  spinning_ = spinning;
  updateTimer();
  update();
}

// Decides from both conditions at once, so setSpinning() and the show and hide events can call it
// in any order. A timer that already runs is left alone rather than restarted.
void RingButton::updateTimer() {
  if (spinning_ && isVisible()) {
    if (!spinTimer_.active())
      spinTimer_ = ScopedTimer(scheduler_, scheduler_.periodic(kSpinStep, [this] { update(); }));
  } else {
    spinTimer_.cancel();
  }
}

void RingButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateTimer();
}

void RingButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  // Qt sends this event after hide() has cleared the visible state, so updateTimer() takes the
  // cancelling branch even while spinning_ stays set; the next show event starts the timer again.
  updateTimer();
}

void RingButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The widget is 72 pixels square, so this box and the hover disc are 64 wide. The ring below has
  // a radius of 24 / 2 + 12 = 24, which leaves the disc showing around it.
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  const QPointF centre = box.center();
  const bool enabled = isEnabled();
  if (isDown() || underMouse()) {
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? KXTheme::pressedShade : KXTheme::hoverShade);
    p.drawEllipse(box);
  }
  // The ring.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(enabled ? KXTheme::icon : KXTheme::disabled, 2.0));
  const double ringRadius = kSymbolSize * 0.5 + 12;
  p.drawEllipse(centre, ringRadius, ringRadius);
  // The turning arc just inside the ring.
  if (spinning_) drawSpinnerArc(p, scheduler_, centre, ringRadius - 4, 3.0);
  const QColor symbolColor = enabled ? KXTheme::error : KXTheme::disabled;
  const QRectF symbolBox(centre.x() - kSymbolSize / 2.0, centre.y() - kSymbolSize / 2.0, kSymbolSize, kSymbolSize);
  switch (symbol_) {
    case Symbol::dot:
      p.setPen(Qt::NoPen);
      p.setBrush(symbolColor);
      p.drawEllipse(symbolBox.adjusted(3, 3, -3, -3));
      break;
    case Symbol::square:
    case Symbol::play: {
      const QString name = symbol_ == Symbol::square ? QStringLiteral("stop") : QStringLiteral("play");
      QPixmap pm = renderIcon(name, symbolColor, kSymbolSize, devicePixelRatioF());
      if (!pm.isNull()) {
        p.drawPixmap(symbolBox.topLeft(), pm);
      } else {
        // Without an icon, stop and play both fall back to the same square of 14 pixels.
        p.setPen(Qt::NoPen);
        p.setBrush(symbolColor);
        p.drawRect(symbolBox.adjusted(5, 5, -5, -5));
      }
      break;
    }
  }
}

namespace {

// One turn takes a second: 250 ms into it the angle is 90 degrees. drawArc() counts in sixteenths
// of a degree and anticlockwise, so the negative start makes the arc turn clockwise; its length
// stays at 100 degrees.
void drawSpinnerArc(QPainter& p, Scheduler& scheduler, QPointF centre, double radius, double width) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.steadyNow().time_since_epoch());
  const int angle = static_cast<int>((ms.count() % 1000) * 360 / 1000);
  p.setPen(QPen(KXTheme::accent, width, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -angle * 16, 100 * 16);
}

}  // namespace

Spinner::Spinner(Scheduler& scheduler, QWidget* parent) : QWidget(parent), scheduler_(scheduler) {}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!timer_.active()) timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kSpinStep, [this] { update(); }));
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.cancel();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  // The pen is centred on the radius, so the inset of 3 keeps the whole stroke inside: a side of
  // 32 gives a radius of 13. The lower limit keeps the radius positive in a tiny widget.
  drawSpinnerArc(p, scheduler_, QRectF(rect()).center(), std::max(2.0, side / 2 - 3), 3.0);
}

// A triangle wave with a period of 2000 ms: 500 and 1500 both give 0.55, and 1000 gives 1.0. The
// remainder keeps the sign of a negative time, so -500 is first moved up to 1500.
double blinkOpacity(std::chrono::milliseconds sinceStart) {
  int64_t t = sinceStart.count() % 2000;
  if (t < 0) t += 2000;
  return t < 1000 ? 0.1 + 0.9 * static_cast<double>(t) / 1000.0 : 1.0 - 0.9 * static_cast<double>(t - 1000) / 1000.0;
}

// The pulse is counted from construction, not from showing, so a dot that is hidden and shown
// again carries on mid-cycle.
BlinkDot::BlinkDot(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), start_(scheduler.steadyNow()) {
  setFixedSize(sizeHint());
}

double BlinkDot::opacity() const {
  return blinkOpacity(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.steadyNow() - start_));
}

void BlinkDot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!timer_.active()) timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kBlinkStep, [this] { update(); }));
}

void BlinkDot::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.cancel();
}

void BlinkDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  p.setPen(Qt::NoPen);
  p.setBrush(KXTheme::error);
  p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

}  // namespace quorvane
