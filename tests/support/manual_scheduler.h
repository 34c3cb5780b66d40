#pragma once
// A scheduler whose time moves only when the test says so. Posted tasks run in posting order when
// the test pumps; timers due at the same moment run in the order they were armed.

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/model/scheduler.h"

namespace quorvane::testing {

class ManualScheduler : public Scheduler {
 public:
  // How long a pump waits for work from other threads by default: only a guard against a hang,
  // long enough that a loaded machine never reaches it.
  static constexpr std::chrono::milliseconds kPumpLimit = std::chrono::seconds(60);

  ManualScheduler();

  void post(Task task) override;
  TimerId singleShot(Duration delay, Task task) override;
  TimerId periodic(Duration interval, Task task) override;
  void cancel(TimerId id) override;
  std::chrono::steady_clock::time_point steadyNow() const override { return steady_; }
  std::chrono::system_clock::time_point wallNow() const override { return wall_; }

  void setWallNow(std::chrono::system_clock::time_point wall) { wall_ = wall; }

  // Runs posted tasks, including those they post, until none is left. Tasks other threads post
  // while it runs wait for the next call: a device thread that posts faster than the tasks run
  // cannot keep one call going forever. Returns how many ran.
  int runPending();
  // Moves time forward by d, firing every timer that falls due on the way at its own moment and
  // running the posted tasks after each one.
  void advance(Duration d);
  // Pumps posted tasks until pred() holds or the real-time limit passes (for work that arrives
  // from other threads). Returns pred(). Each pass runs only the tasks queued when it began, so a
  // thread that posts faster than the tasks run cannot keep one pass going forever.
  template <typename Pred>
  bool pumpUntil(Pred pred, std::chrono::milliseconds limit = kPumpLimit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return pred();
      if (runQueued() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The same, but asks pred() after every single task.
  template <typename Pred>
  bool pumpEachUntil(Pred pred, std::chrono::milliseconds limit = kPumpLimit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return pred();
      if (!runOne()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Runs the tasks queued at the moment of the call, not those they or other threads post
  // meanwhile. Returns how many ran.
  int runQueued();
  // Runs the oldest posted task; false when there is none.
  bool runOne();

  // While held, tasks other threads post stay queued, in their order, and no pump runs them: a
  // test checks a screen at one point of a stream that keeps arriving, whatever the machine's pace.
  // The test's own tasks still run.
  void holdOtherThreads(bool hold) { holdForeign_ = hold; }

  size_t pendingTimers() const { return timers_.size(); }
  // True when called on the thread that created the scheduler (the test's UI thread).
  bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    Duration interval;  // zero for single shots
    Task task;
  };
  using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;  // due, arming order

  TimerId arm(Duration delay, Duration interval, Task task);

  std::thread::id uiThread_;
  std::chrono::steady_clock::time_point steady_;
  std::chrono::system_clock::time_point wall_;
  std::mutex postMutex_;
  struct Posted {
    Task task;
    uint64_t seq;  // posting order
    bool foreign;  // posted by another thread than the test's
  };
  std::deque<Posted> posted_;
  uint64_t nextPost_ = 0;
  bool holdForeign_ = false;  // read and written on the test's thread only
  std::map<TimerId, Timer> timers_;
  std::map<Key, TimerId> order_;
  std::map<TimerId, Key> keyOf_;
  uint64_t nextSeq_ = 0;
  TimerId nextId_ = 1;
};

}  // namespace quorvane::testing
