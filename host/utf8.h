#pragma once
// UTF-8 for everything that crosses into the system from outside: validation, repair, splitting
// into characters and conversion from UTF-16. Both the program and the plug-in link this one
// module, so a broken text reads the same on either side.
//
// Repair follows the Unicode practice of replacing each maximal subpart: the longest start of a
// well-formed sequence (or a single byte that starts none) becomes one U+FFFD. So the cut-short
// "E2 82" becomes one U+FFFD, while "C0 AF" (C0 starts nothing) becomes two.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with each maximal subpart of an ill-formed sequence replaced by U+FFFD; well-formed
// text comes back unchanged.
std::string repairUtf8(std::string_view text);

// The text's characters in order, each as its bytes; an ill-formed part counts as one character
// per maximal subpart (its bytes as they stand).
std::vector<std::string_view> utf8Characters(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value; a surrogate or a value above U+10FFFF
// appends U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// UTF-16 up to its first zero unit (or its end) as UTF-8. A surrogate pair becomes one 4-byte
// sequence; a surrogate without its partner becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace host
