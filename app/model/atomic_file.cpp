#include "app/model/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/model/chunked_file_reader.h"
#include "app/model/file_being_created.h"
#include "app/model/number_text.h"
#include "app/model/posix_io.h"
#include "app/model/store_file_names.h"
#include "app/model/system_error_text.h"

namespace quorvane {
namespace {

FileWriteResult failure(const std::string& what, const std::string& path, int error) {
  return FileWriteResult::failure("Cannot " + what + " " + path + ": " + errnoText(error), systemErrorText(error));
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string utcStamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return formatInt(tm.tm_year + 1900, 4) + formatInt(tm.tm_mon + 1, 2) + formatInt(tm.tm_mday, 2) + "-" +
         formatInt(tm.tm_hour, 2) + formatInt(tm.tm_min, 2) + formatInt(tm.tm_sec, 2);
}

// The file a path names at the end of its symbolic links (the path itself when it is no link, or
// names nothing yet), so a replacement lands on the file the user linked, keeping the link.
std::optional<std::filesystem::path> linkTarget(const std::string& path, int& error) {
  namespace fs = std::filesystem;
  fs::path p(path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) {
      error = ec.value();
      return std::nullopt;
    }
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  error = ELOOP;
  return std::nullopt;
}

}  // namespace

UserText notRegularFileReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  struct stat own {};
  const bool linked = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  if (S_ISDIR(st.st_mode))
    return linked ? UserText{"it links to a folder", "它链接到一个文件夹"}
                  : UserText{"it is a folder", "它是一个文件夹"};
  if (!linked) return {"it is not a regular file", "它不是普通文件"};
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return {"it links to a device", "它链接到一个设备"};
  return {"it links to something that is not a regular file", "它链接到的不是普通文件"};
}

std::string atomicTemporaryName(std::string_view fileName, long processId, unsigned n) {
  return "." + std::string(fileName) + ".tmp-" + std::to_string(processId) + "-" + std::to_string(n);
}

namespace {

// The file name inside a temporary's name, when the name has that form.
std::optional<std::string_view> atomicTemporaryTarget(std::string_view name) {
  auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  constexpr std::string_view kMark = ".tmp-";
  const size_t mark = name.rfind(kMark);
  if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view numbers = name.substr(mark + kMark.size());
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || !digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1)))
    return std::nullopt;
  return name.substr(1, mark - 1);
}

}  // namespace

bool isAtomicTemporaryName(std::string_view name) {
  const auto fileName = atomicTemporaryTarget(name);
  return fileName && std::find(kStoreFileNames.begin(), kStoreFileNames.end(), *fileName) != kStoreFileNames.end();
}

bool isAtomicTemporaryNameOf(std::string_view name, std::string_view fileName) {
  const auto named = atomicTemporaryTarget(name);
  return named && *named == fileName;
}

std::optional<std::string> atomicWriteTarget(const std::string& path) {
  int error = 0;
  auto target = linkTarget(path, error);
  if (!target) return std::nullopt;
  return target->string();
}

UserText toldCause(const std::string& error, const UserText& reason) {
  if (!reason.empty()) return reason;
  const size_t colon = error.rfind(": ");
  if (colon != std::string::npos) {
    const std::string_view tail = std::string_view(error).substr(colon + 2);
    UserText system = systemErrorTextOf(tail);
    if (system.zh != tail) return system;
  }
  return {error, "意外错误"};
}

UserText FileWriteResult::told() const { return toldCause(error, reason); }

namespace {

// Gathers the pieces into writes of 256 KiB; the first failure is kept and ends the writing.
class DescriptorSink : public FileSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) { buffer_.reserve(kPiece); }
  bool write(std::string_view bytes) override {
    if (error_ != 0) return false;
    if (buffer_.size() + bytes.size() > kPiece) {
      if (!flush()) return false;
      if (bytes.size() >= kPiece) return put(bytes);
    }
    buffer_.append(bytes);
    return true;
  }
  bool flush() {
    if (error_ != 0) return false;
    const bool ok = put(buffer_);
    buffer_.clear();
    return ok;
  }
  int error() const { return error_; }

 private:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  bool put(std::string_view bytes) {
    if (writeAll(fd_, bytes)) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

// Creates the temporary of a write in folder, locked. It is named as being created first, so a
// cleanup of leftovers in this process leaves it in the moment before its lock. A name that a dead
// program with this process's id left is passed over. -1 with errno set when none can be created.
int createLockedTemporary(const std::filesystem::path& folder, const std::string& fileName, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  for (int tries = 0;; ++tries) {
    const std::string name = atomicTemporaryName(fileName, ::getpid(), counter++);
    temp = (folder / name).string();
    FileBeingCreated creating(name);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST && tries < 1000) continue;
      return -1;
    }
    // Waits for a cleanup that is looking at it, which then leaves it; a file system that takes no
    // lock gives a cleanup none either, and it is left alone.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return fd;
  }
}

}  // namespace

