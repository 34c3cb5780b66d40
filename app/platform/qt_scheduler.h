#pragma once
// The scheduler on the Qt event loop. Timers are precise; everything posted or armed through it
// is dropped when the scheduler is destroyed.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <unordered_map>

#include "app/model/scheduler.h"

namespace quorvane {

class QtScheduler : public Scheduler {
 public:
  QtScheduler();
  ~QtScheduler() override;

  void post(Task task) override;
  TimerId singleShot(Duration delay, Task task) override;
  TimerId periodic(Duration interval, Task task) override;
  void cancel(TimerId id) override;
  std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }

 private:
  TimerId arm(Duration interval, bool repeat, Task task);

  QObject* context_;  // lives on the UI thread; queued calls die with it
  std::unordered_map<TimerId, QTimer*> timers_;
  TimerId nextId_ = 1;
};

}  // namespace quorvane
