#include "app/engine/record/record_file_rename.h"

#ifdef __linux__
#include <fcntl.h>
#include <stdio.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <unordered_map>

#include "app/engine/record/record_file_note.h"
#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkInfix = ".rename-";
constexpr size_t kUniqueLetters = 6;
constexpr size_t kMaxNameBytes = 255;

bool letterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string uniqueLetters() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string letters;
  for (size_t i = 0; i < kUniqueLetters; ++i) letters += kLetters[pick(random)];
  return letters;
}

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// The regular file at path, never through a link.
std::optional<FileId> regularFileAt(const std::string& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
  return FileId{seen.st_dev, seen.st_ino};
}

bool isFile(const std::string& path, dev_t device, ino_t inode) {
  const auto id = regularFileAt(path);
  return id && id->device == device && id->inode == inode;
}

// Removes the name when it is still the file's; true when it is gone (or was never the file's).
bool removeNameOf(const std::string& path, dev_t device, ino_t inode, std::string& error) {
  if (!isFile(path, device, inode)) return true;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Links the mark and the new name; false with errno when hard links cannot be made here, and the
// mark gone again.
bool linkWithMark(const std::string& from, const fs::path& folder, const std::string& candidate, std::string& mark) {
  const std::string markName = "." + candidate + std::string(kMarkInfix);
  if (markName.size() + kUniqueLetters > kMaxNameBytes) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (;;) {
    mark = (folder / (markName + uniqueLetters())).string();
    if (::link(from.c_str(), mark.c_str()) == 0) break;
    if (errno != EEXIST) return false;
  }
  if (::link(from.c_str(), (folder / candidate).c_str()) == 0) return true;
  const int error = errno;
  ::unlink(mark.c_str());
  errno = error;
  return false;
}

// Links cannot be made on this file system (FAT, exFAT) or for this file.
bool noHardLinks(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV || error == EMLINK ||
         error == ENAMETOOLONG;
}

}  // namespace

bool moveWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) {
    error = std::strerror(errno);
    return false;
  }
#endif
  std::error_code ec;
  if (fs::exists(to, ec)) {
    errno = EEXIST;
    error = std::strerror(EEXIST);
    return false;
  }
  fs::rename(from, to, ec);
  if (ec == std::errc::cross_device_link) {
    // copy_options::none refuses an existing target.
    ec.clear();
    if (fs::copy_file(from, to, fs::copy_options::none, ec)) {
      fs::remove(from, ec);
      ec.clear();
    }
  }
  if (ec) {
    error = ec.message();
    errno = ec.value();
    return false;
  }
  return true;
}

RecordFileRenameStart startRecordFileRename(const std::string& from, const std::string& folder, const std::string& base,
                                            const std::string& extension, const ListedFileNames& listed,
                                            const RenamedEntry* entry) {
  RecordFileRenameStart start;
  const fs::path directory(folder);
  const auto source = regularFileAt(from);
  // Links only inside the record folder: a user's file elsewhere keeps no name outside it.
  bool link = source && sameFolder(fs::path(from).parent_path(), directory);
  for (int64_t n = 1;; ++n) {
    const std::string candidate = (n == 1 ? base : base + std::to_string(n)) + extension;
    const fs::path target = directory / candidate;
    if (listed.contains(candidate)) continue;  // another entry's, even when its file is gone
    struct stat seen {};
    if (::lstat(target.c_str(), &seen) == 0) continue;  // taken, by anything, a link too
    if (errno != ENOENT) {
      start.errorNumber = errno;
      start.error = "Cannot rename " + from + " to " + target.string() + ": " + std::strerror(errno);
      return start;
    }
    RecordFileRename rename{from, target.string(), candidate, {}, {}, 0, 0};
    if (link) {
      if (linkWithMark(from, directory, candidate, rename.mark)) {
        rename.device = source->device;
        rename.inode = source->inode;
        start.rename = std::move(rename);
        return start;
      }
      if (errno == EEXIST) continue;
      if (!noHardLinks(errno)) {
        start.errorNumber = errno;
        start.error = "Cannot rename " + from + " to " + target.string() + ": " + std::strerror(errno);
        return start;
      }
      link = false;  // and move it instead
      rename.mark.clear();
    }
    if (entry) {
      // Without a second name, only the note leads from the listed name to the moved file.
      rename.note = (directory / moveNoteName(candidate)).string();
      if (FileWriteResult noted = writeMoveNote(rename.note, {entry->storedDataFile, candidate, entry->newName});
          !noted) {
        start.errorNumber = errno != 0 ? errno : EIO;
        start.error = "Cannot rename " + from + " to " + target.string() + ": " + noted.error;
        return start;
      }
    }
    std::string error;
    if (moveWithoutReplacing(from, target.string(), error)) {
      start.rename = std::move(rename);
      return start;
    }
    const int moveError = errno;
    if (!rename.note.empty()) ::unlink(rename.note.c_str());
    errno = moveError;
    if (errno == EEXIST) continue;
    start.errorNumber = errno;
    start.error = "Cannot rename " + from + " to " + target.string() + ": " + error;
    return start;
  }
}

