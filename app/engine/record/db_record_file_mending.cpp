// The record list's mending when it loads: what a damaged list still names, the marks and notes
// that renames and extracts left, and the recorder's files, imports and renamed records that no
// entry names, each listed again from its own file (db_record_file.h, loadFromFile).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/imported_copy_name.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/record_file_names.h"
#include "app/engine/record/record_file_note.h"
#include "app/engine/record/record_file_rename.h"
#include "app/engine/record/record_recovery.h"
#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/data_folder_lock.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// N of a name "Record N", as the recorder names records.
std::optional<int64_t> recordNumberOf(std::string_view name) {
  constexpr std::string_view kPrefix = "Record ";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > kPrefix.size() + 18)
    return std::nullopt;
  int64_t n = 0;
  for (char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool jsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The JSON string that begins at text[at] (a quote), decoded; nothing when it is not whole.
std::optional<std::string> stringAt(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  size_t end = at + 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  if (end >= text.size()) return std::nullopt;
  try {
    const Json value = parseJson(text.substr(at, end - at + 1));
    if (value.is_string()) return value.get<std::string>();
  } catch (const JsonError&) {
  }
  return std::nullopt;
}

// An entry for a file of another name (an import, an extract, a renamed record), from its own
// chunks as an import lists it; nothing (with what the user is told) when it cannot be read.
DbRecordFile::Entry entryFromFile(const std::string& directory, const std::string& name,
                                  std::chrono::system_clock::time_point now, DbRecordFile::LoadFindings& findings) {
  const std::string path = (fs::path(directory) / name).string();
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return nullptr;
  WavReader reader;
  if (!reader.open(path)) {
    findings.unreadable.emplace_back(path, reader.reason());
    return nullptr;
  }
  const std::string stem = fs::path(name).stem().string();
  auto entry = importedRecord(reader, stem, name, LocalDateTime::fromTimePoint(now));
  if (!entry) findings.unreadable.emplace_back(path, UserText{"its header contradicts itself", "文件头自相矛盾"});
  return entry;
}

}  // namespace

DbRecordFile::DamagedList DbRecordFile::DamagedList::of(std::string_view text) {
  DamagedList damaged;
  // The list is written with its next id first.
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < text.size() && jsonBlank(text[at])) ++at;
  };
  skipBlanks();
  if (at < text.size() && text[at] == '{') {
    ++at;
    skipBlanks();
    constexpr std::string_view kNextId = "\"nextId\"";
    if (text.substr(at).starts_with(kNextId)) {
      at += kNextId.size();
      skipBlanks();
      if (at < text.size() && text[at] == ':') {
        ++at;
        skipBlanks();
        int64_t n = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18) {
          n = n * 10 + (text[at++] - '0');
          ++digits;
        }
        if (digits > 0) damaged.nextId = n;
      }
    }
  }
  // Every data file an entry gives, whole or cut, wherever the damage lies.
  constexpr std::string_view kDataFile = "\"dataFile\"";
  size_t previousKey = 0;
  for (size_t key = text.find(kDataFile); key != std::string_view::npos; key = text.find(kDataFile, key + 1)) {
    if (key > 0 && text[key - 1] == '\\') continue;  // inside another text
    at = key + kDataFile.size();
    skipBlanks();
    if (at >= text.size() || text[at] != ':') continue;
    ++at;
    skipBlanks();
    if (auto value = stringAt(text, at)) {
      const size_t slash = value->find_last_of('/');
      std::string name = slash == std::string::npos ? *value : value->substr(slash + 1);
      if (name.empty()) continue;
      // The entry's own name is its first member, before its data file and after the entry
      // before it.
      constexpr std::string_view kName = "\"name\"";
      const size_t nameKey = text.rfind(kName, key);
      if (nameKey != std::string_view::npos && nameKey > previousKey) {
        at = nameKey + kName.size();
        skipBlanks();
        if (at < text.size() && text[at] == ':') {
          ++at;
          skipBlanks();
          if (auto recordName = stringAt(text, at)) damaged.recordNames.emplace(name, std::move(*recordName));
        }
      }
      damaged.fileNames.insert(std::move(name));
    }
    previousKey = key;
  }
  return damaged;
}

// Nothing when the folder cannot be read; no path object per file.
DbRecordFile::FolderNames DbRecordFile::FolderNames::of(const std::string& folder) {
  FolderNames listed;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return listed;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    listed.names.emplace_back(name);
    listed.inodes.push_back(entry->d_ino);
  }
  ::closedir(dir);
  return listed;
}

