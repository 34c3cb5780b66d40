#pragma once
// A real full disk for a test: its body runs in a child process with a mount namespace of its
// own and a small tmpfs mounted over a folder, which the body may fill to its last block.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/mount_namespace.h"

namespace quorvane::testing {

// The checks of a body that runs in a child process, where GoogleTest's assertions do not reach
// the parent: each one that fails is printed and counted.
class ChildChecks {
 public:
  // Answers `held`, so that a body can stop at a check the rest depends on.
  bool operator()(bool held, const std::string& what) {
    if (!held) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++failures_;
    }
    return held;
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

// onSmallDisk's answer when no mount namespace or tmpfs can be made here (the test should skip).
inline constexpr int kNoSmallDisk = 77;

// Runs `body` in a child process over a tmpfs of `size` ("64k", "1m": as mount takes it) mounted
// on `folder`. Answers 0 when every check held and 1 when one did not (a count could wrap in an
// exit code), kNoSmallDisk when there is no tmpfs, 128 + the signal that ended the child.
inline int onSmallDisk(const std::string& folder, const std::string& size,
                       const std::function<void(ChildChecks&)>& body) {
  return inMountNamespace([&]() -> int {
    const std::string options = "size=" + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return kNoSmallDisk;
    ChildChecks check;
    body(check);
    return check.failures() == 0 ? 0 : 1;
  });
}

// Takes the rest of the file system with a file at `path`, to its last byte: whole blocks first,
// then ever smaller pieces. False when the file could not be made or a write failed for any
// reason but a full disk.
inline bool fillToLastBlock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  size_t piece = block.size();
  bool full = false;
  while (!full) {
    const ssize_t written = ::write(fd, block.data(), piece);
    if (written > 0 || (written < 0 && errno == EINTR)) continue;
    if (written == 0 || errno != ENOSPC) break;
    if (piece == 1) {
      full = true;
    } else {
      piece /= 2;
    }
  }
  return ::close(fd) == 0 && full;
}

}  // namespace quorvane::testing
