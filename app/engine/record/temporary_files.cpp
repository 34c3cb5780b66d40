#include "app/engine/record/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "app/engine/record/record_file_names.h"
#include "app/model/atomic_file.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_being_created.h"
#include "app/model/posix_io.h"
#include "app/model/store_file_names.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartMark = ".part-";
constexpr size_t kPartLetters = 6;  // the XXXXXX that mkstemp fills
// Room for the dot and the mark within the usual 255-byte limit of a file name.
constexpr size_t kMaxNamedBytes = 200;

// At most limit bytes of the name, without splitting a UTF-8 sequence.
std::string_view cutName(std::string_view name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

bool partLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Six letters or digits drawn at random, as mkstemp's XXXXXX.
std::string randomPartLetters() {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 draw{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string letters(kPartLetters, 'X');
  for (char& c : letters) c = kLetters[pick(draw)];
  return letters;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

constexpr std::string_view kImportExtension = ".wav";

// Removes the file at path when it is a regular file nobody holds locked; its size is added to
// freed.
void removeWhenLeft(const fs::path& path, FreedLeftovers& freed) {
  // Created by this process and not locked yet: live. Asked before the lock is tried, so its
  // creator never finds the lock taken (it was named as being created before the file was there),
  // and again with the lock held, when no new file of the name can appear.
  const std::string name = path.filename().string();
  if (FileBeingCreated::creating(name)) return;
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
  RecordFileLock lock;
  // The lock opens it without following a link and only as a regular file; a writer of this
  // program holds its own file locked, so busy means it is being written.
  if (lock.lock(path.string()) != RecordFileLock::Outcome::locked) return;
  struct stat held {};
  if (::fstat(lock.fd(), &held) != 0 || !lock.stillNamedBy(path.string()) || FileBeingCreated::creating(name)) return;
  if (::unlink(path.c_str()) != 0) {
    std::fprintf(stderr, "Cannot remove the leftover %s: %s\n", path.c_str(), errnoText(errno).c_str());
    return;
  }
  std::fprintf(stderr, "Removed the leftover %s (%lld bytes)\n", path.c_str(), static_cast<long long>(held.st_size));
  ++freed.files;
  freed.bytes += static_cast<uint64_t>(held.st_size);
}

template <typename Matches>
void removeLeftoversIn(const std::string& folder, Matches matches, FreedLeftovers& freed) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (matches(it->path().filename().string())) found.push_back(it->path());
  }
  for (const fs::path& path : found) removeWhenLeft(path, freed);
}

}  // namespace

std::optional<TemporaryFile> createTemporaryBeside(const std::string& target, std::string& error) {
  const fs::path t(target);
  const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
  std::string stem = ".";
  stem += cutName(t.filename().string(), kMaxNamedBytes);
  stem += kPartMark;
  // The finished file gets the permissions of an ordinary new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (int tries = 0;; ++tries) {
    // As mkstemp names it, but known as being created before it is, so no cleanup of leftovers
    // takes it before its lock.
    const std::string name = stem + randomPartLetters();
    const std::string path = (folder / name).string();
    FileBeingCreated creating(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666 & ~mask);
    if (fd < 0) {
      if (errno == EEXIST && tries < 100) continue;
      error = errnoText(errno);
      return std::nullopt;
    }
    TemporaryFile file;
    file.path = path;
    const RecordFileLock::Outcome locked = file.lock.lock(file.path);
    ::close(fd);
    if (locked != RecordFileLock::Outcome::locked) {
      error = file.lock.error().empty() ? "another program holds it" : file.lock.error();
      ::unlink(file.path.c_str());
      return std::nullopt;
    }
    return file;
  }
}

bool isTemporaryBesideName(std::string_view name) { return temporaryBesideTarget(name).has_value(); }

std::optional<std::string_view> temporaryBesideTarget(std::string_view name) {
  const size_t mark = name.rfind(kPartMark);
  if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view unique = name.substr(mark + kPartMark.size());
  if (unique.size() != kPartLetters || !std::all_of(unique.begin(), unique.end(), partLetterOrDigit))
    return std::nullopt;
  return name.substr(1, mark - 1);
}

std::string importTemporaryTarget(const std::string& base, const std::string& extension) {
  const bool wav = endsWithIgnoringCase(extension, kImportExtension) && extension.size() == kImportExtension.size();
  const std::string named = wav ? base : base + extension;
  const std::string_view end = wav ? std::string_view(extension) : kImportExtension;
  std::string target(cutName(named, kMaxNamedBytes - end.size()));
  target += end;
  return target;
}

bool isImportTemporaryTarget(std::string_view target) {
  return target.size() > kImportExtension.size() && endsWithIgnoringCase(target, kImportExtension);
}

bool isExportTemporaryTargetOf(std::string_view target, std::string_view recordFileName) {
  const size_t dot = recordFileName.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? recordFileName : recordFileName.substr(0, dot);
  for (std::string_view extension : {std::string_view(".csv"), std::string_view(".uff")}) {
    std::string name(stem);
    name += extension;
    if (cutName(name, kMaxNamedBytes) == target) return true;
  }
  return false;
}

LeftoverScan removeLeftoverFiles(const std::string& dataFolder, const std::string& recordFolder,
                                 const std::vector<std::string>& recordNames, const ListedExportTarget& listedExport) {
  LeftoverScan scan;
  // Only the program that holds the data folder: no other program writes there meanwhile.
  if (!DataFolderLock::heldHere(dataFolder)) return scan;
  removeLeftoversIn(dataFolder, isAtomicTemporaryName, scan.freed);
  // A store that is a link is written beside the file at the end of its links, under that file's
  // name, wherever it lies: its temporaries are looked for there.
  for (std::string_view store : kStoreFileNames) {
    const fs::path storePath = fs::path(dataFolder) / store;
    struct stat own {};
    if (::lstat(storePath.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) continue;
    const auto target = atomicWriteTarget(storePath.string());
    if (!target) continue;
    const fs::path linked(*target);
    const std::string name = linked.filename().string();
    removeLeftoversIn(
        linked.has_parent_path() ? linked.parent_path().string() : std::string("."),
        [&name](const std::string& found) { return isAtomicTemporaryNameOf(found, name); }, scan.freed);
  }
  const fs::path folder(recordFolder);
  for (const std::string& name : recordNames) {
    if (creatingRecordStart(name)) {
      removeWhenLeft(folder / name, scan.freed);
      continue;
    }
    const auto target = temporaryBesideTarget(name);
    if (!target) continue;
    if (isImportTemporaryTarget(*target)) {
      const fs::path path = folder / name;
      struct stat seen {};
      if (::lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_nlink > 1) {
        scan.importMarks.push_back(path.string());
      } else {
        removeWhenLeft(path, scan.freed);
      }
    } else if (listedExport && listedExport(*target)) {
      removeWhenLeft(folder / name, scan.freed);
    }
  }
  return scan;
}

}  // namespace quorvane
