#pragma once
// Whole-file replacement that never leaves a half-written file under the real name: the bytes go
// to a temporary file in the same folder, are flushed and synced, then renamed over the target.
// A path that is a symbolic link is written through: the file at the end of the link is
// replaced and the link stays. Only a regular file is replaced: a write to a device, pipe or
// folder (or a link to one) fails with that reason and leaves it as it is.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/l10n/user_text.h"

namespace quorvane {

struct FileWriteResult {
  bool ok = true;
  std::string error;  // why the write failed, with the path; empty on success
  UserText reason;    // the cause without the path, in both languages, where the writer knows it
  explicit operator bool() const { return ok; }
  static FileWriteResult failure(std::string error, UserText reason = {}) {
    return {false, std::move(error), std::move(reason)};
  }
  // The cause for the user (see toldCause).
  UserText told() const;
};

// The cause of a failure for the user: the reason when there is one; else, when the English error
// ends in a system error's text (": Permission denied"), that error in both languages; else the
// error as it is in English and "an unexpected error" in Chinese. No English library text reaches
// a Chinese screen, and the paths of the error (a temporary file's among them) stay in the log.
UserText toldCause(const std::string& error, const UserText& reason);

// A file that is there and read-only (no write permission bit, or not writable by us) is not
// replaced: the write fails with that reason. A replaced file keeps its permission bits.
FileWriteResult writeFileAtomically(const std::string& path, std::string_view bytes);

// Where a streamed write puts its bytes, piece by piece (gathered into large writes).
class FileSink {
 public:
  virtual ~FileSink() = default;
  // False when the bytes cannot be written; the write then fails with the system's reason.
  virtual bool write(std::string_view bytes) = 0;
};
// The same replacement for a text made as it is written, so it is never held whole: produce hands
// the bytes to the sink and answers success, or a failure that leaves the file as it was (the
// answer then is the producer's, or the sink's when a write failed).
using FileProducer = std::function<FileWriteResult(FileSink&)>;
FileWriteResult writeFileAtomically(const std::string& path, const FileProducer& produce);

// The temporary file of such a write: ".<file name>.tmp-<process id>-<n>", n counting the
// process's writes. A write lives within one call and holds its temporary locked (flock) from its
// creation (file_being_created.h) until it has taken the file's name, so one found unlocked outside
// a write is a leftover of a program that died in one.
std::string atomicTemporaryName(std::string_view fileName, long processId, unsigned n);
// Whether a file name has exactly that form for one of the program's stores (kStoreFileNames):
// ".notes.json.tmp-1-2" is someone else's.
bool isAtomicTemporaryName(std::string_view name);
// Whether a file name has exactly that form for a file of that name.
bool isAtomicTemporaryNameOf(std::string_view name, std::string_view fileName);
// The file a write to the path replaces, whose folder its temporary goes to: the end of the
// path's symbolic links, or the path itself when it is no link or names nothing yet. Nothing when
// a link cannot be read or the links loop.
std::optional<std::string> atomicWriteTarget(const std::string& path);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

// A whole file, or why there is none: nothing at the path is told apart from a file (or anything
// else) that is there but cannot be read.
// At most maxBytes + 1 bytes are ever read, so a file that keeps growing cannot exhaust memory; a
// larger file answers tooLarge (with its size, and the error set) and no content.
struct FileRead {
  std::optional<std::string> content;
  bool missing = false;  // nothing is at the path (ENOENT)
  std::string error;     // why what is there could not be read
  UserText reason;       // the same in both languages
  bool tooLarge = false;
  std::uint64_t size = 0;  // the size seen when tooLarge (more than maxBytes)
};
FileRead readFile(const std::string& path, std::size_t maxBytes = SIZE_MAX);
// A descriptor for reading the regular file at path (blocking reads), or -1 with the reason: it
// is opened without blocking, so a pipe or device in its place is refused at once.
int openRegularFileForReading(const std::string& path, UserText& error);
// Whether something is at the path that cannot be opened for reading as a regular file, with the
// reason (empty when the path names nothing, or a file that opens).
UserText unreadableReason(const std::string& path);

// Why what the path names (at the end of its links) is no regular file, for the user; empty when
// it is one or when nothing is there.
UserText notRegularFileReason(const std::string& path);

// Renames the file to "<path>.bad-<UTC time>" (with "-2", "-3", ... on a clash) so a later write
// does not destroy what could not be read (a linked file beside itself, keeping the link).
// Answers the new name; nothing, moving nothing, when it is no regular file.
std::optional<std::string> keepFileAside(const std::string& path, std::chrono::system_clock::time_point now);

// The same name for what could not be read, the file staying where it is until a write replaces
// it, so a kill before that write leaves the file under its own name: a second link, or where the
// file system has no hard links, a synced copy of its bytes. An earlier kept-aside name of that very
// file, or a kept-aside copy of the same bytes, is answered instead of a new one, so a load killed
// while it mends and run again keeps one. Nothing when it is no regular file or neither can be made
// (errorNumber then tells why: EACCES and the like when the file cannot be read to be copied).
std::optional<std::string> keepFileCopyAside(const std::string& path, std::chrono::system_clock::time_point now,
                                             int* errorNumber = nullptr);

}  // namespace quorvane
