/*
 * Turns a backend text into UTF-8, testing for UTF-16 first and otherwise repairing the
 * std::string.
 */
#include "native/device/device_text.h"

#include "host/utf8.h"

namespace brelix {

std::string NativeTextToUtf8(const platform::NativeText& text) {
  if (const auto* u16 = std::get_if<std::u16string>(&text.value)) return host::utf16ToUtf8(*u16);
  return host::repairUtf8(std::get<std::string>(text.value));
}

}  // namespace brelix
