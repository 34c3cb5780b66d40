/*
 * Lets one thread sleep on several events at once. Each wait puts a single waiter from its own
 * stack into the list of every event it watches, and set marks that waiter woken. Locks nest in
 * one order, event before waiter, so the wait holds no waiter mutex while it reads the events.
 */
#include "native/platform/notify_event.h"

#include <algorithm>

namespace brelix::platform {

NotifyEvent::~NotifyEvent() = default;

void NotifyEvent::set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  // Waiters unregister under this mutex before they go away, so each pointer is alive here.
  for (Waiter* w : waiters_) {
    std::lock_guard wl(w->mutex);
    w->woken = true;
    w->wake.notify_one();
  }
}

void NotifyEvent::reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool NotifyEvent::isSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

WaitResult waitForAnyEvent(std::span<NotifyEvent* const> events, std::chrono::milliseconds timeout) {
  if (events.empty() || std::any_of(events.begin(), events.end(), [](NotifyEvent* e) { return !e; })) {
    return WaitResult::failure();
  }
  NotifyEvent::Waiter waiter;
  // Registering before the first check loses no wake-up: a set that lands between check and sleep
  // leaves woken true.
  for (NotifyEvent* e : events) {
    std::lock_guard lock(e->mutex_);
    e->waiters_.push_back(&waiter);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  WaitResult result = WaitResult::timedOut();
  for (;;) {
    bool found = false;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->isSet()) {
        result = WaitResult::signalled(i);
        found = true;
        break;
      }
    }
    if (found) break;
    std::unique_lock wl(waiter.mutex);
    if (!waiter.wake.wait_until(wl, deadline, [&] { return waiter.woken; })) break;
    // Cleared before the events are read again; one reset meanwhile sends the wait back to sleep
    // under the same deadline.
    waiter.woken = false;
  }
  for (NotifyEvent* e : events) {
    std::lock_guard lock(e->mutex_);
    auto& w = e->waiters_;
    w.erase(std::remove(w.begin(), w.end(), &waiter), w.end());
  }
  return result;
}

}  // namespace brelix::platform