FileWriteResult writeFileAtomically(const std::string& path, const FileProducer& produce) {
  namespace fs = std::filesystem;
  int linkError = 0;
  auto resolved = linkTarget(path, linkError);
  if (!resolved) return failure("write", path, linkError);
  fs::path target = *resolved;
  // Only a regular file is ever replaced: a device, pipe or folder the path names (or links to)
  // stays as it is, wherever it lies.
  if (UserText notRegular = notRegularFileReason(path); !notRegular.empty()) {
    return FileWriteResult::failure("Cannot write " + path + ": " + notRegular.en, notRegular);
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // A file the user made read-only is not replaced; any other keeps its permission bits and,
  // where we may, its owner.
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (exists && ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                 (::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)))) {
    return FileWriteResult::failure("Cannot write " + path + ": the file is read-only",
                                    {"the file is read-only", "该文件是只读的"});
  }
  std::string temp;
  // Locked from its creation until it has its name, so no cleanup of leftovers takes it.
  const int fd = createLockedTemporary(folder, target.filename().string(), temp);
  if (fd < 0) return failure("write", path, errno);
  auto discard = [&fd, &temp] {
    ::unlink(temp.c_str());
    ::close(fd);
  };
  if (exists) {
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
    (void)::fchmod(fd, existing.st_mode & 07777);
  }
  FileWriteResult produced;
  try {
    DescriptorSink sink(fd);
    produced = produce(sink);
    if (produced && !sink.flush()) produced = failure("write", path, sink.error());
    if (!produced && sink.error() != 0) produced = failure("write", path, sink.error());
  } catch (...) {
    // What the producer throws leaves no half-written temporary, nor its descriptor.
    discard();
    throw;
  }
  if (produced && ::fsync(fd) != 0) produced = failure("write", path, errno);
  if (!produced) {
    discard();
    return produced;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    discard();
    return failure("replace", path, error);
  }
  // Closed only now, so the lock holds until the temporary has its name; the bytes were synced, so
  // nothing is left for the close to report.
  ::close(fd);
  // The rename itself reaches the disk with the folder's own sync.
  if (const int error = syncFolder(folder.string()); error != 0) return failure("store the name of", path, error);
  return {};
}

FileWriteResult writeFileAtomically(const std::string& path, std::string_view bytes) {
  return writeFileAtomically(path, [bytes](FileSink& sink) {
    sink.write(bytes);
    return FileWriteResult{};
  });
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

namespace {

// An open descriptor for reading the regular file at path, or -1 with `missing` or `error` set.
int openForReading(const std::string& path, bool& missing, UserText& error) {
  // What is no regular file is not even opened: opening a device can act on it.
  error = notRegularFileReason(path);
  if (!error.empty()) return -1;
  // Non-blocking, so a pipe put in place of the file meanwhile cannot stall the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    missing = errno == ENOENT;
    if (!missing) error = systemErrorText(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = systemErrorText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? UserText{"it is a folder", "它是一个文件夹"}
                                : UserText{"it is not a regular file", "它不是普通文件"};
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

namespace {
constexpr std::size_t kReadPiece = 65536;
}  // namespace

ChunkedFileReader::ChunkedFileReader(const std::string& path, std::size_t maxBytes) : maxBytes_(maxBytes) {
  fd_ = openForReading(path, missing_, reason_);
  error_ = reason_.en;
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    sizeAtOpen_ = static_cast<std::uint64_t>(st.st_size);
    if (sizeAtOpen_ > maxBytes_) {
      refuse(sizeAtOpen_);
      return;
    }
  }
  buffer_ = std::make_unique<char[]>(kReadPiece);
}

ChunkedFileReader::~ChunkedFileReader() { close(); }

void ChunkedFileReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ChunkedFileReader::refuse(std::uint64_t size) {
  tooLarge_ = true;
  size_ = size;
  reason_ = fillText(
      {"it holds %1 bytes, more than the %2 such a file may hold", "它有 %1 字节，超过了此类文件最多的 %2 字节"},
      {size, maxBytes_});
  error_ = reason_.en;
  close();
}

std::string_view ChunkedFileReader::next() {
  while (fd_ >= 0) {
    // One byte past the limit tells a file that grew after its size was taken.
    const std::uint64_t room = maxBytes_ - read_;
    const std::size_t want = room < kReadPiece ? static_cast<std::size_t>(room) + 1 : kReadPiece;
    ssize_t n = ::read(fd_, buffer_.get(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason_ = systemErrorText(errno);
      error_ = reason_.en;
      close();
      break;
    }
    if (n == 0) {
      close();
      break;
    }
    read_ += static_cast<std::uint64_t>(n);
    if (read_ > maxBytes_) {
      struct stat now {};
      std::uint64_t size = read_;
      if (::fstat(fd_, &now) == 0) size = std::max(size, static_cast<std::uint64_t>(now.st_size));
      refuse(size);
      break;
    }
    return {buffer_.get(), static_cast<std::size_t>(n)};
  }
  return {};
}

FileRead readFile(const std::string& path, std::size_t maxBytes) {
  FileRead result;
  ChunkedFileReader reader(path, maxBytes);
  std::string content;
  // Sized once from the open, so a large file is not copied as the text grows.
  if (!reader.failed())
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reader.sizeAtOpen(), maxBytes)));
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) content.append(piece);
  result.missing = reader.missing();
  result.error = reader.error();
  result.reason = reader.reason();
  result.tooLarge = reader.tooLarge();
  result.size = reader.sizeSeen();
  if (!reader.failed()) result.content = std::move(content);
  return result;
}

