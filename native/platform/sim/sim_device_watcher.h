#pragma once
// The hot-plug watcher of the simulation: events broadcast by the platform (plugging, unplugging,
// or injected by a test) are queued and handed to the sink on the watcher's own thread.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "native/platform/device_change_watcher.h"

namespace brelix::platform::sim {

class SimDeviceWatcher;

// The open watchers of one platform.
class SimWatcherHub {
 public:
  void add(SimDeviceWatcher* w);
  void remove(SimDeviceWatcher* w);
  void broadcast(const DeviceChangeEvent& event);
  size_t openWatchers() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SimDeviceWatcher*> watchers_;
};

class SimDeviceWatcher : public DeviceChangeWatcher {
 public:
  SimDeviceWatcher(std::shared_ptr<SimWatcherHub> hub, ResultCode openResult)
      : hub_(std::move(hub)), openResult_(openResult) {}
  ~SimDeviceWatcher() override;

  ResultCode open(Sink sink) override;
  void run() override;
  void quit() override;
  void close() override;

  void post(const DeviceChangeEvent& event);

 private:
  std::shared_ptr<SimWatcherHub> hub_;
  const ResultCode openResult_;
  Sink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DeviceChangeEvent> queue_;
  bool quit_ = false;
  bool registered_ = false;
};

}  // namespace brelix::platform::sim
