#pragma once
// An advisory lock held on a record file while a recorder writes it, so that a record list
// loading meanwhile (in this process or another) does not take the file for one a crash left
// behind. The system drops the lock when its holder dies, however abruptly.

#include <string>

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

  // Takes the lock on the regular file at path without waiting: busy when another holder has
  // it, failed (with error() set) when the path cannot be opened or is no regular file.
  Outcome lock(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace quorvane
