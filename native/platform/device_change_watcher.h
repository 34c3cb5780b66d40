#pragma once
// Hot-plug notification: a watcher that runs on a thread of its own and reports each USB device
// interface that arrives or is removed.

#include <functional>

#include "native/platform/native_text.h"
#include "native/platform/result_code.h"

namespace brelix::platform {

// The event codes and the device type as the Windows device-change broadcast has them.
inline constexpr uint32_t kDeviceArrival = 0x8000;
inline constexpr uint32_t kDeviceRemoveComplete = 0x8004;
inline constexpr uint32_t kDeviceTypeInterface = 5;

struct DeviceChangeEvent {
  uint32_t event = 0;       // kDeviceArrival, kDeviceRemoveComplete or any other code
  uint32_t deviceType = 0;  // kDeviceTypeInterface for a device interface
  NativeText path;          // the device interface path
};

class DeviceChangeWatcher {
 public:
  using Sink = std::function<void(const DeviceChangeEvent&)>;
  virtual ~DeviceChangeWatcher() = default;

  // On the watcher thread: registers for USB device-interface notifications. A failure means no
  // notification will come; the thread then ends.
  virtual ResultCode open(Sink sink) = 0;
  // On the watcher thread: delivers events to the sink until quit. Returns at once when quit came
  // first, even before open.
  virtual void run() = 0;
  // From any thread, at any time, also before open: makes run return (or never start waiting).
  virtual void quit() = 0;
  // On the watcher thread after run: undoes the registration. Harmless when open failed.
  virtual void close() = 0;
};

}  // namespace brelix::platform
