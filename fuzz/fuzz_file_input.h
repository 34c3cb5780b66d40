#pragma once
// Helpers of the fuzz targets that hand their input to a loader as a file: a folder of the run's
// own (removed at exit, and the program's data folder when asked) and the input written into a
// file there.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

// Made once per run. As the data folder, the settings' file paths all lie inside it.
inline const std::filesystem::path& ownFolder(bool asDataFolder) {
  static const std::filesystem::path folder = [asDataFolder] {
    static std::string name = (std::filesystem::temp_directory_path() / "quorvane-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    if (asDataFolder) ::setenv("QUORVANE_DATA_DIR", name.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(name, ec);
    });
    return std::filesystem::path(name);
  }();
  return folder;
}

// Overwritten in place and cut to length: a truncation to zero would make the file system flush
// the file on every input.
inline bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = (size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) &&
                       ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return written;
}

}  // namespace fuzzing
