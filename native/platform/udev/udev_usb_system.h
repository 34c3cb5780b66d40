#pragma once
// The machine's USB devices through libudev: the present ones (subsystem usb, device type
// usb_device) and a hot-plug watcher on udev's netlink monitor.

#include "native/platform/usb_system.h"

namespace brelix::platform {

class UdevUsbSystem : public UsbSystem {
 public:
  ResultCode enumerateUsbDeviceInterfaces(std::vector<NativeText>& instanceIds) override;
  std::unique_ptr<DeviceChangeWatcher> createDeviceChangeWatcher() override;
};

}  // namespace brelix::platform
