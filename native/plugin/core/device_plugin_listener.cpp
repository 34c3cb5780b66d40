/*
 * Carries samples from the capture thread to the message channel through a queue of pooled blocks.
 * OnData fills a block and queues it under lock_, SendLoop takes it out, sends it with lock_
 * released and returns it to the pool. StartDataListener and StopDataListener bracket the worker's
 * life, with running_ as both the guard against a second start and the worker's signal to end.
 */
#include "native/plugin/core/device_plugin_listener.h"

#include <cstdio>
#include <system_error>

#include "native/plugin/core/brelix_plugin.h"
#include "native/plugin/core/convert_samples.h"

namespace brelix {

DevicePluginListener::~DevicePluginListener() { StopDataListener(); }

void DevicePluginListener::OnData(const uint8_t* region1, uint32_t length1, const uint8_t* region2, uint32_t length2,
                                  int32_t formatCode) {
  const uint32_t b = SampleBytes(formatCode);
  std::lock_guard lock(lock_);
  // Counted over both regions together, so a sample split between them has its place in the block.
  const uint32_t n = (length1 + length2) / b;
  try {
    auto block = pool_.Acquire(n);
    block->count =
        static_cast<int32_t>(ConvertRegions(region1, length1, region2, length2, block->samples.data(), formatCode));
    queue_.push_back(std::move(block));
  } catch (const std::exception& e) {
    // Out of memory on the capture thread: this half is lost, the capture goes on.
    std::fprintf(stderr, "sample listener: a block of %u samples was dropped: %s\n", n, e.what());
  }
}

bool DevicePluginListener::StartDataListener() {
  if (running_) return false;
  // Set before the thread exists, because SendLoop returns at once when it finds running_ false.
  running_ = true;
  try {
    worker_ = plugin_->platform().startThread([this] { SendLoop(); });
  } catch (const std::system_error& e) {
    // Without this reset, later starts would be refused as already running.
    running_ = false;
    throw std::system_error(e.code(), "cannot start the sample worker thread");
  }
  return true;
}

void DevicePluginListener::StopDataListener() {
  if (!running_) return;
  {
    // Changing the flag under wakeMutex_ keeps it from falling between the worker's check and its
    // sleep, where the notification would be lost.
    std::lock_guard lock(wakeMutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Taken after the join: the worker needs lock_ to recycle its last block, so holding it earlier
  // would deadlock.
  std::lock_guard lock(lock_);
  while (!queue_.empty()) {
    pool_.Recycle(std::move(queue_.front()));
    queue_.pop_front();
  }
  pool_.Clear();
}

size_t DevicePluginListener::queuedBlocks() {
  std::lock_guard lock(lock_);
  return queue_.size();
}

size_t DevicePluginListener::createdBlocks() {
  std::lock_guard lock(lock_);
  return pool_.created();
}

void DevicePluginListener::SendLoop() {
  while (running_) {
    std::unique_ptr<SampleBlock> block;
    {
      std::lock_guard lock(lock_);
      if (!queue_.empty()) {
        block = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (block) {
      try {
        SendBlock(*block);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "sample listener: a block could not be sent: %s\n", e.what());
      }
      std::lock_guard lock(lock_);
      pool_.Recycle(std::move(block));
      continue;
    }
    std::unique_lock wl(wakeMutex_);
    // OnData does not notify, so a block queued during this sleep waits for the timeout, at most
    // about 100 ms.
    wake_.wait_for(wl, kIdleSleep, [&] { return !running_; });
  }
}

host::EncodableValue DevicePluginListener::BlockMessage(const SampleBlock& block, int32_t channels) {
  host::EncodableMap map;
  map[host::EncodableValue("chs")] = host::EncodableValue(channels);
  // 960 samples in 2 channels give 480; zero channels give 0 instead of a division by zero.
  map[host::EncodableValue("countPerCh")] = host::EncodableValue(channels != 0 ? block.count / channels : 0);
  // Copies count values, not the whole vector, which was sized before the conversion reported what
  // it wrote.
  map[host::EncodableValue("data")] =
      host::EncodableValue(std::vector<int32_t>(block.samples.begin(), block.samples.begin() + block.count));
  return host::EncodableValue(std::move(map));
}

void DevicePluginListener::SendBlock(const SampleBlock& block) {
  const int32_t chs = plugin_->capture().channels();
  if (const host::MessageChannel* channel = plugin_->messageChannel()) channel->send(BlockMessage(block, chs));
}

}  // namespace brelix
