/*
 * Shows a replay window as a waveform strip with a play/stop button, and keeps the cursor band on
 * the replay position. Every change ends in redraw(), which reads the shared controller afresh, so
 * the bar keeps no copy of the position or the window. While a replay runs, a periodic timer
 * repeats redraw(); the start callback or followController() sets it going. The callbacks hold a
 * weak reference to alive_ and do nothing once the bar is gone.
 */
#include "app/ui/measure/widget_replay_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/ui/measure/widget_ring_button.h"
#include "app/ui/measure/widget_wave_overview.h"
#include "app/ui/shell/kit/safe_call.h"

namespace quorvane {

// A 250th of the window, but at least 0.125 s so that the band stays visible: 100 s gives 0.4 s,
// while 10 s would give 0.04 s and gets 0.125 s.
double WidgetReplayBar::cursorWidth(int64_t windowSeconds) {
  return std::max(0.125, static_cast<double>(windowSeconds) / 250.0);
}

WidgetReplayBar::WidgetReplayBar(Scheduler& scheduler, std::shared_ptr<WavSourceController> controller,
                                 Qt::Orientation orientation, int channel, QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      controller_(std::move(controller)),
      orientation_(orientation),
      channel_(std::max(channel, 0)) {
  setObjectName(QStringLiteral("replayBar"));
  play_ = new RingButton(scheduler_, this);
  play_->setObjectName(QStringLiteral("replay.play"));
  play_->setSymbol(RingButton::Symbol::play);
  connect(play_, &QAbstractButton::clicked, this, [this] { _onSamplePressed(); });

  const DbRecord& record = controller_->record;
  const double freq = static_cast<double>(record.freq);
  // The strip gets its own copy of the record; redraw() goes on reading the controller's.
  auto shared = std::make_shared<DbRecord>(record);
  // The controller counts in frames and the strip in seconds: frame 96000 at a rate of 48000 is 2
  // s. A rate of 0 cannot be divided by, so the start falls back to 0.
  strip_ = new WidgetWaveOverview(scheduler_, shared, record.dataFile, channel_, false,
                                  freq > 0 ? static_cast<double>(controller_->startFrame) / freq : 0.0,
                                  controller_->stopTime(), WidgetWaveOverview::Options{.isShowSegments = false}, this);
  strip_->setObjectName(QStringLiteral("replay.strip"));

  auto* buttonBox = new QBoxLayout(orientation_ == Qt::Vertical ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  buttonBox->addStretch();
  buttonBox->addWidget(play_, 0, Qt::AlignCenter);
  buttonBox->addStretch();
  if (orientation_ == Qt::Vertical) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    strip_->setFixedHeight(kStripSize);
    column->addWidget(strip_);
    column->addLayout(buttonBox);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  } else {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // In this layout the strip stands upright beside the button, so its fixed side is the width
    // and its drawing is turned to match.
    strip_->setFixedWidth(kStripSize);
    strip_->setQuarterTurn(true);
    row->addLayout(buttonBox);
    row->addWidget(strip_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  redraw();
}

WidgetReplayBar::~WidgetReplayBar() = default;

void WidgetReplayBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The strip is shown by now and takes the window, the band and the channel.
  redraw();
}

void WidgetReplayBar::setChannel(int channel) {
  channel_ = std::max(channel, 0);
  redraw();
}

void WidgetReplayBar::_onSamplePressed() {
  // The controller's state decides, not the symbol on the button, so a press also stops a replay
  // that was started elsewhere.
  if (controller_->sampling) {
    safeCall("replay bar: stop", [&] { controller_->stopSample(); });
    refreshTimer_.cancel();
    redraw();
    return;
  }
  // The controller is shared and can outlive the bar, so the callback tests the token before it
  // touches a member.
  std::weak_ptr<int> token = alive_;
  safeCall("replay bar: start", [&] {
    controller_->startSample([this, token](bool running) {
      if (token.expired()) return;
      if (!running && !controller_->startError().empty()) {
        qWarning("replay bar: %s", controller_->startError().c_str());
      }
      if (running) startRefresh();
      redraw();
    });
  });
  redraw();
}

void WidgetReplayBar::followController() {
  if (controller_->sampling) startRefresh();
  redraw();
}

void WidgetReplayBar::startRefresh() {
  // A running timer is kept, so the start callback and followController() may both call this for
  // one replay.
  if (refreshTimer_.active()) return;
  std::weak_ptr<int> token = alive_;
  refreshTimer_ = ScopedTimer(scheduler_, scheduler_.periodic(kRefreshInterval, [this, token] {
    if (!token.expired()) redraw();
  }));
}

void WidgetReplayBar::redraw() {
  const DbRecord& record = controller_->record;
  const double freq = static_cast<double>(record.freq);
  play_->setSymbol(controller_->sampling ? RingButton::Symbol::square : RingButton::Symbol::play);
  if (freq > 0) {
    strip_->setTimeRange(static_cast<double>(controller_->startFrame) / freq, controller_->stopTime());
    const double c = static_cast<double>(controller_->position) / freq;
    // The cast drops the fraction: a window of 90.9 s counts as 90 and gives a band of 0.36 s.
    const auto window = std::chrono::duration_cast<std::chrono::seconds>(controller_->totalLength()).count();
    strip_->setCursor(c, c + cursorWidth(window));
  } else {
    // A damaged record without a rate: no band.
    strip_->setCursor(0, -1);
  }
  strip_->setChannel(channel_);
}

}  // namespace quorvane
