// Any sysfs texts (vendor, product and instance, one per line) give either no identifier or one
// of the form USB\VID_xxxx&PID_yyyy\<instance> whose digits read back to the texts' values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/platform/udev/usb_instance_id.h"

namespace {
std::string_view nextLine(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view vendor = nextLine(rest);
  std::string_view product = nextLine(rest);
  std::string_view instance = rest;
  auto id = brelix::platform::usbInstanceId(vendor, product, instance);
  if (!id) return 0;
  const std::string& s = *id;
  if (s.size() != 22 + instance.size() || s.compare(0, 8, "USB\\VID_") != 0 || s.compare(12, 5, "&PID_") != 0 ||
      s[21] != '\\' || s.compare(22, std::string::npos, instance) != 0) {
    std::abort();
  }
  if (std::strtoul(s.substr(8, 4).c_str(), nullptr, 16) != std::strtoul(std::string(vendor).c_str(), nullptr, 16) ||
      std::strtoul(s.substr(17, 4).c_str(), nullptr, 16) != std::strtoul(std::string(product).c_str(), nullptr, 16)) {
    std::abort();
  }
  for (size_t i : {8, 9, 10, 11, 17, 18, 19, 20}) {
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F'))) std::abort();
  }
  return 0;
}
