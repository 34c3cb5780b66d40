#pragma once
// Device texts as UTF-8, whatever form the backend had them in.

#include <string>

#include "native/platform/native_text.h"

namespace brelix {

// UTF-16 converted, UTF-8 repaired where it is broken (see host/utf8.h).
std::string NativeTextToUtf8(const platform::NativeText& text);

}  // namespace brelix
