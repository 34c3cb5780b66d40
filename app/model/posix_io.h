#pragma once
// Small POSIX helpers the file writers share: the text of an errno value and a positioned write
// that does not stop short.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// "No space left on device" for ENOSPC: the system's own text, never the process locale's.
std::string errnoText(int error);

// Writes all bytes at the offset, again after EINTR; false with errno set on failure (ENOSPC for a
// write that makes no progress).
bool pwriteAll(int fd, std::string_view bytes, int64_t offset);

// Waits until the names in the folder (a rename, a link, a removal) are on the disk; false with
// errno set when the folder cannot be opened or synced.
bool syncFolder(const std::string& folder);

}  // namespace quorvane
