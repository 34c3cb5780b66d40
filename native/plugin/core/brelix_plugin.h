#pragma once
// The plug-in object: owns the channels "brelix" and "digital_data", the capture device, the USB
// watcher and the sample listener, and answers the program's method calls.
//
// Sampling runs from a successful "startSample" to the next "stopSample", and only "stopSample"
// ends it. When the sampled device is unplugged, no more blocks arrive on "digital_data", the
// program hears "deviceRemoved" on "brelix", and the plug-in still counts as sampling: a
// "startSample" before the "stopSample" is refused with "start data listener failed", as any
// start while sampling is. The program therefore answers "deviceRemoved" of its device with
// "stopSample" before it starts again.

#include <cstdint>
#include <memory>

#include "host/message_channel.h"
#include "host/method_channel.h"
#include "host/plugin_registrar.h"
#include "native/device/capture_device.h"
#include "native/device/usb_device.h"
#include "native/platform/platform.h"
#include "native/plugin/core/device_plugin_listener.h"
#include "native/plugin/core/plugin_usb_dev_listener.h"

namespace brelix {

class BrelixPlugin : public host::Plugin {
 public:
  // Creates the plug-in on the registrar's messenger and hands it to the registrar, which keeps
  // it for the life of the host. Returns it (still owned by the registrar).
  static BrelixPlugin* RegisterWithRegistrar(HostRegistrarRef registrar, std::shared_ptr<platform::Platform> platform);

  explicit BrelixPlugin(std::shared_ptr<platform::Platform> platform);
  ~BrelixPlugin() override;

  // Answers every call exactly once; an exception ends here as an error answer (below), with
  // whatever the call had started undone.
  void OnMethodCall(const host::MethodCall& call, std::unique_ptr<host::MethodResult> result);

  const host::MethodChannel* methodChannel() const { return methodChannel_.get(); }
  const host::MessageChannel* messageChannel() const { return messageChannel_.get(); }
  CaptureDevice& capture() { return capture_; }
  USBDevice& usb() { return usb_; }
  DevicePluginListener& sampleListener() { return sampleListener_; }
  platform::Platform& platform() { return *platform_; }

 private:
  void Dispatch(const host::MethodCall& call, host::MethodResult& result);
  void GetBrelixDevice(host::MethodResult& result);
  void StartSample(const host::EncodableValue& arguments, host::MethodResult& result);

  // Declared first so it is destroyed last: the channels outlive every device object.
  std::unique_ptr<host::MethodChannel> methodChannel_;
  std::unique_ptr<host::MessageChannel> messageChannel_;
  std::shared_ptr<platform::Platform> platform_;
  CaptureDevice capture_;
  USBDevice usb_;
  PluginUsbDevListener usbListener_;
  DevicePluginListener sampleListener_;
  int64_t deviceUpdateTimestamp_ = 0;
};

}  // namespace brelix
