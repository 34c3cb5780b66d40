/*
 * Moves text across the C interface both ways, as an owned zero-terminated array and as a
 * std::string.
 */
#include "native/plugin/context_records.h"

#include <cstring>

namespace brelix::records {

char* CopyText(std::string_view text) {
  // The zeroed array already holds the terminator: "dB" needs 3 bytes and gets 4.
  char* copy = NewZeroed<char>(std::max<std::size_t>(text.size() + 1, 4));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return copy;
}

std::string TextOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace brelix::records