int openRegularFileForReading(const std::string& path, UserText& error) {
  bool missing = false;
  int fd = openForReading(path, missing, error);
  if (fd < 0) {
    if (missing) error = systemErrorText(ENOENT);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = systemErrorText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

UserText unreadableReason(const std::string& path) {
  bool missing = false;
  UserText error;
  int fd = openForReading(path, missing, error);
  if (fd >= 0) ::close(fd);
  return error;
}

std::optional<std::string> keepFileAside(const std::string& linked, std::chrono::system_clock::time_point now) {
  // A linked file goes aside beside itself; the link stays for the replacement.
  int linkError = 0;
  auto resolved = linkTarget(linked, linkError);
  if (!resolved) return std::nullopt;
  std::string path = resolved->string();
  // Only a regular file is moved: renaming a device, pipe or folder that a link names would move
  // it wherever it lies.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string base = path + ".bad-" + utcStamp(now);
  std::string name = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(name, ec); ++n) name = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), name.c_str()) != 0) return std::nullopt;
  return name;
}

}  // namespace quorvane

namespace quorvane {

namespace {

// Errors of link() that say this file system keeps no second name for a file.
bool noSecondNames(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV || error == EMLINK ||
         error == ENOSYS;
}

// A name "<file name>.bad-..." beside path that is that very file or holds the same bytes.
std::optional<std::string> earlierCopyAside(const std::filesystem::path& path, const struct stat& file) {
  namespace fs = std::filesystem;
  const std::string prefix = path.filename().string() + ".bad-";
  std::optional<std::string> bytes;  // read once, and only when a copy of the same size is found
  std::error_code ec;
  for (fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    struct stat seen {};
    if (::lstat(it->path().c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) continue;
    if (seen.st_dev == file.st_dev && seen.st_ino == file.st_ino) return it->path().string();
    if (seen.st_size != file.st_size) continue;
    if (!bytes) {
      auto read = readFile(path.string());
      if (!read.content) return std::nullopt;
      bytes = std::move(read.content);
    }
    auto other = readFile(it->path().string());
    if (other.content && *other.content == *bytes) return it->path().string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> keepFileCopyAside(const std::string& linked, std::chrono::system_clock::time_point now,
                                             int* errorNumber) {
  namespace fs = std::filesystem;
  int error = 0;
  auto answer = [&](std::optional<std::string> name) {
    if (errorNumber) *errorNumber = name ? 0 : error;
    return name;
  };
  auto resolved = linkTarget(linked, error);
  if (!resolved) return answer(std::nullopt);
  const std::string path = resolved->string();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = EINVAL;
    return answer(std::nullopt);
  }
  if (auto earlier = earlierCopyAside(*resolved, st)) return answer(earlier);
  const std::string base = path + ".bad-" + utcStamp(now);
  fs::path folder = resolved->parent_path();
  if (folder.empty()) folder = ".";
  bool links = true;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (links) {
      if (::link(path.c_str(), name.c_str()) == 0) {
        // The second name reaches the disk before anything replaces the first.
        if (const int failed = syncFolder(folder.string()); failed != 0) {
          error = failed;
          ::unlink(name.c_str());
          return answer(std::nullopt);
        }
        return answer(name);
      }
      if (errno == EEXIST) continue;
      if (!noSecondNames(errno)) {
        error = errno;
        return answer(std::nullopt);
      }
      links = false;
    }
    std::error_code ec;
    if (fs::exists(name, ec) || ec) continue;
    auto bytes = readFile(path);
    if (!bytes.content) {
      error = bytes.missing ? ENOENT : EACCES;
      return answer(std::nullopt);
    }
    if (FileWriteResult copied = writeFileAtomically(name, *bytes.content); !copied) {
      error = EIO;
      return answer(std::nullopt);
    }
    return answer(name);
  }
}

}  // namespace quorvane
