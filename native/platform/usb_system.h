#pragma once
// The USB side of the platform: the present USB device interfaces and hot-plug watchers.

#include <memory>
#include <vector>

#include "native/platform/device_change_watcher.h"
#include "native/platform/native_text.h"
#include "native/platform/result_code.h"

namespace brelix::platform {

class UsbSystem {
 public:
  virtual ~UsbSystem() = default;

  // Appends the device instance identifier of every present device exposing the USB device
  // interface class, in the system's order, written the Windows way:
  // "USB\VID_xxxx&PID_yyyy\<instance>" with upper-case hexadecimal digits.
  virtual ResultCode enumerateUsbDeviceInterfaces(std::vector<NativeText>& instanceIds) = 0;
  // A watcher that is not open yet; nullptr when the system offers none.
  virtual std::unique_ptr<DeviceChangeWatcher> createDeviceChangeWatcher() = 0;
};

}  // namespace brelix::platform
