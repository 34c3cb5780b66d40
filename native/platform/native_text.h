#pragma once
// A device text as the backend has it: UTF-16 units from a Windows-style interface, or bytes a
// Linux interface calls UTF-8 (which the device code still checks, as drivers write what they like).

#include <string>
#include <variant>

namespace brelix::platform {

struct NativeText {
  std::variant<std::string, std::u16string> value;

  NativeText() = default;
  static NativeText utf8(std::string text) { return NativeText{std::move(text)}; }
  static NativeText utf16(std::u16string text) { return NativeText{std::move(text)}; }

 private:
  explicit NativeText(std::string text) : value(std::move(text)) {}
  explicit NativeText(std::u16string text) : value(std::move(text)) {}
};

}  // namespace brelix::platform
