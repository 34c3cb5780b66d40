#include "tests/support/failing_folder_sync.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// What fsync answers meanwhile: the errno (0: the system's own sync), the folder (inode 0: any).
std::atomic<int> failWith{0};
std::atomic<dev_t> failDevice{0};
std::atomic<ino_t> failInode{0};
std::atomic<int> refusedSyncs{0};

bool refuses(int fd) {
  if (failWith.load() == 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return failInode.load() == 0 || (st.st_dev == failDevice.load() && st.st_ino == failInode.load());
}

}  // namespace

// Stands in for the C library's fsync in the whole test binary.
extern "C" int fsync(int fd) {
  if (refuses(fd)) {
    ++refusedSyncs;
    errno = failWith.load();
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quorvane::testing {

FailingFolderSyncs::FailingFolderSyncs(int error, const std::string& folder) {
  struct stat st {};
  if (!folder.empty() && ::stat(folder.c_str(), &st) == 0) {
    failDevice = st.st_dev;
    failInode = st.st_ino;
  } else {
    failInode = 0;
  }
  refusedSyncs = 0;
  failWith = error;
}

FailingFolderSyncs::~FailingFolderSyncs() { failWith = 0; }

int FailingFolderSyncs::refused() const { return refusedSyncs.load(); }

}  // namespace quorvane::testing
