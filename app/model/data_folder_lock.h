#pragma once
// One program per data folder: two programs on one folder would each save their own record list
// over the other's, and each take the other's recording for one a crash left behind. The lock is
// an advisory lock on a file in the folder, so the system drops it when its holder dies, however
// abruptly, and the next start takes it over.

#include <cstdint>
#include <string>

#include "app/l10n/user_text.h"

namespace quorvane {

class DataFolderLock {
 public:
  // refused: the lock file's name holds no regular file (a folder, a link, a device), so no lock
  // there could keep a second program out.
  enum class Outcome { locked, busy, refused, failed };
  static constexpr const char* kFileName = "quorvane.lock";

  DataFolderLock() = default;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  ~DataFolderLock();

  // Takes the lock of the folder without waiting and writes this process's id into the lock file:
  // busy when another program holds it (holder() then tells which, when it wrote its id), refused
  // (with error() and reason() set) when the name holds something other than a regular file,
  // failed (with both set) when the lock file cannot be created or locked.
  Outcome lock(const std::string& folder);
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // Why it was refused or failed, without the path, for the user.
  const UserText& reason() const { return reason_; }
  int64_t holder() const { return holder_; }
  // Whether a lock of this process holds that folder (the same lock file, however named).
  static bool heldHere(const std::string& folder);

 private:
  int fd_ = -1;
  std::string path_;
  std::string error_;
  UserText reason_;
  int64_t holder_ = 0;
};

}  // namespace quorvane
