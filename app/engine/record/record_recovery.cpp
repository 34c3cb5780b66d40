#include "app/engine/record/record_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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

// Whether the file has our RMET chunk where the writer puts it, right before the data chunk.
bool hasOwnMetadata(int fd, const WavReader& reader) {
  const int64_t rmetAt = reader.dataOffset - 8 - kRmetChunkSize;
  unsigned char rmet[12];
  return rmetAt >= 36 && ::pread(fd, rmet, sizeof rmet, rmetAt) == static_cast<ssize_t>(sizeof rmet) &&
         std::memcmp(rmet, "RMET", 4) == 0 && wav::getU32(rmet + 4) == wav::kRmetBodySize && wav::getU32(rmet + 8) == 1;
}

// Writes the name and the times into the RMET chunk (when the file has one where ours has it),
// declares exactly the reader's frames, drops what lies beyond them and syncs; nothing or why not.
UserText finishInPlace(int fd, const WavReader& reader, const std::string& recordName, const LocalDateTime& start,
                       const LocalDateTime& stop) {
  auto fail = [](TextPair what) { return fillText(what, {systemErrorText(errno)}); };
  constexpr TextPair kNotWritten{"cannot be written: %1", "无法写入：%1"};
  const int64_t dataSize = reader.dataSize;
  const int64_t end = reader.dataOffset + dataSize;
  const int64_t length = end + (dataSize & 1);
  // Checked before anything is written: sizes that do not fit would be cut to 32 bits.
  if (length - 8 > static_cast<int64_t>(wav::kMaxRiffSize)) {
    return {"its samples need more than the 4 GiB a WAV file's sizes can declare",
            "其样本超过 WAV 文件大小字段所能表示的 4 GiB"};
  }
  if (hasOwnMetadata(fd, reader)) {
    const int64_t rmetAt = reader.dataOffset - 8 - kRmetChunkSize;
    const std::string name = wav::fitField(recordName, wav::kNameWidth);
    const std::string times =
        wav::fitField(wav::formatDate(start), wav::kTimeWidth) + wav::fitField(wav::formatDate(stop), wav::kTimeWidth);
    if (!pwriteAll(fd, name, rmetAt + 12) || !pwriteAll(fd, times, rmetAt + 8 + 88)) return fail(kNotWritten);
  }
  if (length > end && !pwriteAll(fd, std::string_view("\0", 1), end)) return fail(kNotWritten);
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

// Makes a rename or removal in the directory last through a power cut: why the disk may not keep
// it, or nothing. Not kept, the file stays unlisted, and the next load finds it again.
UserText syncDirectory(const std::string& directory) {
  if (const int error = syncFolder(directory); error != 0) {
    return fillText({"its name cannot be stored on the disk: %1", "其名称无法写入磁盘：%1"}, {systemErrorText(error)});
  }
  return {};
}

// Deletes the locked file under its name, only while the name still names it.
bool removeLocked(const RecordFileLock& lock, const std::string& path) {
  return lock.stillNamedBy(path) && ::unlink(path.c_str()) == 0;
}

// How far a recorder's name is on its way: a rename that fell back to a hard link and died
// before it removed the old name leaves the file under two stages of one start.
enum class NameStage { creating, unfinished, finished };

std::optional<std::pair<int64_t, NameStage>> stageOf(std::string_view fileName) {
  if (auto start = creatingRecordStart(fileName)) return std::pair{*start, NameStage::creating};
  if (auto parsed = parseRecorderFileName(fileName)) {
    return std::pair{parsed->startMillis, parsed->stopMillis ? NameStage::finished : NameStage::unfinished};
  }
  return std::nullopt;
}

// The other names of the file in the folder, by device and inode; never following a link.
std::vector<std::string> otherNamesOf(const std::string& directory, const std::string& fileName,
                                      const struct stat& file) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat seen {};
    if (name != fileName && ::lstat(it->path().c_str(), &seen) == 0 && seen.st_dev == file.st_dev &&
        seen.st_ino == file.st_ino) {
      names.push_back(name);
    }
  }
  return names;
}

