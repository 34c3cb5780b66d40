#pragma once
// The capture buffer of a simulated device: renders the device's signals into the ring, paced in
// real time (times a speed factor), in lockstep with the reader, or frame by frame when a test
// asks. Tests can also make the next lock fail or come back split into two regions.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "native/platform/ring_capture_buffer.h"
#include "native/platform/sim/sim_config.h"
#include "native/platform/sim/sim_device.h"
#include "native/platform/sim/sim_signal.h"

namespace brelix::platform::sim {

class SimCaptureBuffer : public RingCaptureBuffer {
 public:
  SimCaptureBuffer(std::shared_ptr<SimDevice> device, const PcmFormat& format, uint32_t bufferBytes, SimPacing pacing,
                   double speed);
  ~SimCaptureBuffer() override;

  ResultCode queryCaptureInterface() override;
  ResultCode queryNotifyInterface(std::unique_ptr<CaptureNotify>& out) override;
  ResultCode getFormat(PcmFormat& out) override;
  ResultCode stop() override;
  ResultCode lock(uint32_t offset, uint32_t length, LockedRegions& out) override;
  ResultCode unlock(const LockedRegions& regions) override;

  // Manual pacing: renders and writes the next frames on the calling thread (the events of the
  // positions passed are signalled before it returns). Returns the frames written.
  uint32_t fillFrames(uint32_t frames);
  // The next lock hands its stretch back as two regions, the first of firstBytes bytes, each in
  // memory of its own, as a lock over the buffer's end would.
  void splitNextLock(uint32_t firstBytes);
  // The next count locks fail with code.
  void failNextLocks(int count, ResultCode code);
  int pendingLockFailures();
  const SimDevice& device() const { return *device_; }

 protected:
  ResultCode onStart() override;
  void onStop() override;

 private:
  class SimNotify;
  void produce();
  void stopProducer();
  // Renders frames [from, from + count) into scratch_.
  void render(uint64_t from, uint32_t count);

  std::shared_ptr<SimDevice> device_;
  const SimPacing pacing_;
  const double speed_;
  const uint32_t bytesPerSample_;
  const uint32_t frameBytes_;
  std::vector<SimSignalRenderer> renderers_;  // one per channel with a signal
  std::vector<int32_t> values_;               // the frames' 24-bit values, interleaved
  std::vector<uint8_t> scratch_;              // used by one producer at a time
  std::atomic<uint64_t> framesWritten_{0};

  std::mutex producerMutex_;
  std::condition_variable producerWake_;
  bool producerStop_ = false;
  std::thread producer_;

  std::mutex lockMutex_;
  uint32_t splitFirst_ = 0;
  int failLocks_ = 0;
  ResultCode failLocksCode_ = kResultOk;
  struct SplitLock {
    LockedRegions inner;
    std::vector<uint8_t> first, second;
  };
  std::vector<std::unique_ptr<SplitLock>> splitLocks_;
};

}  // namespace brelix::platform::sim
