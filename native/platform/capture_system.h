#pragma once
// The capture side of the platform: lists the capture devices, opens one (its capabilities and
// capture buffers), and makes the events and the wait the capture thread sleeps on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "native/platform/capture_buffer.h"
#include "native/platform/device_guid.h"
#include "native/platform/native_text.h"
#include "native/platform/notify_event.h"
#include "native/platform/pcm_format.h"
#include "native/platform/result_code.h"

namespace brelix::platform {

// One device as the system lists it.
struct CaptureDeviceEntry {
  std::optional<DeviceGuid> identifier;  // none for the system's default-device entry
  NativeText description;                // the name shown to the user
  NativeText module;                     // the driver's module text: what "id" is matched against
};

struct CaptureCaps {
  uint32_t channels = 0;
};

// An opened capture device.
class CaptureEndpoint {
 public:
  virtual ~CaptureEndpoint() = default;
  virtual ResultCode getCaps(CaptureCaps& out) = 0;
  // bufferBytes is a whole number of frames of the format.
  virtual ResultCode createCaptureBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                         std::unique_ptr<CaptureBuffer>& out) = 0;
};

class CaptureSystem {
 public:
  virtual ~CaptureSystem() = default;

  // Calls visit for each device in the system's order while it answers true.
  virtual ResultCode enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>& visit) = 0;
  // identifier null: the system's default capture device.
  virtual ResultCode createCaptureEndpoint(const DeviceGuid* identifier, std::unique_ptr<CaptureEndpoint>& out) = 0;

  // A manual-reset event, not signalled.
  virtual ResultCode createNotifyEvent(std::unique_ptr<NotifyEvent>& out) {
    out = std::make_unique<NotifyEvent>();
    return kResultOk;
  }
  virtual WaitResult waitForAny(std::span<NotifyEvent* const> events, std::chrono::milliseconds timeout) {
    return waitForAnyEvent(events, timeout);
  }
};

}  // namespace brelix::platform
