#pragma once
// The plug-in's platform interface over its two channels: method calls on "brelix" and the
// sample blocks on "digital_data".

#include <cstdint>
#include <memory>

#include "app/model/brelix_platform.h"
#include "host/message_channel.h"
#include "host/method_channel.h"

namespace quorvane {

class MethodChannelBrelix : public BrelixPlatform {
 public:
  explicit MethodChannelBrelix(host::BinaryMessenger messenger);

  void getPlatformVersion(VersionCallback onVersion, FailureCallback onFailure) override;
  void getBrelixDevices(DeviceChangeCallback onChange, DevicesCallback onDevices) override;
  void startSample(const BrelixDevice& device, const SampleParameter& parameter, SampleDataCallback onData,
                   StartedCallback onStarted) override;
  void stopSample(StoppedCallback onStopped, FailureCallback onFailure) override;
  void getAllAudioInputAndUsbDevices(TextCallback onText) override;

 private:
  const host::MethodChannel methodChannel_;
  const host::MessageChannel messageChannel_;
  // Starts so far; a stop's late answer leaves the block handler of a later start in place.
  std::shared_ptr<uint64_t> starts_ = std::make_shared<uint64_t>(0);
};

}  // namespace quorvane
