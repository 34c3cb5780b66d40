#include "app/engine/record/record_file_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "app/model/local_date_time.h"
#include "app/model/posix_io.h"

namespace quorvane {
namespace {

int renameNoReplaceCall(const char* from, const char* to) {
#if defined(__GLIBC__) && defined(RENAME_NOREPLACE)
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE of the kernel's interface
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kNoReplace));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// A run of 1 to 18 decimal digits (so it always fits an int64_t).
std::optional<int64_t> millisOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

int64_t recordEpochMillis(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::optional<std::chrono::system_clock::time_point> recordTimeOfMillis(int64_t millis) {
  using namespace std::chrono;
  // A day beyond 1900-01-01 and 2201-01-01 UTC on each side covers every time zone; within that
  // the conversion to the clock's unit cannot overflow.
  constexpr int64_t kDay = 86'400'000;
  constexpr int64_t kFirst = -2'208'988'800'000 - kDay;
  constexpr int64_t kLast = 7'289'654'400'000 + kDay;
  if (millis < kFirst || millis > kLast) return std::nullopt;
  const system_clock::time_point time{duration_cast<system_clock::duration>(milliseconds(millis))};
  const int64_t year = LocalDateTime::fromTimePoint(time).year;
  if (year < 1900 || year > 2200) return std::nullopt;
  return time;
}

std::string unfinishedRecordFileName(int64_t startMillis) { return std::to_string(startMillis) + "-.wav"; }

std::string creatingRecordFileName(int64_t startMillis) {
  return "." + unfinishedRecordFileName(startMillis) + ".part";
}

std::optional<int64_t> creatingRecordStart(std::string_view fileName) {
  constexpr std::string_view kEnd = "-.wav.part";
  if (!fileName.starts_with('.') || !fileName.ends_with(kEnd)) return std::nullopt;
  return millisOf(fileName.substr(1, fileName.size() - 1 - kEnd.size()));
}

std::optional<int64_t> unfinishedRecordStart(std::string_view fileName) {
  auto parsed = parseRecorderFileName(fileName);
  if (!parsed || parsed->stopMillis) return std::nullopt;
  return parsed->startMillis;
}

std::optional<RecorderFileName> parseRecorderFileName(std::string_view fileName) {
  constexpr std::string_view extension = ".wav";
  if (!fileName.ends_with(extension)) return std::nullopt;
  std::string_view stem = fileName.substr(0, fileName.size() - extension.size());
  const size_t dash = stem.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  RecorderFileName name;
  const auto start = millisOf(stem.substr(0, dash));
  if (!start) return std::nullopt;
  name.startMillis = *start;
  std::string_view rest = stem.substr(dash + 1);
  if (rest.empty()) return name;
  const size_t suffix = rest.find('-');
  const auto stop = millisOf(rest.substr(0, suffix));
  if (!stop) return std::nullopt;
  if (suffix != std::string_view::npos) {
    const auto n = millisOf(rest.substr(suffix + 1));
    if (!n || *n < 2 || rest[suffix + 1] == '0') return std::nullopt;
  }
  name.stopMillis = *stop;
  return name;
}

const RecordFileMoveCalls& systemRecordFileMoveCalls() {
  static const RecordFileMoveCalls calls{renameNoReplaceCall, ::link, ::unlink, ::rename};
  return calls;
}

namespace {

enum class MoveWay { renameNoReplace, link, checkedRename };

// Moves from to exactly to, never replacing a file, by the first way the file system has: the way
// that failed for lack of support is left behind for the later names. 0, or the errno (EEXIST
// for a name in use); what more there is to tell of a failure goes to detail.
int moveToName(const std::string& from, const std::string& to, const RecordFileMoveCalls& calls, MoveWay& way,
               std::string& detail) {
  for (;;) {
    switch (way) {
      case MoveWay::renameNoReplace: {
        if (calls.renameNoReplace(from.c_str(), to.c_str()) == 0) return 0;
        const int failure = errno;
        if (failure != EINVAL && failure != ENOSYS) return failure;
        way = MoveWay::link;
        break;
      }
      case MoveWay::link: {
        if (calls.link(from.c_str(), to.c_str()) == 0) {
          if (calls.unlink(from.c_str()) == 0 || errno == ENOENT) return 0;
          // A file under both names would be listed twice, and deleting either entry would take
          // the other's samples: the new name goes again, the file stays where it was.
          const int failure = errno;
          detail = " (the old name cannot be removed";
          detail += calls.unlink(to.c_str()) == 0 ? ")" : "; nor the new one: " + errnoText(errno) + ")";
          return failure;
        }
        const int failure = errno;
        if (failure != EPERM && failure != EOPNOTSUPP) return failure;
        way = MoveWay::checkedRename;
        break;
      }
      case MoveWay::checkedRename: {
        // One program per data folder: nobody else gives a name here between the check and the
        // rename.
        struct stat seen {};
        if (::lstat(to.c_str(), &seen) == 0) return EEXIST;
        if (errno != ENOENT) return errno;
        return calls.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      }
    }
  }
}

}  // namespace

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  MoveWay way = MoveWay::renameNoReplace;
  std::string detail;
  const int failure = moveToName(from, to, systemRecordFileMoveCalls(), way, detail);
  if (failure == 0) return true;
  error = "Cannot rename " + from + " to " + to + ": " + errnoText(failure) + detail;
  errno = failure;
  return false;
}

std::optional<std::string> moveRecordFileWithoutReplacing(const std::string& from, const std::string& directory,
                                                          const std::string& stem, std::string& error,
                                                          const RecordFileMoveCalls& calls,
                                                          const ListedFileNames& listed) {
  return moveFileWithoutReplacing(from, directory, stem, ".wav", error, calls, listed);
}

std::optional<std::string> moveFileWithoutReplacing(const std::string& from, const std::string& directory,
                                                    const std::string& stem, const std::string& extension,
                                                    std::string& error, const RecordFileMoveCalls& calls,
                                                    const ListedFileNames& listed) {
  MoveWay way = MoveWay::renameNoReplace;
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? stem + extension : stem + "-" + std::to_string(n) + extension;
    if (listed.contains(name)) continue;
    const std::string to = directory + "/" + name;
    std::string detail;
    const int failure = moveToName(from, to, calls, way, detail);
    if (failure == 0) return name;
    if (failure != EEXIST) {
      error = "Cannot rename " + from + " to " + to + ": " + errnoText(failure) + detail;
      errno = failure;
      return std::nullopt;
    }
  }
  error = "Cannot rename " + from + ": every name is in use";
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace quorvane
