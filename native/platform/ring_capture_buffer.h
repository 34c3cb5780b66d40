#pragma once
// A capture buffer held in memory, for backends whose device hands over frames by reading (ALSA)
// or generating them (the simulation): a producer appends bytes round and round the buffer, and
// each notification position it passes signals its event. The producer never writes into a
// locked stretch; it waits until the reader unlocks it, so a slow reader costs timing, not memory
// safety.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "native/platform/capture_buffer.h"

namespace brelix::platform {

class RingCaptureBuffer : public CaptureBuffer {
 public:
  RingCaptureBuffer(const PcmFormat& format, uint32_t bufferBytes);
  ~RingCaptureBuffer() override;

  ResultCode queryCaptureInterface() override { return kResultOk; }
  ResultCode queryNotifyInterface(std::unique_ptr<CaptureNotify>& out) override;
  ResultCode getFormat(PcmFormat& out) override;
  ResultCode startLooping() override;
  ResultCode stop() override;
  ResultCode lock(uint32_t offset, uint32_t length, LockedRegions& out) override;
  ResultCode unlock(const LockedRegions& regions) override;

  // The producer's side. Appends bytes at the write position, waiting while the bytes to be
  // written are locked (and, in lockstep, until the reader has caught up).
  // False, with nothing more written, once the buffer is stopped.
  bool write(const uint8_t* data, uint32_t bytes);
  // Lockstep: the producer runs at most half the buffer ahead of what the reader has locked, so
  // nothing is lost or reordered whatever the reader's pace.
  void setLockstep(bool on);
  bool running() const;
  uint32_t bufferBytes() const { return static_cast<uint32_t>(memory_.size()); }
  const PcmFormat& format() const { return format_; }
  // Wakes a waiting producer and makes write fail from now on, without signalling anything (a
  // device that went away).
  void abandon();

 protected:
  // Hooks for the backend: start its producer, and stop it (the producer's write has already been
  // made to fail, so a join cannot wait for ever). Both run on the caller's thread.
  virtual ResultCode onStart() { return kResultOk; }
  virtual void onStop() {}

 private:
  class Notify;
  bool overlapsLocked(uint32_t from, uint32_t length) const;
  void signalPassed(uint32_t from, uint32_t to);

  const PcmFormat format_;
  std::vector<uint8_t> memory_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NotifyPosition> positions_;
  struct Span {
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Span> locked_;
  uint32_t writePos_ = 0;
  uint64_t unread_ = 0;  // bytes written since the reader last locked them (lockstep)
  bool running_ = false;
  bool abandoned_ = false;
  bool lockstep_ = false;
};

}  // namespace brelix::platform
