#pragma once
// The machine's own capture and USB devices.

#include <memory>

#include "native/platform/platform.h"

namespace brelix::platform {

std::shared_ptr<Platform> createMachinePlatform();

}  // namespace brelix::platform
