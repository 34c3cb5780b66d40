#pragma once
// Holds the program's writer thread inside a work until the test lets it go, so what is queued
// meanwhile is still waiting; and a drain of the writer and the results it posts.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/model/file_writer.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane::testing {

class WriterGate {
 public:
  FileWriter::Work work() {
    return [this] {
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      return FileWriteResult{};
    };
  }
  // Queues the gate and waits until the writer is inside it.
  void hold(FileWriter& writer) {
    writer.queue("", work(), nullptr);
    waitEntered();
  }
  void waitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// Runs body on this thread while the gate holds the writer, and answers whether it came back so.
// A body that waits for the writer would never come back while it is held: after a long grace the
// gate is opened for it, so the test ends, and the answer is false.
inline bool returnsWhileHeld(WriterGate& gate, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  bool forced = false;
  std::thread breaker([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::minutes(1), [&] { return returned; })) {
      forced = true;
      gate.open();
    }
  });
  body();
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  changed.notify_all();
  breaker.join();
  return !forced;
}

// Runs the writer and the results it posts (and what they queue) until nothing is left.
inline void settleWriter(FileWriter& writer, ManualScheduler& scheduler) {
  while (!writer.settled()) {
    writer.waitIdle();
    scheduler.runPending();
  }
}

}  // namespace quorvane::testing
