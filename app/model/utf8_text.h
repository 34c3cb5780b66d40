#pragma once
#include <string>
#include <string_view>

namespace quorvane {

// The text with every ill-formed UTF-8 sequence (stray byte, overlong form, surrogate, beyond
// U+10FFFF, cut short) replaced by U+FFFD, so outside bytes never make a reader throw.
std::string toValidUtf8(std::string_view text);

}  // namespace quorvane
