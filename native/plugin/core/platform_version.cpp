/*
 * Builds the platform text from uname, leaving out the release when uname fails.
 */
#include "native/plugin/core/platform_version.h"

#include <sys/utsname.h>

namespace brelix {

std::string PlatformVersionText() {
  utsname name{};
  if (uname(&name) != 0) return "Linux ";
  return std::string("Linux ") + name.release;
}

}  // namespace brelix
