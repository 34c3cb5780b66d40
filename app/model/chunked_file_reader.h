#pragma once
// A file read piece by piece by the rules of readFile (app/model/atomic_file.h), for a reader
// that decodes it as it comes rather than holding it whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/l10n/user_text.h"

namespace quorvane {

class ChunkedFileReader {
 public:
  explicit ChunkedFileReader(const std::string& path, std::size_t maxBytes = SIZE_MAX);
  ~ChunkedFileReader();
  ChunkedFileReader(const ChunkedFileReader&) = delete;
  ChunkedFileReader& operator=(const ChunkedFileReader&) = delete;

  // The next piece, valid until the next call; empty at the end and after a failure.
  std::string_view next();
  // Whether it could not be opened or read: nothing at the path, an error, or larger than the limit.
  bool failed() const { return fd_ < 0 && (missing_ || !error_.empty()); }
  bool missing() const { return missing_; }
  const std::string& error() const { return error_; }
  // The same reason in both languages.
  const UserText& reason() const { return reason_; }
  bool tooLarge() const { return tooLarge_; }
  std::uint64_t sizeSeen() const { return size_; }  // when tooLarge
  // The size fstat gave at the open, for a reader that keeps the whole text.
  std::uint64_t sizeAtOpen() const { return sizeAtOpen_; }

 private:
  void refuse(std::uint64_t size);
  void close();

  int fd_ = -1;
  std::size_t maxBytes_;
  bool missing_ = false;
  bool tooLarge_ = false;
  std::string error_;
  UserText reason_;
  std::uint64_t size_ = 0;
  std::uint64_t sizeAtOpen_ = 0;
  std::uint64_t read_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace quorvane