// Which file names the entries give, read or kept unread, as the recovery asks of each file.
class DbRecordFile::ListedFiles {
 public:
  ListedFiles(const std::string& directory, const std::vector<Entry>& records) : folder_(directory) {
    // The folder holds a file for nearly every entry: those named by a plain name are passed over
    // by one lookup each, without building a path.
    plainNames_.reserve(records.size());
    for (const auto& record : records) {
      if (record->dataFile.find('/') == std::string::npos) {
        plainNames_.insert(record->dataFile);
      } else {
        const fs::path stored(record->dataFile);
        pathNames_[stored.filename().string()].push_back(stored);
      }
    }
  }
  bool byPlainName(const std::string& fileName) const { return plainNames_.contains(fileName); }
  // The entries kept unread are looked at only when a file is judged.
  void keepUnread(const std::vector<Json>& unread) {
    for (const auto& kept : unread) keptEntries_.push_back(dumpJson(kept, -1));
  }
  // Whether an entry read or kept unread names the file.
  bool names(const std::string& fileName) const {
    // A plain name lies in the record folder.
    if (plainNames_.contains(fileName)) return true;
    if (auto at = pathNames_.find(fileName); at != pathNames_.end()) {
      for (const fs::path& stored : at->second) {
        // Any other path counts when it resolves to the same file, or when its own file is gone
        // (a moved data folder: the name is found here).
        std::error_code failed;
        const fs::path resolved = fs::weakly_canonical(stored.is_absolute() ? stored : folder_ / stored, failed);
        if (failed || !fs::exists(resolved, failed) || fs::equivalent(resolved, folder_ / fileName, failed))
          return true;
      }
    }
    // A name anywhere in an entry kept unread counts.
    const std::string quoted = "\"" + fileName + "\"";
    const std::string slashed = "/" + fileName + "\"";
    for (const auto& text : keptEntries_) {
      if (text.find(quoted) != std::string::npos || text.find(slashed) != std::string::npos) return true;
    }
    return false;
  }

 private:
  fs::path folder_;
  std::unordered_set<std::string_view> plainNames_;
  std::unordered_map<std::string, std::vector<fs::path>> pathNames_;
  std::vector<std::string> keptEntries_;
};

bool DbRecordFile::saveMendedList(const std::string& listPath) {
  FileWriteResult saved = saveToFile(listPath);
  if (saved) return true;
  std::fprintf(stderr, "%s\n", saved.error.c_str());
  findings_.listSaveError = saved.told();
  return false;
}

DbRecordFile::FolderNames DbRecordFile::settleRenames(const std::string& listPath, const std::string& dataFolder,
                                                      const std::string& directory, const FolderNames& folder) {
  const std::vector<std::string>& names = folder.names;
  // Nearly every load finds no mark: it builds nothing. Only the program that holds the data
  // folder settles one: no rename of another is under way.
  if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return renameMarkTarget(n).has_value(); }) ||
      !DataFolderLock::heldHere(dataFolder))
    return folder;
  ListedFiles listed(directory, records);
  listed.keepUnread(*unreadable_);
  SettledRenames settled = settleRenameMarks(directory, names, folder.inodes,
                                             [&listed](const std::string& name) { return listed.names(name); });
  if (settled.removed.empty() && settled.unlisted.empty()) return folder;
  const auto now = std::chrono::system_clock::now();
  bool listedHere = false;
  for (const std::string& name : settled.unlisted) {
    // A rename whose entry the list no longer has: the file comes back under its new name.
    Entry entry = entryFromFile(directory, name, now, findings_);
    if (!entry) continue;
    entry->name = fs::path(name).stem().string();
    records.push_back(entry);
    findings_.renamed.push_back(entry->name);
    listedHere = true;
  }
  if (listedHere) saveMendedList(listPath);
  FolderNames left;
  const std::unordered_set<std::string> removed(settled.removed.begin(), settled.removed.end());
  for (size_t i = 0; i < names.size(); ++i) {
    if (removed.contains(names[i])) continue;
    left.names.push_back(names[i]);
    left.inodes.push_back(folder.inodes[i]);
  }
  return left;
}

