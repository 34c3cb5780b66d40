#pragma once
// The offline screens' replay control: a play/stop button and the waveform strip of the replay
// window, on which a red band follows the replay position. It polls the replay controller while
// a replay runs; the controller pushes nothing.

#include <QWidget>

#include <memory>

#include "app/engine/control/wav_source_controller.h"
#include "app/model/scheduler.h"

namespace quorvane {

class RingButton;
class WidgetWaveOverview;

class WidgetReplayBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kRefreshInterval{250};
  static constexpr int kStripSize = 32;

  // channel: the screen's channel; a negative one shows channel 0.
  WidgetReplayBar(Scheduler& scheduler, std::shared_ptr<WavSourceController> controller, Qt::Orientation orientation,
                  int channel, QWidget* parent = nullptr);
  ~WidgetReplayBar() override;

  // The screen's channel changed: the strip shows it at once, without reading the file.
  void setChannel(int channel);
  // Takes up a replay the screen started or stopped itself: the symbol at once and, while it
  // runs, the band at every refresh.
  void followController();
  WidgetWaveOverview* strip() const { return strip_; }
  bool refreshing() const { return refreshTimer_.active(); }
  // The cursor band's width for a replay window of this many whole seconds.
  static double cursorWidth(int64_t windowSeconds);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _onSamplePressed();
  void startRefresh();
  void redraw();

  Scheduler& scheduler_;
  std::shared_ptr<WavSourceController> controller_;
  const Qt::Orientation orientation_;
  int channel_;
  ScopedTimer refreshTimer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  RingButton* play_;
  WidgetWaveOverview* strip_;
};

}  // namespace quorvane
