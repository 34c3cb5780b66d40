#include "native/device/usb_device.h"

#include <cstdio>

#include "native/device/device_text.h"

namespace brelix {

USBDevice::USBDevice(std::shared_ptr<platform::Platform> platform) : platform_(std::move(platform)) {}

USBDevice::~USBDevice() { StopListening(); }

bool USBDevice::EnumerateUsbDevices(std::vector<std::string>& list) {
  const std::string prefix = std::string("USB\\VID_") + kSensorVendorId + "&";
  std::vector<platform::NativeText> ids;
  // A set that cannot be had is an empty list; what was gathered before a failure still counts.
  (void)platform_->usb().enumerateUsbDeviceInterfaces(ids);
  for (const auto& id : ids) {
    std::string text = NativeTextToUtf8(id);
    if (text.compare(0, prefix.size(), prefix) == 0) list.push_back(std::move(text));
  }
  return true;
}

bool USBDevice::StartListening(UsbDevListener* listener) {
  if (running_) return true;
  running_ = true;
  listener_ = listener;
  try {
    window_ = platform_->usb().createDeviceChangeWatcher();
    thread_ = platform_->startThread([this] { UsbListenThread(); });
  } catch (const std::exception& e) {
    // Not watching after all; the next start tries again.
    std::fprintf(stderr, "USB watcher: cannot start: %s\n", e.what());
    window_.reset();
    listener_ = nullptr;
    running_ = false;
    return false;
  }
  return true;
}

void USBDevice::UsbListenThread() {
  if (!window_) return;
  if (platform::failed(window_->open([this](const platform::DeviceChangeEvent& e) { OnDeviceChange(e); }))) return;
  window_->run();
  // Unregistered here, on the watcher's own thread, before it ends.
  window_->close();
}

void USBDevice::OnDeviceChange(const platform::DeviceChangeEvent& e) {
  if (e.deviceType != platform::kDeviceTypeInterface) return;
  UsbDevListener* l = listener_.load();
  if (!l) return;
  if (e.event == platform::kDeviceArrival) {
    l->OnDevicePlugin(NativeTextToUtf8(e.path));
  } else if (e.event == platform::kDeviceRemoveComplete) {
    l->OnDeviceRemoved(NativeTextToUtf8(e.path));
  }
}

void USBDevice::StopListening() {
  if (!running_) return;
  running_ = false;
  // quit is remembered, so a watcher that has not started waiting yet still ends.
  if (window_) window_->quit();
  if (thread_.joinable()) thread_.join();
  window_.reset();
  listener_ = nullptr;
}

}  // namespace brelix
