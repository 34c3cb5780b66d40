#pragma once
// The record list's load on a thread of its own, started when the program starts, so that the
// list's first use (the Records screen, the first recording) does not hold the window while
// records.json is read and parsed and what a crash left is mended. The work builds a list of its
// own and touches no program state; the UI thread takes that list whole once the work is done,
// waiting for it only when it is not.

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <thread>

namespace quorvane {

class RecordListLoad {
 public:
  using Work = std::function<void()>;

  // UI thread. Runs work on a thread of its own once every work queued on the program's writer
  // so far has run, so it reads what the list's queued saves wrote.
  explicit RecordListLoad(Work work);
  // Waits for the work.
  ~RecordListLoad();
  RecordListLoad(const RecordListLoad&) = delete;
  RecordListLoad& operator=(const RecordListLoad&) = delete;

  // Whether the work has ended; what it built may then be taken without waiting.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits for the work to end; what it threw is thrown here, once.
  void wait();

 private:
  std::atomic<bool> finished_{false};
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace quorvane
