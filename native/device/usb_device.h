#pragma once
// USB discovery and hot-plug: lists the sensor maker's USB devices that are present, and watches
// for USB device interfaces arriving and going away on a thread of its own.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/platform/platform.h"

namespace brelix {

// The instance identifier prefix of the supported sensors is "USB\VID_" + this + "&".
inline constexpr const char* kSensorVendorId = QUORVANE_SENSOR_VENDOR_ID;

class USBDevice {
 public:
  class UsbDevListener {
   public:
    virtual ~UsbDevListener() = default;
    // Both on the watcher thread, with the UTF-8 device interface path.
    virtual void OnDevicePlugin(const std::string& path) = 0;
    virtual void OnDeviceRemoved(const std::string& path) = 0;
  };

  explicit USBDevice(std::shared_ptr<platform::Platform> platform);
  ~USBDevice();
  USBDevice(const USBDevice&) = delete;
  USBDevice& operator=(const USBDevice&) = delete;

  // Appends the instance identifier of each present sensor; always true.
  bool EnumerateUsbDevices(std::vector<std::string>& list);
  // Starts the watcher unless it runs (the first listener stays). False, with nothing started,
  // only when the system cannot make the watcher or its thread.
  bool StartListening(UsbDevListener* listener);
  // Stops the watcher and waits for its thread; returns at once when it does not run.
  void StopListening();
  bool isListening() const { return running_.load(); }

 private:
  void UsbListenThread();
  void OnDeviceChange(const platform::DeviceChangeEvent& event);

  std::shared_ptr<platform::Platform> platform_;
  std::unique_ptr<platform::DeviceChangeWatcher> window_;  // the registered watcher, none while stopped
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<UsbDevListener*> listener_{nullptr};
};

}  // namespace brelix
