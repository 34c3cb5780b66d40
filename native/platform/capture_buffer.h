#pragma once
// A looping capture buffer: the device writes frames round and round, and signals the events
// registered at byte positions as its write position passes them. The reader locks a stretch
// (offset, length), which the buffer hands back as up to two regions when it wraps at the end.

#include <cstdint>
#include <memory>
#include <vector>

#include "native/platform/notify_event.h"
#include "native/platform/pcm_format.h"
#include "native/platform/result_code.h"

namespace brelix::platform {

// The position that stands for "capture stopped" in a notification list.
inline constexpr uint32_t kNotifyPositionStop = 0xFFFFFFFFu;

struct NotifyPosition {
  uint32_t offset = 0;  // the byte whose writing signals the event, or kNotifyPositionStop
  NotifyEvent* event = nullptr;
};

struct LockedRegions {
  const uint8_t* first = nullptr;
  uint32_t firstBytes = 0;
  const uint8_t* second = nullptr;  // null with 0 bytes unless the stretch wraps
  uint32_t secondBytes = 0;
};

// Registers the notification positions of a buffer. Obtained from the buffer and released once
// the positions are set.
class CaptureNotify {
 public:
  virtual ~CaptureNotify() = default;
  // The events must outlive the buffer's running; positions are replaced as a whole.
  virtual ResultCode setNotificationPositions(const std::vector<NotifyPosition>& positions) = 0;
};

class CaptureBuffer {
 public:
  virtual ~CaptureBuffer() = default;

  // Confirms the buffer offers the full capture interface (format, looping start, lock). Backends
  // without interface versions answer kResultOk.
  virtual ResultCode queryCaptureInterface() = 0;
  virtual ResultCode queryNotifyInterface(std::unique_ptr<CaptureNotify>& out) = 0;
  // The format the buffer really captures in.
  virtual ResultCode getFormat(PcmFormat& out) = 0;
  // Starts capturing round and round the buffer.
  virtual ResultCode startLooping() = 0;
  // Stops capturing and signals the events registered at kNotifyPositionStop.
  virtual ResultCode stop() = 0;
  // Locks a stretch for reading; the device does not write into it until unlock.
  virtual ResultCode lock(uint32_t offset, uint32_t length, LockedRegions& out) = 0;
  virtual ResultCode unlock(const LockedRegions& regions) = 0;
};

}  // namespace brelix::platform
