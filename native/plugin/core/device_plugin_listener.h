#pragma once
// The sample listener: converts each captured half into a block on the capture thread and queues
// it; its own worker sends the blocks in order on "digital_data", so the capture thread never
// waits for the sending.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/encodable_value.h"
#include "native/device/device_listener.h"
#include "native/plugin/core/sample_block_pool.h"

namespace brelix {

class BrelixPlugin;

class DevicePluginListener : public DeviceListener {
 public:
  // How long the idle worker sleeps before it looks at the queue again.
  static constexpr std::chrono::milliseconds kIdleSleep{100};

  explicit DevicePluginListener(BrelixPlugin* plugin) : plugin_(plugin) {}
  ~DevicePluginListener() override;
  DevicePluginListener(const DevicePluginListener&) = delete;
  DevicePluginListener& operator=(const DevicePluginListener&) = delete;

  void OnData(const uint8_t* region1, uint32_t length1, const uint8_t* region2, uint32_t length2,
              int32_t formatCode) override;
  // False when it runs already. Throws std::system_error, with nothing started, when the worker
  // thread cannot be made.
  bool StartDataListener();
  // Joins the worker and drops what is still queued; nothing when it does not run.
  void StopDataListener();

  bool running() const { return running_.load(); }
  size_t queuedBlocks();
  size_t createdBlocks();

  // The "digital_data" message of a block: {"chs", "countPerCh", "data"}.
  static host::EncodableValue BlockMessage(const SampleBlock& block, int32_t channels);

 private:
  void SendLoop();
  void SendBlock(const SampleBlock& block);

  std::atomic<bool> running_{false};
  std::thread worker_;
  std::deque<std::unique_ptr<SampleBlock>> queue_;
  std::mutex lock_;  // the queue and the pool
  SampleBlockPool pool_;
  BrelixPlugin* plugin_;
  // Lets a stop end the idle sleep at once instead of after up to 100 ms.
  std::mutex wakeMutex_;
  std::condition_variable wake_;
};

}  // namespace brelix
