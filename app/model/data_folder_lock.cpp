#include "app/model/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {
namespace {

// The process id at the start of the lock file, 0 when there is none.
int64_t holderOf(int fd) {
  char text[32];
  ssize_t n = 0;
  do {
    n = ::pread(fd, text, sizeof text, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  int64_t pid = 0;
  auto [end, error] = std::from_chars(text, text + n, pid);
  return error == std::errc() && pid > 0 ? pid : 0;
}

// The locks of this process that hold their folder.
std::vector<const DataFolderLock*>& heldLocks() {
  static std::vector<const DataFolderLock*> locks;
  return locks;
}

}  // namespace

DataFolderLock::~DataFolderLock() { release(); }

void DataFolderLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the descriptor drops its lock
    std::erase(heldLocks(), this);
  }
  fd_ = -1;
}

bool DataFolderLock::heldHere(const std::string& folder) {
  struct stat named {};
  if (::stat((folder + "/" + kFileName).c_str(), &named) != 0) return false;
  for (const DataFolderLock* lock : heldLocks()) {
    struct stat held {};
    if (::fstat(lock->fd_, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) return true;
  }
  return false;
}

namespace {

// Why what is at the lock file's name is no lock file; empty for a regular file.
UserText notALockFile(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) return {"it is a symbolic link", "它是一个符号链接"};
  if (S_ISDIR(st.st_mode)) return {"it is a folder", "它是一个文件夹"};
  return {"it is not a regular file", "它不是普通文件"};
}

}  // namespace

DataFolderLock::Outcome DataFolderLock::lock(const std::string& folder) {
  release();
  error_.clear();
  reason_ = {};
  holder_ = 0;
  path_ = folder + "/" + kFileName;
  auto refuse = [this](UserText why) {
    error_ = path_ + ": " + why.en;
    reason_ = std::move(why);
    return Outcome::refused;
  };
  // What is no lock file is not even opened (opening a device can act on it), never through a
  // link, and never blocking on a pipe put in its place meanwhile.
  struct stat before {};
  if (::lstat(path_.c_str(), &before) == 0) {
    if (UserText why = notALockFile(before); !why.empty()) return refuse(std::move(why));
  }
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int error = errno;
    struct stat seen {};
    if (::lstat(path_.c_str(), &seen) == 0) {
      if (UserText why = notALockFile(seen); !why.empty()) return refuse(std::move(why));
    }
    error_ = "Cannot open " + path_ + ": " + errnoText(error);
    reason_ = systemErrorText(error);
    return Outcome::failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    error_ = "Cannot open " + path_ + ": " + errnoText(error);
    reason_ = systemErrorText(error);
    ::close(fd);
    return Outcome::failed;
  }
  if (UserText why = notALockFile(st); !why.empty()) {
    ::close(fd);
    return refuse(std::move(why));
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    const bool busy = error == EWOULDBLOCK;
    if (busy) {
      holder_ = holderOf(fd);
    } else {
      error_ = "Cannot lock " + path_ + ": " + errnoText(error);
      reason_ = systemErrorText(error);
    }
    ::close(fd);
    return busy ? Outcome::busy : Outcome::failed;
  }
  // Only to name the holder to a second start; the lock holds without it (a full disk).
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) pwriteAll(fd, pid, 0);
  fd_ = fd;
  heldLocks().push_back(this);
  return Outcome::locked;
}

}  // namespace quorvane
