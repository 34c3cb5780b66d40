#pragma once
// Small POSIX helpers the file writers share: the text of an errno value, a positioned write
// that does not stop short and the sync of a folder's names.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// "No space left on device" for ENOSPC: the system's own text, never the process locale's.
std::string errnoText(int error);

// Writes all bytes at the offset, again after EINTR; false with errno set on failure (ENOSPC for a
// write that makes no progress).
bool pwriteAll(int fd, std::string_view bytes, int64_t offset);

// Waits until the names in the folder (a rename, a link, a removal) are on the disk. Answers 0
// when they are, and when the folder cannot be synced there (a file system that syncs no folder
// answers EINVAL, ENOTSUP or ENOSYS; a folder we may not read cannot be opened): nothing more can
// be done for its names. Otherwise the errno (EIO, ENOSPC, EDQUOT, or a read-only file system
// after an error): the disk may not keep the names, and what needed them fails.
[[nodiscard]] int syncFolder(const std::string& folder);

}  // namespace quorvane
