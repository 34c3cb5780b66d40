/*
 * Wraps raw POSIX calls so that interrupted writes and syncs are repeated and failures reach the
 * caller as errno or a returned code.
 */
#include "app/model/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvane {

std::string errnoText(int error) { return std::generic_category().message(error); }

bool pwriteAll(int fd, std::string_view bytes, int64_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero count sets no errno of its own, so one is supplied.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    // After 4 of 10 bytes at offset 100, the next round writes 6 at 104.
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

int syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Kept before close(), which may change errno.
    error = errno == EINVAL || errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
    break;
  }
  ::close(fd);
  return error;
}

}  // namespace quorvane
