#pragma once
// The machine's ALSA capture devices: the default capture PCM first (no identifier, empty module
// text, as a system's default device is listed), then every capture device of every card, with
// module texts "hw:CARD=<id>,DEV=<n>".

#include <string>
#include <vector>

#include "native/platform/capture_system.h"

namespace brelix::platform::alsa {

// The module text of the default device, and the PCM it opens.
inline constexpr const char* kDefaultPcmName = "default";

struct AlsaCaptureDevice {
  DeviceGuid identifier;
  std::string module;       // "hw:CARD=<id>,DEV=<n>"
  std::string openName;     // the PCM opened for capture (with sample-format conversion)
  std::string description;  // the PCM name, and the USB product string in parentheses
};

class AlsaCaptureSystem : public CaptureSystem {
 public:
  ResultCode enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>& visit) override;
  ResultCode createCaptureEndpoint(const DeviceGuid* identifier, std::unique_ptr<CaptureEndpoint>& out) override;

  // The capture devices of the sound cards, in card and device order.
  static ResultCode listCardDevices(std::vector<AlsaCaptureDevice>& out);
};

}  // namespace brelix::platform::alsa
