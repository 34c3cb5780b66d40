#pragma once
// An exFAT file system (a USB stick's: no hard links) over an image file on a loop device,
// mounted in user space while the object lives; nothing when the tools, the loop device or the
// mount are missing here.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace quorvane::testing {

class ExfatMount {
 public:
  explicit ExfatMount(const std::filesystem::path& at) : at_(at) {
    const std::string image = at.string() + ".img";
    std::filesystem::create_directories(at);
    const std::string quiet = " 2>/dev/null";
    if (std::system(("truncate -s 16M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null" + quiet).c_str()) !=
        0) {
      return;
    }
    if (FILE* loop = ::popen(("losetup -f --show '" + image + "'" + quiet).c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, loop)) device_ = std::string(line, std::strcspn(line, "\n"));
      ::pclose(loop);
    }
    mounted_ =
        !device_.empty() &&
        std::system(("mount.exfat-fuse '" + device_ + "' '" + at.string() + "' >/dev/null" + quiet).c_str()) == 0;
  }
  ~ExfatMount() {
    if (mounted_) std::system(("fusermount -u '" + at_.string() + "'").c_str());
    if (!device_.empty()) std::system(("losetup -d '" + device_ + "'").c_str());
  }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  std::string device_;
  bool mounted_ = false;
};

}  // namespace quorvane::testing
