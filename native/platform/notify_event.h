#pragma once
// Manual-reset events and a wait for the first of several, the primitive the capture thread sleeps
// on. An event stays signalled until reset; setting it wakes every wait that includes it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace brelix::platform {

struct WaitResult {
  enum class Kind { signalled, timeout, failed };
  Kind kind = Kind::failed;
  size_t index = 0;  // the lowest signalled event when kind is signalled

  static WaitResult signalled(size_t i) { return {Kind::signalled, i}; }
  static WaitResult timedOut() { return {Kind::timeout, 0}; }
  static WaitResult failure() { return {Kind::failed, 0}; }
};

class NotifyEvent;

// Waits until one of the events is set or the time runs out. No event is reset by the wait.
WaitResult waitForAnyEvent(std::span<NotifyEvent* const> events, std::chrono::milliseconds timeout);

class NotifyEvent {
 public:
  NotifyEvent() = default;
  NotifyEvent(const NotifyEvent&) = delete;
  NotifyEvent& operator=(const NotifyEvent&) = delete;
  ~NotifyEvent();

  void set();
  void reset();
  bool isSet() const;

 private:
  friend WaitResult waitForAnyEvent(std::span<NotifyEvent* const>, std::chrono::milliseconds);
  struct Waiter {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
  };
  mutable std::mutex mutex_;
  bool signalled_ = false;
  std::vector<Waiter*> waiters_;
};

}  // namespace brelix::platform
