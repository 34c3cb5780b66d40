#include "app/engine/record/record_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {
namespace {

using std::chrono::system_clock;

// The RMET chunk of our files sits right before the data chunk's header.
constexpr int64_t kRmetChunkSize = 8 + wav::kRmetBodySize;

// Writes the name and the times into the RMET chunk (when the file has one where ours has it),
// declares exactly the reader's frames, drops what lies beyond them and syncs; nothing or why not.
UserText finishInPlace(int fd, const WavReader& reader, const std::string& recordName, const LocalDateTime& start,
                       const LocalDateTime& stop) {
  auto fail = [](TextPair what) { return fillText(what, {systemErrorText(errno)}); };
  constexpr TextPair kNotWritten{"cannot be written: %1", "无法写入：%1"};
  const int64_t rmetAt = reader.dataOffset - 8 - kRmetChunkSize;
  unsigned char rmet[12];
  if (rmetAt >= 36 && ::pread(fd, rmet, sizeof rmet, rmetAt) == static_cast<ssize_t>(sizeof rmet) &&
      std::memcmp(rmet, "RMET", 4) == 0 && wav::getU32(rmet + 4) == wav::kRmetBodySize && wav::getU32(rmet + 8) == 1) {
    const std::string name = wav::fitField(recordName, wav::kNameWidth);
    const std::string times =
        wav::fitField(wav::formatDate(start), wav::kTimeWidth) + wav::fitField(wav::formatDate(stop), wav::kTimeWidth);
    if (!pwriteAll(fd, name, rmetAt + 12) || !pwriteAll(fd, times, rmetAt + 8 + 88)) return fail(kNotWritten);
  }
  const int64_t dataSize = reader.dataSize;
  const int64_t end = reader.dataOffset + dataSize;
  int64_t length = end;
  if ((dataSize & 1) != 0) {
    if (!pwriteAll(fd, std::string_view("\0", 1), end)) return fail(kNotWritten);
    length = end + 1;
  }
  char riff[4];
  char data[4];
  wav::setU32(riff, static_cast<uint32_t>(length - 8));
  wav::setU32(data, static_cast<uint32_t>(dataSize));
  if (!pwriteAll(fd, std::string_view(riff, 4), 4) || !pwriteAll(fd, std::string_view(data, 4), reader.dataOffset - 4))
    return fail(kNotWritten);
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return fail({"cannot be cut: %1", "无法截断：%1"});
  if (::fdatasync(fd) != 0) return fail({"cannot be synced: %1", "无法同步到磁盘：%1"});
  return {};
}

// Makes a rename in the directory last through a power cut.
void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Deletes the locked file under its name, only while the name still names it.
bool removeLocked(const RecordFileLock& lock, const std::string& path) {
  return lock.stillNamedBy(path) && ::unlink(path.c_str()) == 0;
}

// The RMET time when it is the same second as the name's time, which then gives the
// milliseconds; else the RMET time; else the name's; else nothing.
std::optional<system_clock::time_point> startOf(const std::optional<LocalDateTime>& stored,
                                                std::optional<system_clock::time_point> named) {
  if (named) {
    LocalDateTime second = LocalDateTime::fromTimePoint(*named);
    second.microsecond = 0;
    if (!stored || *stored == second) return named;
  }
  if (stored) return stored->toTimePoint();
  return named;
}

}  // namespace

