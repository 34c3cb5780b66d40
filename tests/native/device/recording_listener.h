/*
 * Copies each call made on the capture thread and wakes a test thread that waits for a number of
 * them. One mutex guards the list, and readers get copies, so records can be examined while more
 * arrive.
 */
#pragma once
// A device listener that keeps what it is handed, for tests that wait on the capture thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "native/device/device_listener.h"

namespace brelix::testing {

class RecordingListener : public DeviceListener {
 public:
  struct Call {
    std::vector<uint8_t> bytes;  // both regions, in order
    uint32_t length1 = 0;
    uint32_t length2 = 0;
    int32_t formatCode = 0;
    std::thread::id thread;
  };

  void OnData(const uint8_t* r1, uint32_t l1, const uint8_t* r2, uint32_t l2, int32_t formatCode) override {
    Call c;
    c.bytes.assign(r1, r1 + l1);
    // The second region is touched only if it has bytes; 1000 and 3000 bytes become one run of
    // 4000.
    if (l2) c.bytes.insert(c.bytes.end(), r2, r2 + l2);
    c.length1 = l1;
    c.length2 = l2;
    c.formatCode = formatCode;
    c.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(c));
    changed_.notify_all();
  }

  bool waitForCalls(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Calls that came before the wait count too, and false means that the limit ran out first.
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace brelix::testing
