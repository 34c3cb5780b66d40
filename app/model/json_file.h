#pragma once
// One stored JSON file. A file that exists but cannot be used (not JSON, or refused by the record
// reader through markUnreadable) is renamed aside before the first write replaces it, so nothing
// the user had is silently lost.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/model/atomic_file.h"
#include "app/model/json.h"

namespace quorvane {

class JsonFile {
 public:
  enum class ReadStatus { missing, ok, unreadable };
  struct ReadResult {
    ReadStatus status = ReadStatus::missing;
    Json value;
    std::string error;
  };
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit JsonFile(std::string path, Clock clock = nullptr);

  const std::string& path() const { return path_; }
  ReadResult read();
  // The reader of the content refused what read() gave (for example a wrong kind of value).
  void markUnreadable();
  // Writes the whole value atomically, after keeping an unreadable file aside.
  FileWriteResult write(const Json& value, int indent = 2);
  // The name the unreadable file was kept under by the last write, if any.
  const std::optional<std::string>& keptAside() const { return keptAside_; }

 private:
  struct Fingerprint {
    std::size_t size = 0;
    std::size_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  static Fingerprint fingerprintOf(const std::string& content);

  std::string path_;
  Clock clock_;
  std::optional<Fingerprint> lastRead_;
  std::optional<Fingerprint> unreadable_;
  std::optional<std::string> keptAside_;
};

}  // namespace quorvane