RecoveryOutcome recoverRecording(const std::string& directory, const std::string& fileName,
                                 const RecorderFileName& name, const std::string& recordName,
                                 system_clock::time_point now) {
  RecoveryOutcome outcome;
  const bool finished = name.stopMillis.has_value();
  const std::string path = directory + "/" + fileName;
  RecordFileLock lock;
  switch (lock.lock(path)) {
    case RecordFileLock::Outcome::busy: outcome.busy = true; return outcome;
    case RecordFileLock::Outcome::failed: outcome.error = lock.reason(); return outcome;
    case RecordFileLock::Outcome::locked: break;
  }
  struct stat st {};
  if (::fstat(lock.fd(), &st) != 0) {
    outcome.error = fillText({"cannot be read: %1", "无法读取：%1"}, {systemErrorText(errno)});
    return outcome;
  }
  // A crash while armed (or a power cut right after the start) leaves a file without samples,
  // which a normal stop would have deleted.
  if (!finished && st.st_size == 0) {
    outcome.removed = removeLocked(lock, path);
    if (!outcome.removed) {
      outcome.error =
          fillText({"holds nothing and cannot be deleted: %1", "没有内容且无法删除：%1"}, {systemErrorText(errno)});
    }
    return outcome;
  }
  WavReader reader;
  if (!reader.inspectRecording(lock.fd(), path)) {
    outcome.error = reader.reason();
    return outcome;
  }
  // A finished file was synced before it was renamed: its own sizes hold when they fit the
  // file, and such a file is listed as it is, untouched.
  bool whole = false;
  if (finished && reader.declaredDataSize > 0 && reader.declaredDataSize <= st.st_size - reader.dataOffset) {
    reader.dataSize = reader.declaredDataSize / reader.blockAlign * reader.blockAlign;
    unsigned char riff[4];
    whole = ::pread(lock.fd(), riff, sizeof riff, 4) == static_cast<ssize_t>(sizeof riff) &&
            static_cast<int64_t>(wav::getU32(riff)) <= st.st_size - 8;
  }
  if (reader.frames() < 1) {
    if (finished) {
      outcome.error = {"no samples", "没有样本"};
      return outcome;
    }
    outcome.removed = removeLocked(lock, path);
    if (!outcome.removed) {
      outcome.error =
          fillText({"holds no samples and cannot be deleted: %1", "没有样本且无法删除：%1"}, {systemErrorText(errno)});
    }
    return outcome;
  }

  const system_clock::time_point start = startOf(reader.startTime, recordTimeOfMillis(name.startMillis)).value_or(now);
  const auto length = std::chrono::milliseconds(framesToMilliseconds(reader.frames(), reader.sampleRate));
  system_clock::time_point stop = start + length;
  if (finished) {
    if (auto named = recordTimeOfMillis(*name.stopMillis); named && *named >= start) stop = *named;
  }
  const LocalDateTime startTime = LocalDateTime::fromTimePoint(start);
  const LocalDateTime stopTime = LocalDateTime::fromTimePoint(stop);
  const std::string entryName = finished && !reader.name.empty() ? reader.name : recordName;

  if (UserText error = whole ? UserText{} : finishInPlace(lock.fd(), reader, entryName, startTime, stopTime);
      !error.empty()) {
    outcome.error = error;
    return outcome;
  }
  std::string dataFile = fileName;
  if (!finished) {
    if (!lock.stillNamedBy(path)) {
      outcome.error = {"was replaced while it was being finished", "在补全时被替换了"};
      return outcome;
    }
    std::string moveError;
    const auto moved = moveRecordFileWithoutReplacing(
        path, directory, std::to_string(recordEpochMillis(start)) + "-" + std::to_string(recordEpochMillis(stop)),
        moveError);
    if (!moved) {
      outcome.error = fillText({"cannot be renamed: %1", "无法重命名：%1"}, {systemErrorText(errno)});
      std::fprintf(stderr, "%s\n", moveError.c_str());
      return outcome;
    }
    dataFile = *moved;
    syncDirectory(directory);
  }
  RecoveredRecording recovered;
  recovered.entry = recordOfFile(reader, entryName, dataFile, startTime, stopTime);
  if (!recovered.entry) {
    outcome.error = {"its header contradicts itself", "文件头自相矛盾"};
    return outcome;
  }
  recovered.finishedPath = directory + "/" + dataFile;
  recovered.lock = std::move(lock);
  outcome.recovered = std::move(recovered);
  return outcome;
}

}  // namespace quorvane
