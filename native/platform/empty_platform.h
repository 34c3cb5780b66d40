#pragma once
// A platform without devices. With a failure code it stands for a backend that could not be set
// up: both enumerations then fail with that code, so the user sees an error instead of silence.

#include "native/platform/platform.h"

namespace brelix::platform {

class EmptyPlatform : public Platform, private CaptureSystem, private UsbSystem {
 public:
  explicit EmptyPlatform(ResultCode enumerationResult = kResultOk) : result_(enumerationResult) {}

  CaptureSystem& capture() override { return *this; }
  UsbSystem& usb() override { return *this; }

 private:
  ResultCode enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>&) override { return result_; }
  ResultCode createCaptureEndpoint(const DeviceGuid*, std::unique_ptr<CaptureEndpoint>&) override {
    return kResultNoDevice;
  }
  ResultCode enumerateUsbDeviceInterfaces(std::vector<NativeText>&) override { return result_; }
  std::unique_ptr<DeviceChangeWatcher> createDeviceChangeWatcher() override { return nullptr; }

  ResultCode result_;
};

}  // namespace brelix::platform
