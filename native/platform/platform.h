#pragma once
// The platform the device code runs on: one capture system and one USB system. Which backend
// serves is decided in one place, createPlatform.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "native/platform/capture_system.h"
#include "native/platform/usb_system.h"

namespace brelix::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual CaptureSystem& capture() = 0;
  virtual UsbSystem& usb() = 0;
  // Starts one of the device code's threads (capture, sample worker, USB watcher). Throws
  // std::system_error, as std::thread does, when no thread can be made.
  virtual std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }
};

// The environment variable that chooses the backend: "sim:<file.json>" for simulated devices,
// "real" (or unset) for the machine's own devices.
inline constexpr const char* kDevicesVariable = "QUORVANE_DEVICES";

// The backend for a choice text (the variable's value; empty means the machine's own devices).
// Never null: a choice that cannot be served gives a platform whose enumerations fail, and the
// reason is printed to the error output.
std::shared_ptr<Platform> createPlatform(std::string_view choice);
// createPlatform with the value of QUORVANE_DEVICES, read now.
std::shared_ptr<Platform> createPlatformFromEnvironment();

}  // namespace brelix::platform
