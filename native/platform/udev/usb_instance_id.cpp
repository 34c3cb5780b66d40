#include "native/platform/udev/usb_instance_id.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace brelix::platform {

namespace {
std::optional<uint16_t> parseHex16(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint16_t value = 0;
  // from_chars stops at the first character that is no hexadecimal digit, so the end check is what
  // refuses 12g4 instead of reading it as 0x12.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::string> usbInstanceId(std::string_view vendorHex, std::string_view productHex,
                                         std::string_view instance) {
  auto vendor = parseHex16(vendorHex);
  auto product = parseHex16(productHex);
  if (!vendor || !product || instance.empty()) return std::nullopt;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "USB\\VID_%04X&PID_%04X\\", *vendor, *product);
  return std::string(prefix).append(instance);
}

}  // namespace brelix::platform
