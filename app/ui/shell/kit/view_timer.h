#pragma once
// The timer a view polls its results with.

#include <QWidget>

#include <functional>

#include "app/model/scheduler.h"

namespace quorvane {

// A periodic task on the scheduler, armed when the view is first shown; cancelled when the view
// is destroyed (or by stop()).
class ViewTimer {
 public:
  ViewTimer(Scheduler& scheduler, Scheduler::Duration period) : scheduler_(scheduler), period_(period) {}
  void start(std::function<void()> task) {
    if (!timer_.active()) timer_ = ScopedTimer(scheduler_, scheduler_.periodic(period_, std::move(task)));
  }
  // For a view's show event: the first showing arms the task, which then runs only while the
  // view is visible (a view behind another tab or screen does no work); a later showing runs it
  // at once, so the view never shows what it held when it was hidden.
  void startWhileVisible(QWidget* view, std::function<void()> task) {
    if (timer_.active()) {
      task();
      return;
    }
    timer_ = ScopedTimer(scheduler_, scheduler_.periodic(period_, [view, task = std::move(task)] {
      if (view->isVisible()) task();
    }));
  }
  void stop() { timer_.cancel(); }
  bool active() const { return timer_.active(); }
  Scheduler& scheduler() const { return scheduler_; }

 private:
  Scheduler& scheduler_;
  Scheduler::Duration period_;
  ScopedTimer timer_;
};

}  // namespace quorvane