void DbRecordFile::settleNotes(const std::string& listPath, const std::string& directory, const FolderNames& folder) {
  std::vector<std::string> moves;
  std::vector<std::string> extracts;
  for (const std::string& name : folder.names) {
    if (moveNoteTarget(name)) moves.push_back(name);
    if (extractNoteTarget(name)) extracts.push_back(name);
  }
  if (moves.empty() && extracts.empty()) return;
  std::sort(moves.begin(), moves.end());
  std::sort(extracts.begin(), extracts.end());
  ListedFiles listed(directory, records);
  listed.keepUnread(*unreadable_);
  const fs::path folderPath(directory);
  auto regularFile = [](const fs::path& path) {
    struct stat seen {};
    return ::lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode);
  };
  std::vector<std::string> done;  // notes nothing depends on once the list is saved
  bool changed = false;
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : moves) {
    const std::string notePath = (folderPath / name).string();
    const auto note = readMoveNote(notePath);
    done.push_back(notePath);
    // Not whole: the move it was written for never began.
    if (!note || note->toFileName != *moveNoteTarget(name)) continue;
    if (!regularFile(folderPath / note->toFileName) || listed.names(note->toFileName)) continue;
    const auto from =
        std::find_if(records.begin(), records.end(), [&](const Entry& r) { return r->dataFile == note->fromDataFile; });
    if (from != records.end()) {
      // The entry still names the old file: where that is gone, the file moved and the list
      // naming it was never saved.
      const fs::path stored(note->fromDataFile);
      if (regularFile(stored.is_absolute() ? stored : folderPath / stored.filename())) continue;
      (*from)->dataFile = note->toFileName;
      (*from)->name = note->recordName;
      findings_.renamed.push_back(note->recordName);
      changed = true;
    } else if (Entry entry = entryFromFile(directory, note->toFileName, now, findings_)) {
      entry->name = note->recordName;
      records.push_back(entry);
      findings_.renamed.push_back(entry->name);
      changed = true;
    }
  }
  for (const std::string& name : extracts) {
    const std::string notePath = (folderPath / name).string();
    const auto note = readExtractNote(notePath);
    done.push_back(notePath);
    const std::string target(*extractNoteTarget(name));
    if (!note || !regularFile(folderPath / target) || listed.names(target)) continue;
    // Only a whole extract is listed; what a cancel or a kill cut short stays as it is.
    WavReader reader;
    if (!reader.open((folderPath / target).string()) || reader.frames() != note->frames) continue;
    auto entry = std::make_shared<DbRecord>(LocalDateTime::fromTimePoint(now));
    try {
      entry->fromMap(note->entry);
    } catch (const std::exception&) {
      continue;
    }
    entry->dataFile = target;
    records.push_back(entry);
    findings_.extracted.push_back(entry->name);
    changed = true;
  }
  // Unsaved, the notes stay, and the next load does the same again.
  if (changed && !saveMendedList(listPath)) return;
  for (const std::string& notePath : done) ::unlink(notePath.c_str());
}

// What the recovery of one load works on and gathers.
struct DbRecordFile::LeftRecordings {
  std::string directory;
  const FolderNames* folder = nullptr;
  const DamagedList* setAside = nullptr;  // the list set aside by this load, if any
  ListedFiles* listed = nullptr;
  std::chrono::system_clock::time_point now;
  std::vector<std::pair<RecorderFileName, std::string>> recorderFiles;  // that no plain name lists
  std::vector<std::string> namedBySetAside;   // other files the list set aside by this load names
  std::vector<RecoveredRecording> recovered;  // locked until the list naming them is saved
  std::vector<std::string> unlistedRecovered, relisted, imported;
  std::vector<std::string> marksToDrop;
};

void DbRecordFile::recoverLeftRecordings(const std::string& listPath, const std::string& directory,
                                         const FolderNames& folder, const DamagedList* setAside,
                                         const std::vector<std::string>& importMarks) {
  ListedFiles listed(directory, records);
  LeftRecordings left;
  left.directory = directory;
  left.folder = &folder;
  left.setAside = setAside;
  left.listed = &listed;
  left.now = std::chrono::system_clock::now();
  for (const std::string& name : folder.names) {
    if (listed.byPlainName(name)) continue;
    if (auto parsed = parseRecorderFileName(name)) {
      left.recorderFiles.emplace_back(*parsed, name);
    } else if (setAside && !name.starts_with('.') && setAside->fileNames.contains(name)) {
      left.namedBySetAside.push_back(name);
    }
  }
  if (left.recorderFiles.empty() && left.namedBySetAside.empty() && importMarks.empty() && !setAside) return;
  listed.keepUnread(*unreadable_);
  recoverRecorderFiles(left, listPath);
  relistSetAsideNames(left);
  listMarkedImports(left, importMarks);
  saveRecovered(left, listPath);
}

