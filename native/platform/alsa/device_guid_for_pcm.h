#pragma once
// A stable identifier for an ALSA capture device, derived from its module text
// ("hw:CARD=<id>,DEV=<n>"): the same device gets the same identifier in every enumeration, and
// opening by identifier finds it again.

#include <string_view>

#include "native/platform/device_guid.h"

namespace brelix::platform::alsa {

DeviceGuid deviceGuidForPcm(std::string_view module);

}  // namespace brelix::platform::alsa
