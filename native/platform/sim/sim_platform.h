#pragma once
// The simulated platform: capture devices, USB devices and hot-plug from a setup (SimConfig),
// for running the program without sensors and for tests, which also steer it step by step.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/platform/platform.h"
#include "native/platform/sim/sim_capture_buffer.h"
#include "native/platform/sim/sim_config.h"
#include "native/platform/sim/sim_device.h"
#include "native/platform/sim/sim_device_watcher.h"

namespace brelix::platform::sim {

// The device interface path a simulated USB device reports, made from its instance identifier
// the way Windows makes it.
std::string usbInterfacePath(const std::string& instanceId);

// The most a setup file may hold; a longer one (or an endless one such as a device) is refused.
inline constexpr size_t kSetupFileLimit = size_t{4} << 20;

class SimPlatform : public Platform, private CaptureSystem, private UsbSystem {
 public:
  explicit SimPlatform(SimConfig config);
  ~SimPlatform() override;
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  static std::shared_ptr<SimPlatform> fromJson(std::string_view json, std::string* error);
  static std::shared_ptr<SimPlatform> fromFile(const std::string& path, std::string* error);

  CaptureSystem& capture() override { return *this; }
  UsbSystem& usb() override { return *this; }
  std::thread startThread(std::function<void()> body) override;

  // Steering, from any thread. A code of kResultOk clears the failure.
  void setFailure(SimStep step, ResultCode code);
  bool setDeviceFailure(const std::string& key, SimStep step, ResultCode code);
  bool setWithholdStopEvent(const std::string& key, bool withhold);
  // After the next `after` thread starts, `count` starts fail as a system out of threads fails
  // them.
  void failThreadStarts(int count, int after = 0);
  // Plugs a device (capture or USB-only) in or out; open watchers hear of it when it has a USB
  // identifier. An unplugged capture device stops producing. False for an unknown key.
  bool setPresent(const std::string& key, bool present);
  // Hands an event to every open watcher, delivered on the watcher's own thread.
  void injectDeviceChange(const DeviceChangeEvent& event);
  size_t openWatchers() const { return hub_->openWatchers(); }
  // Runs fn with the device's newest live capture buffer (nullptr when none) while it cannot go
  // away. Returns false for an unknown key.
  bool withLatestBuffer(const std::string& key, const std::function<void(SimCaptureBuffer*)>& fn);
  size_t liveBuffers(const std::string& key) const;
  // How many waits of capture threads ran out of time so far.
  uint64_t waitTimeouts() const { return waitTimeouts_.load(); }
  const SimConfig& config() const { return config_; }

 private:
  ResultCode enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>& visit) override;
  ResultCode createCaptureEndpoint(const DeviceGuid* identifier, std::unique_ptr<CaptureEndpoint>& out) override;
  ResultCode createNotifyEvent(std::unique_ptr<NotifyEvent>& out) override;
  WaitResult waitForAny(std::span<NotifyEvent* const> events, std::chrono::milliseconds timeout) override;
  ResultCode enumerateUsbDeviceInterfaces(std::vector<NativeText>& instanceIds) override;
  std::unique_ptr<DeviceChangeWatcher> createDeviceChangeWatcher() override;

  ResultCode systemFailure(SimStep step) const;
  std::shared_ptr<SimDevice> findDevice(const std::string& key) const;
  void runScript();

  const SimConfig config_;
  std::vector<std::shared_ptr<SimDevice>> devices_;
  mutable std::mutex mutex_;  // failures_, usbPresent_
  std::map<SimStep, ResultCode> failures_;
  std::vector<bool> usbPresent_;
  std::shared_ptr<SimWatcherHub> hub_;
  std::atomic<uint64_t> waitTimeouts_{0};
  std::mutex threadMutex_;
  int threadStartsBeforeFailing_ = 0;
  int threadFailures_ = 0;

  std::mutex scriptMutex_;
  std::condition_variable scriptWake_;
  bool scriptStop_ = false;
  std::thread script_;
};

}  // namespace brelix::platform::sim
