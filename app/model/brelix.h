#pragma once
// What the program's device code calls: each operation goes to the process-wide platform
// instance, so any number of these may exist.

#include "app/model/brelix_platform.h"

namespace quorvane {

class Brelix {
 public:
  void getPlatformVersion(VersionCallback onVersion, FailureCallback onFailure = nullptr) const;
  void getBrelixDevices(DeviceChangeCallback onChange, DevicesCallback onDevices) const;
  void startSample(const BrelixDevice& device, const SampleParameter& parameter, SampleDataCallback onData,
                   StartedCallback onStarted) const;
  void stopSample(StoppedCallback onStopped = nullptr, FailureCallback onFailure = nullptr) const;
  void getAllAudioInputAndUsbDevices(TextCallback onText) const;
};

}  // namespace quorvane
