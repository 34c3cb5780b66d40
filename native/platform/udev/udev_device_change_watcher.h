#pragma once
// Hot-plug notices from udev's netlink monitor: every USB device (usb_device) that is added or
// removed, reported with its sysfs path. quit wakes run through an event, so stopping never waits
// for a device to come.

#include <atomic>

#include "native/platform/device_change_watcher.h"
#include "native/platform/udev/udev_handle.h"

namespace brelix::platform {

class UdevDeviceChangeWatcher : public DeviceChangeWatcher {
 public:
  UdevDeviceChangeWatcher();
  ~UdevDeviceChangeWatcher() override;

  ResultCode open(Sink sink) override;
  void run() override;
  void quit() override;
  void close() override;

 private:
  void deliver(udev_device* device);

  int quitFd_;  // an eventfd; -1 when it could not be made (run then returns at once)
  std::atomic<bool> quit_{false};
  Sink sink_;
  UdevPtr context_;
  UdevMonitorPtr monitor_;
};

}  // namespace brelix::platform
