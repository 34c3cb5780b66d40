#pragma once
// Forwards USB arrivals and removals to the program as "devicePlugin" and "deviceRemoved" calls
// on "brelix", from the watcher's thread (the messenger queues them for the UI thread).

#include "native/device/usb_device.h"

namespace brelix {

class BrelixPlugin;

class PluginUsbDevListener : public USBDevice::UsbDevListener {
 public:
  explicit PluginUsbDevListener(BrelixPlugin* plugin) : plugin_(plugin) {}
  void OnDevicePlugin(const std::string& path) override;
  void OnDeviceRemoved(const std::string& path) override;

 private:
  BrelixPlugin* plugin_;
};

}  // namespace brelix
