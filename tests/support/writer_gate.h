#pragma once
// Holds the program's writer thread inside a work until the test lets it go, so what is queued
// meanwhile is still waiting; and a drain of the writer and the results it posts.

#include <condition_variable>
#include <mutex>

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

// Runs the writer and the results it posts (and what they queue) until nothing is left.
inline void settleWriter(FileWriter& writer, ManualScheduler& scheduler) {
  while (!writer.settled()) {
    writer.waitIdle();
    scheduler.runPending();
  }
}

}  // namespace quorvane::testing
