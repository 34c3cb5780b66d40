#include "app/platform/qt_scheduler.h"

#include <QMetaObject>

namespace quorvane {

QtScheduler::QtScheduler() : context_(new QObject()) {}

QtScheduler::~QtScheduler() {
  timers_.clear();
  delete context_;  // deletes the timers and discards the queued calls aimed at it
}

void QtScheduler::post(Task task) {
  // Queued calls to one receiver are delivered in the order they were posted, from any thread.
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

TimerId QtScheduler::arm(Duration interval, bool repeat, Task task) {
  TimerId id = nextId_++;
  auto* timer = new QTimer(context_);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!repeat);
  timer->setInterval(static_cast<int>(std::max<Duration::rep>(0, interval.count())));
  QObject::connect(timer, &QTimer::timeout, context_, [this, id, repeat, task = std::move(task)]() {
    if (!repeat) {
      // Forget the timer first: the task may arm new ones, or cancel this id, harmlessly.
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      it->second->deleteLater();
      timers_.erase(it);
    }
    task();
  });
  timers_.emplace(id, timer);
  timer->start();
  return id;
}

TimerId QtScheduler::singleShot(Duration delay, Task task) { return arm(delay, false, std::move(task)); }

TimerId QtScheduler::periodic(Duration interval, Task task) {
  if (interval <= Duration::zero()) interval = Duration(1);
  return arm(interval, true, std::move(task));
}

void QtScheduler::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

}  // namespace quorvane
