#pragma once
// Conversions of device texts to UTF-8.

#include <string>
#include <string_view>

#include "native/platform/native_text.h"

namespace brelix {

// UTF-16 up to its first zero unit (or its end). Surrogate pairs become one 4-byte sequence; a
// surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::string Utf16ToUtf8(const char16_t* text);

// The text with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD.
std::string RepairUtf8(std::string_view text);

// A backend's text as UTF-8: UTF-16 converted, UTF-8 repaired where it is broken.
std::string NativeTextToUtf8(const platform::NativeText& text);

}  // namespace brelix
