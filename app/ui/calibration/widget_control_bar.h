#pragma once
// The bar at the foot of the calibration screen: the start/stop button of the run, the progress
// of the point under measurement while running, and a slot for one extra control. Its running
// flag, progress and timer outlive the screen's redraws, which only describe it anew.

#include <QWidget>

#include <functional>
#include <memory>

#include "app/engine/control/sensor_source_controller_calibration.h"
#include "app/model/scheduler.h"

class QHBoxLayout;
class QProgressBar;
class QToolButton;

namespace quorvane {

class WidgetControlBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kProgressInterval{250};

  struct Description {
    std::shared_ptr<SensorSourceControllerCalibration> controller;
    int64_t channel = 0;
    std::function<QWidget*(QWidget* parent)> extraControl;  // none: an empty slot
    std::function<void()> onTick;
    std::function<void()> onChange;
    QString tooltip;
  };

  explicit WidgetControlBar(Scheduler& scheduler, QWidget* parent = nullptr);
  ~WidgetControlBar() override;

  // Takes the screen's current description and redraws; the state stays.
  void describe(Description description);
  void press();
  void UpdateValues();
  void redraw();

  bool shownRunning() const { return running_; }
  double progress() const { return progress_; }
  bool ticking() const { return timer_.active(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void startTimer(bool withTick);
  // Takes up a stop of the run that did not come through the button.
  void followController();

  Scheduler& scheduler_;
  Description description_;
  bool running_ = false;
  double progress_ = 0;
  bool shown_ = false;
  ScopedTimer timer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QToolButton* button_;
  QProgressBar* progressBar_;
  QHBoxLayout* slot_;
  QWidget* extra_ = nullptr;
};

}  // namespace quorvane