FileWriteResult finishRecordFileRename(const RecordFileRename& rename) {
  if (!rename.linked()) {
    if (!rename.note.empty() && ::unlink(rename.note.c_str()) != 0 && errno != ENOENT) {
      const int failure = errno;
      return FileWriteResult::failure("Cannot remove " + rename.note + ": " + std::strerror(failure),
                                      systemErrorText(failure));
    }
    return {};
  }
  std::string error;
  // The old name first: a kill between the two leaves the mark beside a listed name, which the
  // next load drops.
  if (!removeNameOf(rename.from, rename.device, rename.inode, error) ||
      !removeNameOf(rename.mark, rename.device, rename.inode, error)) {
    const int failure = errno;
    return FileWriteResult::failure("Cannot remove " + error, systemErrorText(failure));
  }
  return {};
}

FileWriteResult undoRecordFileRename(const RecordFileRename& rename) {
  std::string error;
  if (rename.linked()) {
    if (!removeNameOf(rename.to, rename.device, rename.inode, error) ||
        !removeNameOf(rename.mark, rename.device, rename.inode, error)) {
      const int failure = errno;
      return FileWriteResult::failure("Cannot remove " + error, systemErrorText(failure));
    }
    return {};
  }
  if (!moveWithoutReplacing(rename.to, rename.from, error)) {
    // The note stays: it still leads the next load to the file where it is.
    const int failure = errno;
    return FileWriteResult::failure("The file stays at " + rename.to + ": " + error, systemErrorText(failure));
  }
  if (!rename.note.empty()) ::unlink(rename.note.c_str());
  return {};
}

std::optional<std::string_view> renameMarkTarget(std::string_view name) {
  if (name.size() < 2 + kMarkInfix.size() + kUniqueLetters || name[0] != '.') return std::nullopt;
  const std::string_view unique = name.substr(name.size() - kUniqueLetters);
  if (!std::all_of(unique.begin(), unique.end(), letterOrDigit)) return std::nullopt;
  const std::string_view rest = name.substr(0, name.size() - kUniqueLetters);
  if (!rest.ends_with(kMarkInfix)) return std::nullopt;
  const std::string_view target = rest.substr(1, rest.size() - 1 - kMarkInfix.size());
  if (target.empty() || target[0] == '.' || target.find('/') != std::string_view::npos) return std::nullopt;
  return target;
}

SettledRenames settleRenameMarks(const std::string& folder, const std::vector<std::string>& names,
                                 const std::vector<ino_t>& inodes,
                                 const std::function<bool(const std::string&)>& listed) {
  SettledRenames settled;
  std::vector<std::string> marks;
  for (const std::string& name : names) {
    if (renameMarkTarget(name)) marks.push_back(name);
  }
  if (marks.empty()) return settled;
  // The file names (not hidden) of each file, by inode, as the folder listed them.
  std::unordered_map<ino_t, std::vector<std::string>> namesOf;
  for (size_t i = 0; i < names.size() && i < inodes.size(); ++i) {
    if (!names[i].starts_with('.')) namesOf[inodes[i]].push_back(names[i]);
  }
  const fs::path directory(folder);
  auto remove = [&](const std::string& name, const FileId& file) {
    std::string error;
    const std::string path = (directory / name).string();
    if (!isFile(path, file.device, file.inode)) return;
    if (removeNameOf(path, file.device, file.inode, error)) {
      settled.removed.push_back(name);
    } else {
      std::fprintf(stderr, "Cannot remove a rename's leftover %s\n", error.c_str());
    }
  };
  std::sort(marks.begin(), marks.end());
  for (const std::string& mark : marks) {
    const auto file = regularFileAt((directory / mark).string());
    if (!file) continue;  // not ours to judge
    const std::string target(*renameMarkTarget(mark));
    std::vector<std::string> own;  // the file's names that are still there
    if (auto it = namesOf.find(file->inode); it != namesOf.end()) {
      for (const std::string& name : it->second) {
        if (isFile((directory / name).string(), file->device, file->inode)) own.push_back(name);
      }
    }
    const bool anyListed = std::any_of(own.begin(), own.end(), listed);
    std::string kept;
    if (!anyListed) {
      // The list names the file under none of its names: it keeps the name the user gave.
      if (std::find(own.begin(), own.end(), target) != own.end()) {
        kept = target;
      } else if (::link((directory / mark).c_str(), (directory / target).c_str()) == 0) {
        kept = target;
        own.push_back(target);
      } else if (!own.empty()) {
        kept = own.front();
      } else {
        continue;  // the mark is the file's only name: it stays, nothing is lost
      }
      settled.unlisted.push_back(kept);
    }
    for (const std::string& name : own) {
      if (name != kept && !listed(name)) remove(name, *file);
    }
    remove(mark, *file);
    if (auto it = namesOf.find(file->inode); it != namesOf.end()) {
      std::erase_if(it->second, [&](const std::string& n) {
        return std::find(settled.removed.begin(), settled.removed.end(), n) != settled.removed.end();
      });
    }
  }
  return settled;
}

}  // namespace quorvane
