#pragma once
// While the object lives, a folder takes no new file, no rename and no removal, even by root (the
// immutable flag, as chattr +i sets it). Where the file system or the process cannot set the
// flag, active() is false and the folder is as it was.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace quorvane::testing {

class ImmutableFolder {
 public:
  explicit ImmutableFolder(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int immutable = flags_ | FS_IMMUTABLE_FL;
    active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
  }
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;
  ~ImmutableFolder() {
    if (active_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool active() const { return active_; }

 private:
  int fd_ = -1;
  int flags_ = 0;
  bool active_ = false;
};

}  // namespace quorvane::testing
