#include "app/engine/record/record_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quorvane {

RecordFileLock::RecordFileLock(RecordFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

RecordFileLock& RecordFileLock::operator=(RecordFileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

RecordFileLock::~RecordFileLock() { release(); }

void RecordFileLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops its lock
  fd_ = -1;
}

RecordFileLock::Outcome RecordFileLock::lock(const std::string& path) {
  release();
  error_.clear();
  // Non-blocking, so a pipe in place of the file cannot stall the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = "Cannot open " + path + ": " + std::generic_category().message(errno);
    return Outcome::failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = path + ": not a regular file";
    ::close(fd);
    return Outcome::failed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool busy = errno == EWOULDBLOCK;
    if (!busy) error_ = "Cannot lock " + path + ": " + std::generic_category().message(errno);
    ::close(fd);
    return busy ? Outcome::busy : Outcome::failed;
  }
  fd_ = fd;
  return Outcome::locked;
}

}  // namespace quorvane
