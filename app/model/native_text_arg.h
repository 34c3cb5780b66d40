#pragma once
// A NUL-terminated UTF-8 copy of a text, alive for one native call only.

#include <string>
#include <string_view>

#include "host/utf8.h"

namespace quorvane {

class NativeTextArg {
 public:
  explicit NativeTextArg(std::string_view text) : text_(host::repairUtf8(text)) {}
  const char* get() const { return text_.c_str(); }

 private:
  std::string text_;
};

// Reads a text the native side owns; nothing for a null pointer.
inline std::string nativeText(const char* text) { return text ? host::repairUtf8(text) : std::string(); }

}  // namespace quorvane
