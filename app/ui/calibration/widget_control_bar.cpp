/*
 * Starts and stops a calibration run with one button and shows its progress. The controller's
 * running flag decides what a press does, while running_ is the state the bar draws; press,
 * showEvent and followController bring the two together. During a run a periodic timer has
 * UpdateValues fetch the progress and redraw show it. The screen's callbacks may destroy the bar,
 * so the code checks a weak token after them before it touches members again.
 */
#include "app/ui/calibration/widget_control_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {
namespace {

constexpr int kProgressSteps = 1000;

// An outlined circle with the red play or stop symbol of size 24 on it, drawn at 64.
QIcon runIcon(bool running, qreal ratio) {
  // The pixmap has 64 times the ratio in real pixels, 128 at ratio 2, and setDevicePixelRatio lets
  // the painter go on in units of 64.
  QPixmap pixmap(QSize(64, 64) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(KXTheme::secondary, 2));
  painter.drawEllipse(QRectF(4, 4, 56, 56));
  const QPixmap symbol =
      renderIcon(running ? QStringLiteral("stop") : QStringLiteral("play"), KXTheme::runSymbol, 24, ratio);
  // (64 - 24) / 2 = 20 centres the symbol.
  painter.drawPixmap(QPointF(20, 20), symbol);
  // Painting has to end before the pixmap is copied into the icon.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

WidgetControlBar::WidgetControlBar(Scheduler& scheduler, QWidget* parent) : QWidget(parent), scheduler_(scheduler) {
  setObjectName(QStringLiteral("calibration.bar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* border = new QFrame(this);
  border->setFrameShape(QFrame::HLine);
  border->setFrameShadow(QFrame::Plain);
  column->addWidget(border);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("calibration.progress"));
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setTextVisible(false);
  progressBar_->setFixedHeight(4);
  QSizePolicy keepSpace = progressBar_->sizePolicy();
  // redraw hides the progress bar between runs; keeping its space stops the button from jumping by
  // its height.
  keepSpace.setRetainSizeWhenHidden(true);
  progressBar_->setSizePolicy(keepSpace);
  column->addWidget(progressBar_);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 4, 8, 4);
  row->addStretch(1);
  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("calibration.run"));
  button_->setAutoRaise(true);
  button_->setFixedSize(64, 64);
  button_->setIconSize(QSize(64, 64));
  connect(button_, &QToolButton::clicked, this, [this] { press(); });
  row->addWidget(button_);
  auto* slotBox = new QWidget(this);
  slot_ = new QHBoxLayout(slotBox);
  slot_->setContentsMargins(0, 0, 0, 0);
  row->addWidget(slotBox, 1);
  column->addLayout(row);
  redraw();
}

WidgetControlBar::~WidgetControlBar() = default;

void WidgetControlBar::describe(Description description) {
  description_ = std::move(description);
  // Needs the new description in place, since it compares running_ with the new controller.
  followController();
  if (extra_) {
    extra_->deleteLater();
    extra_->hide();
    extra_ = nullptr;
  }
  if (description_.extraControl) {
    // The extra control is made anew for each description, with the slot's box as its parent; the
    // function may return null.
    extra_ = description_.extraControl(slot_->parentWidget());
    if (extra_) slot_->addWidget(extra_, 0, Qt::AlignCenter);
  }
  redraw();
}

void WidgetControlBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // A bar made while the run is on (the screen came back) follows it at once.
  if (description_.controller && description_.controller->running) {
    running_ = true;
    // With false, the ticks of a run picked up here refresh the bar without calling onTick.
    startTimer(false);
    UpdateValues();
    redraw();
  }
}

void WidgetControlBar::startTimer(bool withTick) {
  // A timer already active stays as it is, with the withTick value it was started with.
  if (timer_.active()) return;
  std::weak_ptr<int> token = alive_;
  timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kProgressInterval, [this, token, withTick] {
    if (token.expired()) return;
    if (withTick && description_.onTick) description_.onTick();
    if (token.expired()) return;
    UpdateValues();
    redraw();
  }));
}

void WidgetControlBar::followController() {
  // A run the screen stopped itself (leaving, a lost sensor) shows the start symbol again, so the
  // next press starts a run instead of stopping one that is over.
  const auto& controller = description_.controller;
  if (!running_ || (controller && controller->running)) return;
  running_ = false;
  timer_.cancel();
  // Yields 0, as no run is on; the drawing is left to describe, which calls redraw at its end.
  UpdateValues();
}

void WidgetControlBar::press() {
  std::weak_ptr<int> token = alive_;
  // This copy keeps the controller alive if a callback replaces the description during the press.
  auto controller = description_.controller;
  if (!controller) return;
  if (controller->running) {
    controller->stopRunning();
    timer_.cancel();
    // The timer is already cancelled, so this gives the screen one last tick after the stop.
    if (description_.onTick) description_.onTick();
    if (token.expired()) return;
    UpdateValues();
    redraw();
  } else if (controller->sampling) {
    if (controller->startRunning()) startTimer(true);
  } else {
    WidgetNotification::show(this, tr2("Sensor status error.", "传感器状态错误"));
  }
  // Read back from the controller, as startRunning may have refused; the button then keeps its
  // start symbol.
  running_ = controller->running;
  if (description_.onChange) description_.onChange();
  if (token.expired()) return;
  UpdateValues();
  redraw();
}

void WidgetControlBar::UpdateValues() {
  const auto& controller = description_.controller;
  progress_ = controller && controller->running ? controller->getProgressIndicator(description_.channel) : 0;
}

// Draws only from running_ and progress_, so UpdateValues has to run first for fresh progress.
void WidgetControlBar::redraw() {
  button_->setIcon(runIcon(running_, devicePixelRatioF()));
  button_->setProperty("running", running_);
  button_->setToolTip(description_.tooltip);
  progressBar_->setVisible(running_);
  // Adding 0.5 makes the cast round to the nearest step: 0.4567 gives 457.2 and so 457 of 1000.
  progressBar_->setValue(static_cast<int>(progress_ * kProgressSteps + 0.5));
}

}  // namespace quorvane
