#include "native/platform/machine_platform.h"

#include "native/platform/alsa/alsa_capture_system.h"
#include "native/platform/udev/udev_usb_system.h"

namespace brelix::platform {

namespace {

// The machine's own devices: ALSA for capture, udev for USB discovery and hot-plug.
class MachinePlatform : public Platform {
 public:
  CaptureSystem& capture() override { return capture_; }
  UsbSystem& usb() override { return usb_; }

 private:
  alsa::AlsaCaptureSystem capture_;
  UdevUsbSystem usb_;
};

}  // namespace

std::shared_ptr<Platform> createMachinePlatform() { return std::make_shared<MachinePlatform>(); }

}  // namespace brelix::platform
