/*
 * Takes an exclusive flock on a regular file and keeps the descriptor it was taken through,
 * because closing that descriptor ends the lock. lock() first gives up what was held, then opens,
 * checks and locks, and sets fd_ only when all of it succeeded, so after any other outcome nothing
 * is held.
 */
#include "app/engine/record/record_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/model/system_error_text.h"

namespace quorvane {

// The source is left with -1, so its destructor cannot close the descriptor that now belongs here.
RecordFileLock::RecordFileLock(RecordFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), reason_(std::move(other.reason_)) {}

RecordFileLock& RecordFileLock::operator=(RecordFileLock&& other) noexcept {
  // Without this test a self-move would release the very lock it should keep.
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    reason_ = std::move(other.reason_);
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
  reason_ = {};
  // Non-blocking, so a pipe in place of the file cannot stall the open; a link is refused, so
  // nothing outside the folder is ever taken for a record.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    reason_ = errno == ELOOP ? UserText{"a symbolic link, not a record file", "是符号链接，不是记录文件"}
                             : fillText({"cannot be opened: %1", "无法打开：%1"}, {systemErrorText(errno)});
    return Outcome::failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason_ = {"not a regular file", "不是普通文件"};
    ::close(fd);
    return Outcome::failed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Decided before close(), which may change errno. A busy outcome leaves reason_ empty.
    const bool busy = errno == EWOULDBLOCK;
    if (!busy) reason_ = fillText({"cannot be locked: %1", "无法锁定：%1"}, {systemErrorText(errno)});
    ::close(fd);
    return busy ? Outcome::busy : Outcome::failed;
  }
  fd_ = fd;
  return Outcome::locked;
}

bool RecordFileLock::stillNamedBy(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  // The open descriptor keeps the inode from being reused, so equal numbers mean the same file.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace quorvane
