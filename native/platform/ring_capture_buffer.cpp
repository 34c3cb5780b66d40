/*
 * Moves bytes from a producer thread to a reader through a ring in memory. One mutex guards the
 * positions, the locked stretches and the run state, and changed_ wakes a producer held up by any
 * of them. The producer copies and signals with that mutex held, while the backend's start and
 * stop hooks run without it, because the producer needs it to get on or to finish.
 */
#include "native/platform/ring_capture_buffer.h"

#include <algorithm>
#include <cstring>

namespace brelix::platform {

class RingCaptureBuffer::Notify : public CaptureNotify {
 public:
  explicit Notify(RingCaptureBuffer& owner) : owner_(owner) {}
  ResultCode setNotificationPositions(const std::vector<NotifyPosition>& positions) override {
    std::lock_guard lock(owner_.mutex_);
    // Positions stay fixed during a run; a list with one bad entry is refused whole and the old
    // list remains.
    if (owner_.running_) return kResultBusy;
    for (const auto& p : positions) {
      if (!p.event || (p.offset != kNotifyPositionStop && p.offset >= owner_.memory_.size())) {
        return kResultInvalidArgument;
      }
    }
    owner_.positions_ = positions;
    return kResultOk;
  }

 private:
  RingCaptureBuffer& owner_;
};

RingCaptureBuffer::RingCaptureBuffer(const PcmFormat& format, uint32_t bufferBytes)
    : format_(format), memory_(bufferBytes, 0) {}

RingCaptureBuffer::~RingCaptureBuffer() = default;

ResultCode RingCaptureBuffer::queryNotifyInterface(std::unique_ptr<CaptureNotify>& out) {
  out = std::make_unique<Notify>(*this);
  return kResultOk;
}

ResultCode RingCaptureBuffer::getFormat(PcmFormat& out) {
  out = format_;
  return kResultOk;
}

ResultCode RingCaptureBuffer::startLooping() {
  {
    std::lock_guard lock(mutex_);
    if (running_) return kResultOk;
    if (abandoned_) return kResultNoDevice;
    running_ = true;
    writePos_ = 0;
    unread_ = 0;
  }
  // running_ is already true here, so a producer started by the hook can write at once; a failed
  // start takes it back.
  ResultCode r = onStart();
  if (failed(r)) {
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
  }
  return r;
}

ResultCode RingCaptureBuffer::stop() {
  std::vector<NotifyEvent*> stopEvents;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
    for (const auto& p : positions_) {
      if (p.offset == kNotifyPositionStop) stopEvents.push_back(p.event);
    }
  }
  // The hook may join the producer, which needs the mutex to see that running_ is false. The stop
  // events follow, so a reader they wake finds the hook finished.
  onStop();
  for (NotifyEvent* e : stopEvents) e->set();
  return kResultOk;
}

void RingCaptureBuffer::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

bool RingCaptureBuffer::running() const {
  std::lock_guard lock(mutex_);
  return running_ && !abandoned_;
}

void RingCaptureBuffer::setLockstep(bool on) {
  std::lock_guard lock(mutex_);
  lockstep_ = on;
  changed_.notify_all();
}

bool RingCaptureBuffer::overlapsLocked(uint32_t from, uint32_t length) const {
  // [from, from + length) never wraps; a locked stretch may, so it is checked in its two parts.
  const uint64_t size = memory_.size();
  const uint64_t a0 = from, a1 = uint64_t{from} + length;
  for (const auto& s : locked_) {
    // With 100 bytes, a stretch at 80 of length 30 covers 80 to 99 and 0 to 9. A write of 10 bytes
    // at 5 misses the first part but hits the second, as 5 is below 10.
    uint64_t first = std::min<uint64_t>(s.length, size - s.offset);
    if (a0 < s.offset + first && s.offset < a1) return true;
    if (s.length > first && a0 < s.length - first) return true;
  }
  return false;
}

void RingCaptureBuffer::signalPassed(uint32_t from, uint32_t to) {
  // Called with the mutex held; [from, to) does not wrap.
  for (const auto& p : positions_) {
    if (p.offset != kNotifyPositionStop && p.offset >= from && p.offset < to) p.event->set();
  }
}

bool RingCaptureBuffer::write(const uint8_t* data, uint32_t bytes) {
  const uint32_t size = static_cast<uint32_t>(memory_.size());
  std::unique_lock lock(mutex_);
  while (bytes > 0) {
    // One run: up to the end of the buffer and, in lockstep, no further than the reader may lag.
    const uint64_t ahead = std::max<uint64_t>(1, size / 2);
    uint32_t run = 0;
    for (;;) {
      // Checked again after each wait, since a stop or abandon wakes the producer just as an
      // unlock does.
      if (!running_ || abandoned_) return false;
      run = std::min(bytes, size - writePos_);
      if (lockstep_ && unread_ >= ahead) {
        changed_.wait(lock);
        continue;
      }
      // With 1000 bytes the limit is 500: if 450 are unread and 200 are at hand, this run takes 50
      // and the next pass waits for the reader.
      if (lockstep_) run = static_cast<uint32_t>(std::min<uint64_t>(run, ahead - unread_));
      if (overlapsLocked(writePos_, run)) {
        changed_.wait(lock);
        continue;
      }
      break;
    }
    std::memcpy(memory_.data() + writePos_, data, run);
    // Signalled after the copy, so a woken reader finds the bytes up to that position in place.
    signalPassed(writePos_, writePos_ + run);
    unread_ += run;
    writePos_ = (writePos_ + run) % size;
    data += run;
    bytes -= run;
  }
  return true;
}

ResultCode RingCaptureBuffer::lock(uint32_t offset, uint32_t length, LockedRegions& out) {
  const uint32_t size = static_cast<uint32_t>(memory_.size());
  // memory_ never changes size after construction, so this check needs no mutex.
  if (offset >= size || length == 0 || length > size) return kResultInvalidArgument;
  std::lock_guard lock(mutex_);
  out = LockedRegions{};
  out.first = memory_.data() + offset;
  out.firstBytes = std::min(length, size - offset);
  if (out.firstBytes < length) {
    out.second = memory_.data();
    out.secondBytes = length - out.firstBytes;
  }
  locked_.push_back(Span{offset, length});
  // Locking counts as reading, which lets a lockstep producer move on; a stretch longer than the
  // unread bytes stops at zero instead of wrapping round.
  unread_ = unread_ > length ? unread_ - length : 0;
  changed_.notify_all();
  return kResultOk;
}

ResultCode RingCaptureBuffer::unlock(const LockedRegions& regions) {
  if (!regions.first) return kResultInvalidArgument;
  std::lock_guard lock(mutex_);
  // The start of the first region alone identifies the stretch, so the caller must hand back the
  // pointer it got from lock.
  auto offset = static_cast<uint32_t>(regions.first - memory_.data());
  auto it = std::find_if(locked_.begin(), locked_.end(), [&](const Span& s) { return s.offset == offset; });
  if (it == locked_.end()) return kResultInvalidArgument;
  locked_.erase(it);
  changed_.notify_all();
  return kResultOk;
}

}  // namespace brelix::platform
