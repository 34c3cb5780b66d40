#pragma once
// How model/ and engine/ reach time: posted tasks, timers and the two clocks. The program runs it
// on the Qt event loop; tests drive a manual scheduler whose time they advance.

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorvane {

using TimerId = uint64_t;
inline constexpr TimerId kNoTimer = 0;

class Scheduler {
 public:
  using Task = std::function<void()>;
  using Duration = std::chrono::milliseconds;

  virtual ~Scheduler() = default;

  // Runs the task later on the UI thread, after the tasks posted before it. Safe from any thread.
  virtual void post(Task task) = 0;
  // UI thread only. A delay of 0 still runs after the current task returns.
  virtual TimerId singleShot(Duration delay, Task task) = 0;
  virtual TimerId periodic(Duration interval, Task task) = 0;
  // UI thread only; harmless for a timer that has fired or was cancelled already.
  virtual void cancel(TimerId id) = 0;

  virtual std::chrono::steady_clock::time_point steadyNow() const = 0;
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

// A timer that is cancelled when its holder dies, so a callback never outlives its owner.
class ScopedTimer {
 public:
  ScopedTimer() = default;
  ScopedTimer(Scheduler& scheduler, TimerId id) : scheduler_(&scheduler), id_(id) {}
  ScopedTimer(ScopedTimer&& other) noexcept { *this = std::move(other); }
  ScopedTimer& operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
      cancel();
      scheduler_ = other.scheduler_;
      id_ = other.id_;
      other.id_ = kNoTimer;
    }
    return *this;
  }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() { cancel(); }

  bool active() const { return id_ != kNoTimer; }
  void cancel() {
    if (scheduler_ && id_ != kNoTimer) scheduler_->cancel(id_);
    id_ = kNoTimer;
  }

 private:
  Scheduler* scheduler_ = nullptr;
  TimerId id_ = kNoTimer;
};

}  // namespace quorvane
