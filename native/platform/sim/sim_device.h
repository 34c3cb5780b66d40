#pragma once
// The shared state of one simulated capture device: its setup, whether it is plugged in, the
// failures it has been told to answer, and its capture buffers that are alive.

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "native/platform/sim/sim_config.h"

namespace brelix::platform::sim {

class SimCaptureBuffer;

struct SimDevice {
  explicit SimDevice(SimDeviceConfig c) : config(std::move(c)), present(config.present) {}

  // The failure for a step, or kResultOk.
  ResultCode failure(SimStep step) const {
    std::lock_guard lock(mutex);
    auto it = config.failures.find(step);
    return it == config.failures.end() ? kResultOk : it->second;
  }
  bool isPresent() const {
    std::lock_guard lock(mutex);
    return present;
  }
  bool withholdsStopEvent() const {
    std::lock_guard lock(mutex);
    return config.withholdStopEvent;
  }

  mutable std::mutex mutex;
  SimDeviceConfig config;  // failures and withholdStopEvent change under mutex
  bool present;
  std::vector<SimCaptureBuffer*> buffers;  // alive, newest last
};

}  // namespace brelix::platform::sim
