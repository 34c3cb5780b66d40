#pragma once
// An advisory lock held on a record file while a recorder writes it, so that a record list
// loading meanwhile (in this process or another) does not take the file for one a crash left
// behind. The system drops the lock when its holder dies, however abruptly.
//
// The lock owns the one descriptor it was taken through: a symbolic link is never followed and
// only a regular file is taken, so whoever reads or writes the locked file through fd() works on
// exactly the file that was checked, whatever its name points at meanwhile.

#include <string>

#include "app/l10n/user_text.h"

namespace quorvane {

class RecordFileLock {
 public:
  enum class Outcome { locked, busy, failed };

  RecordFileLock() = default;
  RecordFileLock(const RecordFileLock&) = delete;
  RecordFileLock& operator=(const RecordFileLock&) = delete;
  RecordFileLock(RecordFileLock&& other) noexcept;
  RecordFileLock& operator=(RecordFileLock&& other) noexcept;
  ~RecordFileLock();

  // Opens the path for reading and writing, never through a symbolic link and never blocking,
  // and takes the lock without waiting: busy when another holder has it, failed (with error()
  // set) when the path cannot be opened or is no regular file.
  Outcome lock(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }
  // The locked file's descriptor, -1 while none is held; it stays the lock's.
  int fd() const { return fd_; }
  // Whether the path still names the locked file itself (not a file put there since).
  bool stillNamedBy(const std::string& path) const;
  const std::string& error() const { return reason_.en; }
  // The same in both languages.
  const UserText& reason() const { return reason_; }

 private:
  int fd_ = -1;
  UserText reason_;
};

}  // namespace quorvane
