#include "native/platform/machine_platform.h"

#include "native/platform/empty_platform.h"

namespace brelix::platform {

// Until the machine's capture and hot-plug backends exist, the machine offers no device.
std::shared_ptr<Platform> createMachinePlatform() { return std::make_shared<EmptyPlatform>(); }

}  // namespace brelix::platform
