/*
 * Maps each libudev object type to its unref function, so a unique_ptr gives back the one
 * reference it holds.
 */
#pragma once
// Owning pointers for libudev's reference-counted objects.

#include <libudev.h>

#include <memory>

namespace brelix::platform {

// unique_ptr skips its deleter for null, so the result of a failed udev_new can be wrapped before
// it is checked.
struct UdevUnref {
  void operator()(udev* p) const { udev_unref(p); }
  void operator()(udev_device* p) const { udev_device_unref(p); }
  void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
  void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;

}  // namespace brelix::platform
