/*
 * Turns notes into one-line JSON files and back, and maps note names to and from the file names
 * they speak of. Both write functions build a JSON object and pass it to writeNote, which syncs
 * the file and then its folder, and unlinks the file if a step after opening fails. Both read
 * functions go through readNote and then check the fields, so a note that is cut short or of the
 * other kind gives nothing instead of an error.
 */
#include "app/engine/record/record_file_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {

namespace {

constexpr std::string_view kMoved = ".moved";
constexpr std::string_view kExtract = ".extract";
constexpr std::size_t kNoteLimit = 64 * 1024;

std::optional<std::string_view> noteTarget(std::string_view name, std::string_view suffix) {
  // ".take2.wav.moved" has 16 characters and the suffix 6, so the target is the 9 characters from
  // index 1, "take2.wav". A name with nothing between the dot and the suffix is refused here.
  if (name.size() <= 1 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) return std::nullopt;
  const std::string_view target = name.substr(1, name.size() - 1 - suffix.size());
  if (target.empty() || target[0] == '.' || target.find('/') != std::string_view::npos) return std::nullopt;
  return target;
}

FileWriteResult writeNote(const std::string& path, const Json& content) {
  const std::string text = dumpJson(content, -1) + "\n";
  // Sets errno last, because building the texts may change it and startRecordFileRename reads it
  // after a failed write.
  auto failed = [&path](int error) {
    FileWriteResult result =
        FileWriteResult::failure("Cannot write " + path + ": " + errnoText(error), systemErrorText(error));
    errno = error;
    return result;
  };
  // O_TRUNC empties a stale note of the same name, while O_NOFOLLOW makes the open fail if the
  // name is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  if (!pwriteAll(fd, text, 0) || ::fsync(fd) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return failed(error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return failed(error);
  }
  // Syncing the file does not make its name durable; that takes a sync of the folder. A bare file
  // name has an empty parent, so "." is synced.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (const int error = syncFolder(folder.empty() ? std::string(".") : folder.string()); error != 0) {
    ::unlink(path.c_str());
    return failed(error);
  }
  return {};
}

std::optional<Json> readNote(const std::string& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
  auto read = readFile(path, kNoteLimit);
  if (!read.content) return std::nullopt;
  try {
    Json note = parseJson(*read.content);
    if (note.is_object()) return note;
  } catch (const JsonError&) {
  }
  return std::nullopt;
}

std::optional<std::string> textAt(const Json& note, const char* key) {
  const auto at = note.find(key);
  if (at == note.end() || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

}  // namespace

std::string moveNoteName(std::string_view toFileName) { return "." + std::string(toFileName) + std::string(kMoved); }
std::string extractNoteName(std::string_view targetFileName) {
  return "." + std::string(targetFileName) + std::string(kExtract);
}
std::optional<std::string_view> moveNoteTarget(std::string_view name) { return noteTarget(name, kMoved); }
std::optional<std::string_view> extractNoteTarget(std::string_view name) { return noteTarget(name, kExtract); }

FileWriteResult writeMoveNote(const std::string& path, const MoveNote& note) {
  Json content = Json::object();
  content["from"] = note.fromDataFile;
  content["to"] = note.toFileName;
  content["name"] = note.recordName;
  return writeNote(path, content);
}

FileWriteResult writeExtractNote(const std::string& path, const ExtractNote& note) {
  Json content = Json::object();
  content["frames"] = note.frames;
  content["entry"] = note.entry;
  return writeNote(path, content);
}

std::optional<MoveNote> readMoveNote(const std::string& path) {
  const auto note = readNote(path);
  if (!note) return std::nullopt;
  auto from = textAt(*note, "from");
  auto to = textAt(*note, "to");
  auto name = textAt(*note, "name");
  // The new name must pass the same test as a target in noteTarget: not empty, not hidden, no
  // slash.
  if (!from || !to || !name || to->empty() || to->find('/') != std::string::npos || (*to)[0] == '.')
    return std::nullopt;
  return MoveNote{std::move(*from), std::move(*to), std::move(*name)};
}

std::optional<ExtractNote> readExtractNote(const std::string& path) {
  const auto note = readNote(path);
  if (!note) return std::nullopt;
  const auto frames = note->find("frames");
  const auto entry = note->find("entry");
  if (frames == note->end() || !frames->is_number_integer() || entry == note->end() || !entry->is_object())
    return std::nullopt;
  return ExtractNote{*entry, frames->get<int64_t>()};
}

}  // namespace quorvane
