/*
 * Produces well-formed UTF-8 from UTF-16 or from bytes that may be broken. Both paths work left to
 * right and share appendCodePoint, which also writes the replacement character wherever the input
 * makes no sense. Bad input therefore never fails a call; it only shows up as U+FFFD in the
 * result.
 */
#include "native/device/utf_text.h"

namespace brelix {
namespace {

// Expects a code point up to 0x10FFFF that is no surrogate; nothing is checked here. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (uint32_t{text[i + 1]} - 0xDC00));
        ++i;
      } else {
        appendCodePoint(out, kReplacement);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendCodePoint(out, kReplacement);
    } else {
      appendCodePoint(out, u);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    // Stray continuation bytes, C0, C1 and F5 upwards match no branch, so len stays 0 and the byte
    // is replaced alone.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    // The longest well-formed start is dropped as one unit; a lone bad byte as itself.
    size_t k = 1;
    bool ok = len > 0;
    for (; ok && k < len; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      // Reject overlong forms, surrogates and values above U+10FFFF as soon as the second byte shows them.
      if (k == 1) {
        // The lowest code point these two bytes can begin. ED A0 gives 0x360 << 6 = 0xD800, a
        // surrogate, and is refused before a third byte is read.
        uint32_t top = cp << (6 * (len - 2));
        if (top < min || (top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      appendCodePoint(out, kReplacement);
      // k counts the bytes accepted so far, so E2 82 41 yields one U+FFFD, skips two bytes and
      // keeps the 41 as a letter.
      i += k == 0 ? 1 : k;
    }
  }
  return out;
}

std::string NativeTextToUtf8(const platform::NativeText& text) {
  if (const auto* u16 = std::get_if<std::u16string>(&text.value)) return Utf16ToUtf8(*u16);
  return RepairUtf8(std::get<std::string>(text.value));
}

}  // namespace brelix
