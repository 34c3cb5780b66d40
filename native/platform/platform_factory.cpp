/*
 * Turns the choice text into a backend. Whatever cannot be served prints its reason and ends as an
 * EmptyPlatform holding kResultFailed, so callers need no null check.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "native/platform/empty_platform.h"
#include "native/platform/machine_platform.h"
#include "native/platform/platform.h"
#include "native/platform/sim/sim_platform.h"

namespace brelix::platform {

std::shared_ptr<Platform> createPlatform(std::string_view choice) {
  constexpr std::string_view kSimPrefix = "sim:";
  if (choice.empty() || choice == "real") return createMachinePlatform();
  if (choice.substr(0, kSimPrefix.size()) == kSimPrefix) {
    // "sim:a.json" leaves the path "a.json", and "sim:" alone leaves an empty one.
    std::string path(choice.substr(kSimPrefix.size()));
    std::string error;
    auto sim = sim::SimPlatform::fromFile(path, &error);
    if (sim) return sim;
    std::fprintf(stderr, "%s: %s\n", kDevicesVariable, error.c_str());
    return std::make_shared<EmptyPlatform>(kResultFailed);
  }
  // A string_view need not end in a zero byte, so its length is passed too.
  std::fprintf(stderr, "%s: unknown device backend \"%.*s\" (use \"real\" or \"sim:<file.json>\")\n", kDevicesVariable,
               static_cast<int>(choice.size()), choice.data());
  return std::make_shared<EmptyPlatform>(kResultFailed);
}

std::shared_ptr<Platform> createPlatformFromEnvironment() {
  const char* value = std::getenv(kDevicesVariable);
  // A string_view must not be built from a null pointer, so an unset variable becomes the empty
  // choice.
  return createPlatform(value ? std::string_view(value) : std::string_view());
}

}  // namespace brelix::platform
