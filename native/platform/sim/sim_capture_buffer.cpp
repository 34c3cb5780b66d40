/*
 * Simulates a capture device on top of the ring. Steps such as start, lock and getFormat first ask
 * the shared SimDevice whether they are to fail, then go on to the ring's own code. Sound is
 * rendered into values_, encoded into scratch_ and written to the ring, either by a thread that
 * follows the clock or, with manual pacing, by whoever calls fillFrames. framesWritten_ holds the
 * number of the next frame to render.
 */
#include "native/platform/sim/sim_capture_buffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

namespace brelix::platform::sim {

// Passes the positions on unless the device was told to refuse them.
class SimCaptureBuffer::SimNotify : public CaptureNotify {
 public:
  SimNotify(std::shared_ptr<SimDevice> device, std::unique_ptr<CaptureNotify> inner)
      : device_(std::move(device)), inner_(std::move(inner)) {}
  ResultCode setNotificationPositions(const std::vector<NotifyPosition>& positions) override {
    ResultCode r = device_->failure(SimStep::setPositions);
    return failed(r) ? r : inner_->setNotificationPositions(positions);
  }

 private:
  std::shared_ptr<SimDevice> device_;
  std::unique_ptr<CaptureNotify> inner_;
};

SimCaptureBuffer::SimCaptureBuffer(std::shared_ptr<SimDevice> device, const PcmFormat& format, uint32_t bufferBytes,
                                   SimPacing pacing, double speed)
    : RingCaptureBuffer(format, bufferBytes),
      device_(std::move(device)),
      pacing_(pacing),
      speed_(speed),
      bytesPerSample_(format.bitsPerSample / 8u),
      frameBytes_(format.blockAlign) {
  setLockstep(pacing == SimPacing::lockstep);
  for (const SimSignal& signal : device_->config.signals) renderers_.emplace_back(signal, format.samplesPerSecond);
  std::lock_guard lock(device_->mutex);
  // The device keeps a plain pointer, so the destructor has to take it out again under the same
  // mutex.
  device_->buffers.push_back(this);
}

SimCaptureBuffer::~SimCaptureBuffer() {
  {
    std::lock_guard lock(device_->mutex);
    auto& b = device_->buffers;
    b.erase(std::remove(b.begin(), b.end(), this), b.end());
  }
  // Abandoning comes before the join: a producer waiting inside write for the reader would
  // otherwise never return. It is done here because the base destructor can no longer reach this
  // class's onStop.
  abandon();
  stopProducer();
}

ResultCode SimCaptureBuffer::queryCaptureInterface() { return device_->failure(SimStep::queryBuffer); }

ResultCode SimCaptureBuffer::queryNotifyInterface(std::unique_ptr<CaptureNotify>& out) {
  ResultCode r = device_->failure(SimStep::queryNotify);
  if (failed(r)) return r;
  std::unique_ptr<CaptureNotify> inner;
  r = RingCaptureBuffer::queryNotifyInterface(inner);
  if (failed(r)) return r;
  out = std::make_unique<SimNotify>(device_, std::move(inner));
  return kResultOk;
}

ResultCode SimCaptureBuffer::getFormat(PcmFormat& out) {
  ResultCode r = device_->failure(SimStep::getFormat);
  return failed(r) ? r : RingCaptureBuffer::getFormat(out);
}

ResultCode SimCaptureBuffer::stop() {
  if (!device_->withholdsStopEvent()) return RingCaptureBuffer::stop();
  // Stop without the stop event: make the ring stop by going away, so the reader only notices
  // through its own time-out.
  abandon();
  stopProducer();
  return kResultOk;
}

ResultCode SimCaptureBuffer::onStart() {
  ResultCode r = device_->failure(SimStep::start);
  if (failed(r)) return r;
  if (!device_->isPresent()) return kResultNoDevice;
  framesWritten_ = 0;
  if (pacing_ == SimPacing::manual) return kResultOk;
  {
    std::lock_guard lock(producerMutex_);
    // An earlier stop leaves the flag set, and a new thread would end after its first pass.
    producerStop_ = false;
  }
  try {
    producer_ = std::thread([this] { produce(); });
  } catch (const std::system_error& e) {
    // The code goes back through startLooping, which then marks the ring as not running.
    return resultFromErrno(e.code().value());
  }
  return kResultOk;
}

void SimCaptureBuffer::onStop() { stopProducer(); }

void SimCaptureBuffer::stopProducer() {
  {
    std::lock_guard lock(producerMutex_);
    producerStop_ = true;
  }
  producerWake_.notify_all();
  // A thread cannot join itself, so a call made on the producer thread only sets the flag.
  if (producer_.joinable() && producer_.get_id() != std::this_thread::get_id()) producer_.join();
}

void SimCaptureBuffer::render(uint64_t from, uint32_t count) {
  const uint32_t channels = format().channels;
  values_.assign(size_t{count} * channels, 0);  // a channel without a signal is silent
  // Each renderer starts at its own channel and steps by the channel count, which interleaves the
  // samples; signals beyond the last channel are ignored.
  for (size_t c = 0; c < renderers_.size() && c < channels; ++c)
    renderers_[c].render(from, count, values_.data() + c, channels);
  scratch_.resize(size_t{count} * frameBytes_);
  uint8_t* out = scratch_.data();
  for (uint32_t f = 0; f < count; ++f) {
    for (uint32_t c = 0; c < channels; ++c)
      out += encodeSample(values_[size_t{f} * channels + c], bytesPerSample_, out);
  }
}

// Returns the frames written in whole chunks. When the ring stops in the middle of a chunk, that
// chunk is not counted, though part of it may be in the ring.
uint32_t SimCaptureBuffer::fillFrames(uint32_t frames) {
  uint32_t done = 0;
  // A quarter of the ring at a time, and at least one frame, so that a tiny ring still makes
  // progress.
  const uint32_t chunk = std::max(1u, bufferBytes() / frameBytes_ / 4);
  while (done < frames) {
    uint32_t n = std::min(chunk, frames - done);
    uint64_t from = framesWritten_.load();
    render(from, n);
    if (!write(scratch_.data(), n * frameBytes_)) break;
    framesWritten_ = from + n;
    done += n;
  }
  return done;
}

void SimCaptureBuffer::produce() {
  using Clock = std::chrono::steady_clock;
  const double rate = format().samplesPerSecond;
  const auto start = Clock::now();
  const uint32_t chunk = std::max(1u, bufferBytes() / frameBytes_ / 8);
  // Wakes about once a chunk's time at the device's pace, between 2 and 10 ms: the reader waits
  // for whole periods of the ring, so waking more often than a device's own period only costs.
  const double chunkSeconds = chunk / (rate * speed_);
  // A chunk of 1000 frames at 48000 per second and speed 1 lasts about 20.8 ms and is cut to 10
  // ms. Speed 0 makes the time infinite, which clamp and the cast must not see, so it wakes every
  // 2 ms and no frame falls due.
  const auto wakeEvery = std::chrono::microseconds(
      std::isfinite(chunkSeconds) ? static_cast<int64_t>(std::clamp(chunkSeconds, 0.002, 0.010) * 1e6) : 2000);
  for (;;) {
    // In lockstep the ring also holds the producer back until the reader has caught up.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Counted from the start, not from the last wake-up, so late wake-ups do not add up: after 0.5
    // s at speed 2 and 48000 per second, 48000 frames are due.
    auto due = static_cast<uint64_t>(elapsed * speed_ * rate);
    while (framesWritten_.load() < due) {
      uint64_t from = framesWritten_.load();
      auto n = static_cast<uint32_t>(std::min<uint64_t>(chunk, due - from));
      render(from, n);
      // Written without producerMutex_, since write may wait long and stopProducer needs that
      // mutex to set its flag.
      if (!write(scratch_.data(), n * frameBytes_)) return;
      framesWritten_ = from + n;
    }
    std::unique_lock lock(producerMutex_);
    if (producerStop_) return;
    producerWake_.wait_for(lock, wakeEvery, [&] { return producerStop_; });
    if (producerStop_) return;
  }
}

void SimCaptureBuffer::splitNextLock(uint32_t firstBytes) {
  std::lock_guard lock(lockMutex_);
  splitFirst_ = firstBytes;
}

void SimCaptureBuffer::failNextLocks(int count, ResultCode code) {
  std::lock_guard lock(lockMutex_);
  failLocks_ = count;
  failLocksCode_ = code;
}

int SimCaptureBuffer::pendingLockFailures() {
  std::lock_guard lock(lockMutex_);
  return failLocks_;
}

ResultCode SimCaptureBuffer::lock(uint32_t offset, uint32_t length, LockedRegions& out) {
  uint32_t split = 0;
  {
    std::lock_guard lock(lockMutex_);
    if (failLocks_ > 0) {
      // A planned failure returns before the split is taken, so a pending split waits for the next
      // lock that gets past this point.
      --failLocks_;
      return failLocksCode_;
    }
    split = splitFirst_;
    splitFirst_ = 0;
  }
  ResultCode r = device_->failure(SimStep::lock);
  if (failed(r)) return r;
  if (!device_->isPresent()) return kResultNoDevice;
  r = RingCaptureBuffer::lock(offset, length, out);
  // The split is used up even when it does not apply. For a lock of 400 bytes, a split of 100
  // gives pieces of 100 and 300, while one of 400 or more leaves the ring's own regions.
  if (failed(r) || split == 0 || split >= length) return r;
  // Hand the stretch back in two pieces of memory of their own, in order.
  auto s = std::make_unique<SplitLock>();
  // The ring's regions are kept because unlock needs their pointer to find the stretch; the copies
  // lie outside the ring's memory.
  s->inner = out;
  std::vector<uint8_t> whole(out.first, out.first + out.firstBytes);
  if (out.second) whole.insert(whole.end(), out.second, out.second + out.secondBytes);
  s->first.assign(whole.begin(), whole.begin() + split);
  s->second.assign(whole.begin() + split, whole.end());
  out = LockedRegions{s->first.data(), split, s->second.data(), static_cast<uint32_t>(s->second.size())};
  std::lock_guard lock(lockMutex_);
  // The list holds pointers to the records, so the pieces given to the reader stay in place when
  // it grows.
  splitLocks_.push_back(std::move(s));
  return kResultOk;
}

ResultCode SimCaptureBuffer::unlock(const LockedRegions& regions) {
  std::unique_ptr<SplitLock> s;
  {
    std::lock_guard lock(lockMutex_);
    auto it = std::find_if(splitLocks_.begin(), splitLocks_.end(),
                           [&](const auto& p) { return p->first.data() == regions.first; });
    if (it != splitLocks_.end()) {
      s = std::move(*it);
      splitLocks_.erase(it);
    }
  }
  // The record lives until the ring has released the stretch; after that the reader's two pieces
  // are gone.
  return RingCaptureBuffer::unlock(s ? s->inner : regions);
}

}  // namespace brelix::platform::sim
