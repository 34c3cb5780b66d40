#pragma once
// The program's side of the plug-in's channels as an interface with one process-wide instance,
// so a caller never holds a channel of its own. Only implementations made with this class's
// token are accepted as the instance.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/brelix_device.h"
#include "app/model/channel_error.h"
#include "app/model/sample_parameter.h"
#include "host/binary_messenger.h"

namespace quorvane {

// A USB device arrived (+1) or went away (-1); the text is its device interface path.
using DeviceChangeCallback = std::function<void(const std::string& devicePath, int change)>;
// One block of interleaved samples.
using SampleDataCallback =
    std::function<void(const std::vector<int32_t>& samples, int64_t channelCount, int64_t samplesPerChannel)>;

using VersionCallback = std::function<void(std::optional<std::string> version)>;
using DevicesCallback = std::function<void(std::vector<BrelixDevice> devices)>;
using StartedCallback = std::function<void(bool started)>;
using StoppedCallback = std::function<void()>;
using TextCallback = std::function<void(std::string text)>;
using FailureCallback = std::function<void(const ChannelError& error)>;

// Every operation answers later on the UI thread through its callback (any callback may be
// empty). When nothing can be sent at all the answer may come before the call returns.
class BrelixPlatform {
 public:
  virtual ~BrelixPlatform() = default;
  BrelixPlatform(const BrelixPlatform&) = delete;
  BrelixPlatform& operator=(const BrelixPlatform&) = delete;

  // The instance, made on first use as a MethodChannelBrelix on the default messenger.
  static std::shared_ptr<BrelixPlatform> instance();
  // Replaces the instance; throws std::invalid_argument for an object not made with the token.
  static void setInstance(std::shared_ptr<BrelixPlatform> platform);
  // The messenger of the program's plug-in host. Drops the current instance, so the next use
  // makes one on this messenger.
  static void setDefaultMessenger(host::BinaryMessenger messenger);

  virtual void getPlatformVersion(VersionCallback onVersion, FailureCallback onFailure) = 0;
  // Never fails: a failure shortens or empties the list. The change callback stays installed for
  // the plug-in's later plug and removal calls, until the next listing replaces it.
  virtual void getBrelixDevices(DeviceChangeCallback onChange, DevicesCallback onDevices) = 0;
  // False when the plug-in did not start. The first two blocks after each start are dropped.
  virtual void startSample(const BrelixDevice& device, const SampleParameter& parameter, SampleDataCallback onData,
                           StartedCallback onStarted) = 0;
  virtual void stopSample(StoppedCallback onStopped, FailureCallback onFailure) = 0;
  // The reply, "Error Occured" for a null reply, or the text of the failure.
  virtual void getAllAudioInputAndUsbDevices(TextCallback onText) = 0;

 protected:
  explicit BrelixPlatform(const void* token) : token_(token) {}

 private:
  friend class MethodChannelBrelix;
  static const char _token;

  const void* token_;
};

}  // namespace quorvane