void DbRecordFile::recoverRecorderFiles(LeftRecordings& left, const std::string& listPath) {
  if (left.recorderFiles.empty()) return;
  std::sort(left.recorderFiles.begin(), left.recorderFiles.end(), [](const auto& a, const auto& b) {
    return a.first.startMillis != b.first.startMillis ? a.first.startMillis < b.first.startMillis : a.second < b.second;
  });
  // The lists kept aside by earlier loads may name these files, which then stay as they are (an
  // entry deleted since stays deleted); one that cannot be read leaves them all, since it might.
  std::vector<std::string> keptAsideLists;
  std::string unreadableList;
  const fs::path list(listPath);
  const std::string asidePrefix = list.filename().string() + ".bad-";
  std::error_code ec;
  for (fs::directory_iterator it(list.parent_path().empty() ? fs::path(".") : list.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(asidePrefix)) continue;
    if (left.setAside && fs::path(left.setAside->path).filename() == it->path().filename()) continue;
    auto got = readFile(it->path().string(), kListFileLimit);
    if (got.content) {
      keptAsideLists.push_back(std::move(*got.content));
    } else if (!got.missing) {
      unreadableList = it->path().string();
    }
  }
  auto namedByEarlierList = [&](const std::string& fileName) {
    for (const auto& text : keptAsideLists) {
      if (text.find(fileName) != std::string::npos) return true;
    }
    return false;
  };
  for (const auto& [parsed, name] : left.recorderFiles) {
    if (left.listed->names(name)) continue;
    const bool named = left.setAside && left.setAside->fileNames.contains(name);
    if (!named && namedByEarlierList(name)) continue;
    const std::string path = (fs::path(left.directory) / name).string();
    if (!named && !unreadableList.empty()) {
      findings_.unreadable.emplace_back(
          path, fillText({"the kept-aside record list %1 cannot be read, and it may list this file",
                          "另存的记录列表 %1 无法读取，其中可能列有此文件"},
                         {fs::path(unreadableList).filename().string()}));
      continue;
    }
    // A file the damaged list names keeps the name the list gave it, where that still reads.
    std::optional<std::string> given;
    if (named) {
      if (auto it = left.setAside->recordNames.find(name); it != left.setAside->recordNames.end()) given = it->second;
    }
    RecoveryOutcome outcome =
        recoverRecording(left.directory, name, parsed, given.value_or("Record " + std::to_string(nextId)), left.now);
    if (outcome.busy || outcome.removed) continue;
    if (!outcome.recovered) {
      findings_.unreadable.emplace_back(path, outcome.error);
      continue;
    }
    if (!given) ++nextId;
    records.push_back(outcome.recovered->entry);
    (named ? left.relisted : left.unlistedRecovered).push_back(outcome.recovered->entry->name);
    left.recovered.push_back(std::move(*outcome.recovered));
  }
}

void DbRecordFile::relistSetAsideNames(LeftRecordings& left) {
  std::sort(left.namedBySetAside.begin(), left.namedBySetAside.end());
  for (const std::string& name : left.namedBySetAside) {
    if (left.listed->names(name)) continue;
    if (Entry entry = entryFromFile(left.directory, name, left.now, findings_)) {
      // The name the damaged list gave it, else its file's (its chunk may hold an older one); a
      // number its chunk's name holds stays used.
      if (auto n = recordNumberOf(entry->name); n && *n >= nextId) nextId = *n + 1;
      const auto given = left.setAside->recordNames.find(name);
      entry->name = given != left.setAside->recordNames.end() ? given->second : fs::path(name).stem().string();
      records.push_back(entry);
      left.relisted.push_back(entry->name);
    }
  }
}

void DbRecordFile::listMarkedImports(LeftRecordings& left, const std::vector<std::string>& importMarks) {
  // An import's copy whose mark is left: its entry may never have reached the list.
  for (const std::string& mark : importMarks) {
    const auto copy = copyOfMark(mark, left.directory, left.folder->names);
    if (!copy) continue;  // its other name lies elsewhere: not ours to judge
    if (!left.listed->names(*copy)) {
      Entry entry = entryFromFile(left.directory, *copy, left.now, findings_);
      if (!entry) continue;
      records.push_back(entry);
      left.imported.push_back(entry->name);
    }
    left.marksToDrop.push_back(mark);
  }
}

void DbRecordFile::saveRecovered(LeftRecordings& left, const std::string& listPath) {
  if (left.setAside) {
    // The numbers go on above every record kept or listed again.
    for (const auto& record : records) {
      if (auto n = recordNumberOf(record->name); n && *n >= nextId) nextId = *n + 1;
    }
  }
  for (const auto& r : left.recovered) {
    std::fprintf(stderr, "%s was not listed; listed as %s\n", r.finishedPath.c_str(), r.entry->name.c_str());
  }
  findings_.recovered = std::move(left.unlistedRecovered);
  findings_.relisted = std::move(left.relisted);
  findings_.imported = std::move(left.imported);
  if (left.recovered.empty() && findings_.relisted.empty() && findings_.imported.empty() && left.marksToDrop.empty() &&
      !left.setAside)
    return;
  // Unsaved, the entries stay listed for this run; the next load finds their files again (a
  // damaged list is still under its name, or its copy aside has none beside it).
  if (!saveMendedList(listPath)) return;
  // Only now is the mark of a listed copy no longer needed.
  for (const std::string& mark : left.marksToDrop) {
    RecordFileLock lock;
    if (lock.lock(mark) == RecordFileLock::Outcome::locked && lock.stillNamedBy(mark)) ::unlink(mark.c_str());
  }
}

}  // namespace quorvane