// What to do with a file that has more than one name (a hard link). Changing it would change
// it under every name, so it is left alone, unless its one other name is the earlier stage of
// the same recording that a rename by hard link left behind: that name goes. Answers why the
// file is left alone, or nothing; ownNameGone is set when the name in hand was that earlier one.
UserText dropRenameLeftover(const std::string& directory, const std::string& fileName, const struct stat& file,
                            const RecordFileLock& lock, bool& ownNameGone) {
  const std::vector<std::string> others = otherNamesOf(directory, fileName, file);
  if (others.size() + 1 != static_cast<size_t>(file.st_nlink)) {
    return {"has another name outside the record folder (a hard link), through which it would change too",
            "在记录文件夹之外还有另一个名字（硬链接），经由它也会被改动"};
  }
  const auto own = stageOf(fileName);
  const auto other = others.size() == 1 ? stageOf(others[0]) : std::nullopt;
  const auto follows = [](NameStage later, NameStage earlier) {
    return (earlier == NameStage::creating && later == NameStage::unfinished) ||
           (earlier == NameStage::unfinished && later == NameStage::finished);
  };
  if (!own || !other || own->first != other->first ||
      !(follows(own->second, other->second) || follows(other->second, own->second))) {
    std::string names;
    for (const std::string& name : others) names += (names.empty() ? "" : ", ") + name;
    return fillText({"has other names in the record folder as well (hard links: %1), under which it would change too",
                     "在记录文件夹中还有其他名字（硬链接：%1），在这些名字下也会被改动"},
                    {names});
  }
  const bool ownIsEarlier = follows(other->second, own->second);
  const std::string earlier = directory + "/" + (ownIsEarlier ? fileName : others[0]);
  struct stat seen {};
  const bool stillOurs =
      ownIsEarlier ? lock.stillNamedBy(earlier)
                   : ::lstat(earlier.c_str(), &seen) == 0 && seen.st_dev == file.st_dev && seen.st_ino == file.st_ino;
  if (!stillOurs || ::unlink(earlier.c_str()) != 0) {
    const UserText why = stillOurs ? systemErrorText(errno) : UserText{"it was replaced", "它已被替换"};
    return fillText({"has a second name left by an unfinished rename (%1) that cannot be removed: %2",
                     "还有一次未完成的重命名留下的第二个名字（%1），无法删除：%2"},
                    {std::filesystem::path(earlier).filename().string(), why});
  }
  std::fprintf(stderr, "Removed %s, a second name of %s left by an unfinished rename\n", earlier.c_str(),
               (directory + "/" + (ownIsEarlier ? others[0] : fileName)).c_str());
  ownNameGone = ownIsEarlier;
  return {};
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
  if (st.st_nlink > 1) {
    bool ownNameGone = false;
    outcome.error = dropRenameLeftover(directory, fileName, st, lock, ownNameGone);
    if (!outcome.error.empty()) return outcome;
    outcome.error = syncDirectory(directory);
    if (!outcome.error.empty()) return outcome;
    if (ownNameGone) {
      // The file is found under its later name, which the load lists (or its list names).
      outcome.removed = true;
      return outcome;
    }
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
  // A finished file was synced before it was renamed, and a file without our RMET chunk is none
  // our writer cut short (chunks of its own may follow its samples): their own sizes hold when
  // they fit the file, and such a file is listed as it is, untouched.
  bool whole = false;
  const bool keepsOwnSizes = finished || !hasOwnMetadata(lock.fd(), reader);
  if (keepsOwnSizes && reader.declaredDataSize > 0 && reader.declaredDataSize <= st.st_size - reader.dataOffset) {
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
    outcome.error = syncDirectory(directory);
    if (!outcome.error.empty()) return outcome;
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
