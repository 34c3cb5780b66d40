/*
 * Runs posted tasks and timers by hand on a clock of its own. Any thread may post, under
 * postMutex_, but the timer maps and the clocks have no lock and belong to the test's thread.
 * Advancing steps from one due timer to the next and runs posted tasks in between, so callbacks
 * see the time they were due.
 */
#include "tests/support/manual_scheduler.h"

#include <algorithm>

namespace quorvane::testing {

// Steady time starts an hour past its epoch, so a default time_point lies in the past.
ManualScheduler::ManualScheduler()
    : uiThread_(std::this_thread::get_id()),
      steady_(std::chrono::steady_clock::time_point() + std::chrono::hours(1)),
      wall_(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1)) {}

void ManualScheduler::post(Task task) {
  const bool foreign = std::this_thread::get_id() != uiThread_;
  std::lock_guard lock(postMutex_);
  posted_.push_back(Posted{std::move(task), nextPost_++, foreign});
}

TimerId ManualScheduler::arm(Duration delay, Duration interval, Task task) {
  TimerId id = nextId_++;
  if (delay < Duration::zero()) delay = Duration::zero();
  Timer timer{steady_ + delay, interval, std::move(task)};
  // The sequence number keeps keys unique when two timers share a due time.
  Key key{timer.due, nextSeq_++};
  timers_.emplace(id, std::move(timer));
  order_.emplace(key, id);
  keyOf_.emplace(id, key);
  return id;
}

TimerId ManualScheduler::singleShot(Duration delay, Task task) { return arm(delay, Duration::zero(), std::move(task)); }

TimerId ManualScheduler::periodic(Duration interval, Task task) {
  // A zero interval marks a single shot, so it is raised to one tick to keep the timer repeating.
  if (interval <= Duration::zero()) interval = Duration(1);
  return arm(interval, interval, std::move(task));
}

void ManualScheduler::cancel(TimerId id) {
  auto k = keyOf_.find(id);
  if (k == keyOf_.end()) return;
  order_.erase(k->second);
  keyOf_.erase(k);
  timers_.erase(id);
}

int ManualScheduler::runPending() {
  uint64_t horizon;
  {
    std::lock_guard lock(postMutex_);
    // With nextPost_ at 5, other threads' tasks 0 to 4 may run in this call and later ones wait;
    // the test's own tasks pass them.
    horizon = nextPost_;
  }
  int count = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(postMutex_);
      auto next = std::find_if(posted_.begin(), posted_.end(),
                               [&](const Posted& p) { return !p.foreign || (!holdForeign_ && p.seq < horizon); });
      if (next == posted_.end()) break;
      task = std::move(next->task);
      posted_.erase(next);
    }
    // Called without the lock, because the task may itself post and the mutex is not recursive.
    task();
    ++count;
  }
  return count;
}

int ManualScheduler::runQueued() {
  size_t queued;
  {
    std::lock_guard lock(postMutex_);
    queued = posted_.size();
  }
  int count = 0;
  while (static_cast<size_t>(count) < queued && runOne()) ++count;
  return count;
}

bool ManualScheduler::runOne() {
  Task task;
  {
    std::lock_guard lock(postMutex_);
    auto next =
        std::find_if(posted_.begin(), posted_.end(), [&](const Posted& p) { return !p.foreign || !holdForeign_; });
    if (next == posted_.end()) return false;
    task = std::move(next->task);
    posted_.erase(next);
  }
  task();
  return true;
}

void ManualScheduler::advance(Duration d) {
  const auto target = steady_ + d;
  // Tasks run first, as they may arm timers that fall due within d.
  runPending();
  for (;;) {
    // A timer due exactly at the target still fires: a 10 ms period advanced by 20 ms runs twice.
    if (order_.empty() || order_.begin()->first.first > target) break;
    auto [key, id] = *order_.begin();
    order_.erase(order_.begin());
    keyOf_.erase(id);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(key.first - steady_);
    steady_ = key.first;
    Timer timer = std::move(timers_.at(id));
    timers_.erase(id);
    // Copied, since the timer itself is moved back into the map when it repeats.
    Task task = timer.task;
    if (timer.interval > Duration::zero()) {
      // Re-armed before the call so that cancel() inside the callback finds and removes it.
      timer.due += timer.interval;
      Key next{timer.due, nextSeq_++};
      timers_.emplace(id, std::move(timer));
      order_.emplace(next, id);
      keyOf_.emplace(id, next);
    }
    task();
    runPending();
  }
  auto step = target - steady_;
  steady_ = target;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
  runPending();
}

}  // namespace quorvane::testing
