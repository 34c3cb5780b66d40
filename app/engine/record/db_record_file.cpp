#include "app/engine/record/db_record_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "app/engine/record/imported_copy_name.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/record_file_names.h"
#include "app/engine/record/record_file_rename.h"
#include "app/engine/record/record_path.h"
#include "app/engine/record/record_recovery.h"
#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_writer.h"
#include "app/model/posix_io.h"
#include "app/model/preference.h"
#include "app/model/system_error_text.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxBaseBytes = 200;
constexpr std::string_view kDefaultBase = "Record";

bool refusedInFileName(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool reservedDeviceName(std::string_view base) {
  std::string upper;
  for (char c : base.substr(0, base.find('.'))) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), upper) != plain.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string trimDotsAndBlanks(std::string text) {
  auto edge = [](char c) { return c == '.' || c == ' '; };
  size_t first = 0;
  while (first < text.size() && edge(text[first])) ++first;
  size_t last = text.size();
  while (last > first && edge(text[last - 1])) --last;
  return text.substr(first, last - first);
}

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

// The last part of a stored path.
std::string_view lastPart(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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

std::string sanitizeRecordFileName(std::string_view name) {
  std::string base;
  for (char c : name) base += refusedInFileName(static_cast<unsigned char>(c)) ? '_' : c;
  base = trimDotsAndBlanks(cutUtf8(trimDotsAndBlanks(std::move(base)), kMaxBaseBytes));
  bool nothingLeft = std::all_of(base.begin(), base.end(), [](char c) { return c == '_' || c == '.' || c == ' '; });
  if (nothingLeft) return std::string(kDefaultBase);
  if (reservedDeviceName(base)) base = "_" + base;
  return base;
}

// The entries of a stored list, built one element at a time; an element the reader cannot use
// is kept as it was stored.
class DbRecordFile::StoredEntries {
 public:
  void clear() {
    entries.clear();
    unreadable.clear();
  }
  // False when the element was not read (it is then the caller's to keep).
  bool read(const Json& element) {
    auto record = std::make_shared<DbRecord>(now_);
    try {
      record->fromMap(element);
    } catch (const std::exception&) {
      return false;
    }
    entries.push_back(std::move(record));
    return true;
  }
  JsonListReader reader() {
    return {"records", [this] { clear(); },
            [this](Json&& element) {
              if (!read(element)) unreadable.push_back(std::move(element));
            }};
  }

  std::vector<Entry> entries;
  std::vector<Json> unreadable;

 private:
  const LocalDateTime now_ = LocalDateTime::fromTimePoint(std::chrono::system_clock::now());
};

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

JsonFile& DbRecordFile::file(const std::string& path) {
  if (!file_ || file_->path() != path) file_ = std::make_unique<JsonFile>(path);
  return *file_;
}

// The record folder's names, listed once for the whole load, each with its inode number.
struct DbRecordFile::FolderNames {
  std::vector<std::string> names;
  std::vector<ino_t> inodes;  // of names[i]
  // Nothing when the folder cannot be read; no path object per file.
  static FolderNames of(const std::string& folder) {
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
};

void DbRecordFile::startLoading() {
  if (loaded_ || load_) return;
  // Read here, on the UI thread: the settings are the UI thread's.
  std::string listPath = Preference::getRecordListFile();
  std::string directory = Preference::getRecordDirectory();
  built_ = std::make_shared<DbRecordFile>();
  load_ = std::make_unique<RecordListLoad>(
      [built = built_, listPath = std::move(listPath), directory = std::move(directory)] {
        built->file(listPath).holdNotices();
        built->readAndMend(listPath, directory);
      });
}

DbRecordFile::~DbRecordFile() = default;

void DbRecordFile::makesureLoaded() {
  if (loaded_) return;
  if (load_) {
    // The list and the load's state go together even when the load failed part way.
    const std::unique_ptr<RecordListLoad> load = std::move(load_);
    const std::shared_ptr<DbRecordFile> built = std::move(built_);
    load->wait();
    adoptLoaded(*built);
  } else {
    syncWithFile(true);
  }
  loaded_ = true;
}

void DbRecordFile::adoptLoaded(DbRecordFile& built) {
  records = std::move(built.records);
  nextId = built.nextId;
  unreadable_ = std::move(built.unreadable_);
  findings_ = std::move(built.findings_);
  file_ = std::move(built.file_);
  if (file_) file_->tellHeldNotices();
}

bool DbRecordFile::syncWithFile(bool load) {
  std::string path = Preference::getRecordListFile();
  return load ? loadFromFile(path) : static_cast<bool>(saveToFile(path));
}

bool DbRecordFile::loadFromFile(const std::string& path) {
  // What the queued saves write is what this load must read.
  if (FileWriter* writer = FileWriter::current()) writer->waitIdle();
  return readAndMend(path, Preference::getRecordDirectory());
}

bool DbRecordFile::readAndMend(const std::string& path, const std::string& directory) {
  findings_ = {};
  JsonFile& f = file(path);
  StoredEntries entries;
  auto read = f.read(entries.reader());
  bool ok = read.status == JsonFile::ReadStatus::ok && adopt(read.value, entries);
  if (read.status == JsonFile::ReadStatus::ok && !ok) f.markUnreadable();
  bool listKnown = ok || read.status == JsonFile::ReadStatus::missing;
  std::optional<DamagedList> setAside;
  if (!listKnown) {
    // What the unusable list names is only known once it lies aside, where it is looked at.
    const UserText why = f.unusableWhy();
    if (auto kept = f.keepUnreadableAside()) {
      findings_.keptAsidePath = *kept;
      findings_.keptAsideWhy = why;
      listKnown = true;
      setAside = keepWholeEntries(entries, *kept);
    }
  }
  if (ok) loaded_ = true;
  const FolderNames folder = FolderNames::of(directory);
  // What a crash left half-written goes (only in the program that holds the data folder); an
  // export's temporary counts only for a listed record's target.
  const fs::path list(path);
  LeftoverScan leftovers = removeLeftoverFiles(list.has_parent_path() ? list.parent_path().string() : std::string("."),
                                               directory, folder.names, [this](std::string_view target) {
                                                 for (const auto& record : records) {
                                                   if (isExportTemporaryTargetOf(target, lastPart(record->dataFile)))
                                                     return true;
                                                 }
                                                 return false;
                                               });
  findings_.freed = leftovers.freed;
  if (!listKnown) return ok;
  const std::string dataFolder = list.has_parent_path() ? list.parent_path().string() : std::string(".");
  const FolderNames settled = settleRenames(path, dataFolder, directory, folder);
  recoverLeftRecordings(path, directory, settled, setAside ? &*setAside : nullptr, leftovers.importMarks);
  return ok;
}

std::optional<DbRecordFile::DamagedList> DbRecordFile::keepWholeEntries(StoredEntries& entries,
                                                                        const std::string& keptPath) {
  auto text = readFile(keptPath, kListFileLimit);
  if (!text.content) return std::nullopt;  // what it names is not known: the recovery leaves what it may name
  DamagedList damaged = DamagedList::of(*text.content);
  damaged.path = keptPath;
  // The elements before the damage were decoded whole: they stay listed.
  ++loads_;
  records = std::move(entries.entries);
  unreadable_ = std::make_shared<const std::vector<Json>>(std::move(entries.unreadable));
  nextId = std::max<int64_t>(1, damaged.nextId.value_or(1));
  return damaged;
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
  if (listedHere) {
    if (FileWriteResult saved = saveToFile(listPath); !saved) {
      std::fprintf(stderr, "%s\n", saved.error.c_str());
      findings_.listSaveError = saved.told();
    }
  }
  FolderNames left;
  const std::unordered_set<std::string> removed(settled.removed.begin(), settled.removed.end());
  for (size_t i = 0; i < names.size(); ++i) {
    if (removed.contains(names[i])) continue;
    left.names.push_back(names[i]);
    left.inodes.push_back(folder.inodes[i]);
  }
  return left;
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
  // Unsaved, the entries stay listed for this run; the next load finds their files again.
  if (FileWriteResult saved = saveToFile(listPath); !saved) {
    std::fprintf(stderr, "%s\n", saved.error.c_str());
    findings_.listSaveError = saved.told();
    if (left.setAside) putSetAsideListBack(listPath, *left.setAside);
    return;
  }
  // Only now is the mark of a listed copy no longer needed.
  for (const std::string& mark : left.marksToDrop) {
    RecordFileLock lock;
    if (lock.lock(mark) == RecordFileLock::Outcome::locked && lock.stillNamedBy(mark)) ::unlink(mark.c_str());
  }
}

void DbRecordFile::putSetAsideListBack(const std::string& listPath, const DamagedList& setAside) {
  // The mended list is not on the disk: the damaged one goes back under its name, so the next
  // load sets it aside again and lists what it names again, and a later save keeps it aside first.
  std::string error;
  if (!moveWithoutReplacing(setAside.path, listPath, error)) {
    std::fprintf(stderr, "Cannot put %s back as %s: %s\n", setAside.path.c_str(), listPath.c_str(), error.c_str());
    return;
  }
  findings_.keptAsidePath.clear();
  StoredEntries unused;
  (void)file(listPath).read(unused.reader());
}

bool DbRecordFile::adopt(const Json& topLevel, StoredEntries& entries) {
  int64_t storedNextId = 0;
  try {
    storedNextId = json::getInt(topLevel, "nextId");
    json::getArray(topLevel, "records");
  } catch (const JsonError&) {
    return false;
  }
  records = std::move(entries.entries);
  unreadable_ = std::make_shared<const std::vector<Json>>(std::move(entries.unreadable));
  nextId = storedNextId;
  ++loads_;
  return true;
}

bool DbRecordFile::readDocument(const Json& document) {
  StoredEntries entries;
  const auto list = document.is_object() ? document.find("records") : document.end();
  if (list != document.end() && list->is_array()) {
    for (const Json& element : *list) {
      if (!entries.read(element)) entries.unreadable.push_back(element);
    }
  }
  return adopt(document, entries);
}

bool DbRecordFile::readDocument(const JsonPieces& text) {
  StoredEntries entries;
  const JsonListReader reader = entries.reader();
  Json topLevel;
  try {
    topLevel = parseJson(text, &reader);
  } catch (const JsonError&) {
    return false;
  }
  return adopt(topLevel, entries);
}

Json DbRecordFile::document() const {
  Json list = Json::array();
  for (const auto& record : records) list.push_back(record->toMap());
  for (const auto& kept : *unreadable_) list.push_back(kept);
  Json root = Json::object();
  root["nextId"] = nextId;
  root["records"] = std::move(list);
  return root;
}

std::shared_ptr<const RecordListSnapshot> DbRecordFile::snapshot() const {
  return std::make_shared<const RecordListSnapshot>(nextId, records, unreadable_, guard_);
}

FileWriteResult DbRecordFile::saveToFile(const std::string& path) {
  JsonFile& f = file(path);
  if (FileWriteResult prepared = f.prepareReplace(); !prepared) return prepared;
  const auto list = snapshot();
  return writeFileAtomically(path, [&list](FileSink& sink) { return list->write(sink); });
}

FileWriteResult DbRecordFile::queueSave(const std::string& path, SaveDone done) {
  return enqueueSave(path, SaveAsker{std::move(done), {}});
}

FileWriteResult DbRecordFile::enqueueSave(const std::string& path, SaveAsker asker) {
  return answeredAtOnce(
      [&](FileWriter::Done heardDone) {
        asker.done = std::move(heardDone);
        // Keeping an unusable file aside tells the window at once, so it stays on this thread.
        if (FileWriteResult prepared = file(path).prepareReplace(); !prepared) {
          if (asker.undo) {
            asker.undo();
            for (const auto& [id, listener] : putBackListeners_) listener();
          }
          asker.done(prepared);
          return;
        }
        asker.load = loads_;
        const uint64_t id = ++savesQueued_;
        pending_.push_back(PendingSave{id, loads_, {}});
        pending_.back().askers.push_back(std::move(asker));
        // A renamed file's new name, and the name of a file just made, reach the disk before a list
        // that names them; a folder whose names may not last fails the save.
        const std::string folder =
            renamesUnsettled_ > 0 || addsUnsettled_ > 0 ? Preference::getRecordDirectory() : std::string();
        runFileWork(
            path,
            [list = snapshot(), path, folder] {
              if (!folder.empty()) {
                // A record folder that is not there holds no name the list could need.
                if (const int error = syncFolder(folder); error != 0 && error != ENOENT) {
                  return FileWriteResult::failure("Cannot store the names in " + folder + ": " + errnoText(error),
                                                  systemErrorText(error));
                }
              }
              return writeFileAtomically(path, [&list](FileSink& sink) { return list->write(sink); });
            },
            [this, id](const FileWriteResult& result) { heard(id, result); });
      },
      std::move(asker.done));
}

void DbRecordFile::heard(uint64_t id, const FileWriteResult& result) {
  const auto at = std::find_if(pending_.begin(), pending_.end(), [id](const PendingSave& p) { return p.id == id; });
  if (at == pending_.end()) return;
  std::vector<SaveAsker> askers = std::move(at->askers);
  const auto next = pending_.erase(at);
  if (!result && next != pending_.end()) {
    // The save queued after this one holds every change this one held on the same load: its
    // result is theirs. A list read again since holds none of them, so their askers hear the
    // failure now, and nothing of theirs is undone (their entries are no longer listed).
    const auto sameLoad = std::stable_partition(askers.begin(), askers.end(),
                                                [&](const SaveAsker& asker) { return asker.load == next->load; });
    next->askers.insert(next->askers.begin(), std::make_move_iterator(askers.begin()),
                        std::make_move_iterator(sameLoad));
    askers.erase(askers.begin(), sameLoad);
    if (askers.empty()) return;
  }
  if (!result) {
    // No save holding these changes reached the disk: what can be undone is, newest first, so
    // the list shown is the one on the disk.
    bool undone = false;
    for (auto asker = askers.rbegin(); asker != askers.rend(); ++asker) {
      if (!asker->undo || asker->load != loads_) continue;
      asker->undo();
      undone = true;
    }
    if (undone) {
      for (const auto& [listenerId, listener] : putBackListeners_) listener();
    }
  }
  for (const auto& asker : askers) {
    if (asker.done) asker.done(result);
  }
}

int DbRecordFile::addPutBackListener(PutBack listener) {
  putBackListeners_.emplace_back(++nextListener_, std::move(listener));
  return nextListener_;
}

void DbRecordFile::removePutBackListener(int id) {
  std::erase_if(putBackListeners_, [id](const auto& l) { return l.first == id; });
}

FileWriteResult DbRecordFile::addRecord(Entry record, SaveDone done) {
  makesureLoaded();
  records.push_back(std::move(record));
  // An added entry names a file just made or named (a recording's finished name, an extract, an
  // import's copy): the saves queued until its own is heard sync the record folder first.
  ++addsUnsettled_;
  SaveAsker asker;
  asker.done = [this, done = std::move(done)](const FileWriteResult& result) {
    --addsUnsettled_;
    if (done) done(result);
  };
  return enqueueSave(Preference::getRecordListFile(), std::move(asker));
}

FileWriteResult DbRecordFile::deleteRecord(const Entry& passed, bool removeDataFile, SaveDone done, FileKept fileKept) {
  // The caller may pass an element of records itself, which the erase below destroys.
  const Entry record = passed;
  makesureLoaded();
  auto refuse = [&done](FileWriteResult failed) {
    if (done) done(failed);
    return failed;
  };
  std::string dataPath;
  if (removeDataFile && !record->dataFile.empty()) {
    // Only a file inside the record folder is ever deleted; otherwise the entry stays too.
    const RecordFilePath file = resolveRecordFile(record->dataFile);
    if (!file.ok()) return refuse(FileWriteResult::failure(file.error + "; the record is not deleted"));
    if (!insideRecordFolder(file.path)) {
      return refuse(FileWriteResult::failure("The record's file " + file.path + " lies outside the record folder " +
                                             Preference::getRecordDirectory() + "; the record is not deleted"));
    }
    dataPath = file.path;
  }
  auto at = std::find(records.begin(), records.end(), record);
  if (at == records.end()) {
    // Deleted already (a second press while the first delete saves): that one answers.
    return refuse(FileWriteResult::failure("The record " + record->name + " is no longer in the list",
                                           {"it is no longer in the record list", "它已不在记录列表中"}));
  }
  const auto position = at - records.begin();
  records.erase(at);
  SaveAsker asker;
  // A list that could not be saved takes the entry back where it was.
  asker.undo = [this, record, position] {
    if (std::find(records.begin(), records.end(), record) == records.end()) {
      records.insert(records.begin() + std::min<std::ptrdiff_t>(position, std::ssize(records)), record);
    }
  };
  // The file goes only once a list that no longer names it is saved.
  asker.done = [record, dataPath, done = std::move(done),
                fileKept = std::move(fileKept)](const FileWriteResult& result) {
    if (!result || dataPath.empty()) {
      if (done) done(result);
      return;
    }
    runFileWork(
        std::string(),
        [dataPath] {
          if (::unlink(dataPath.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            return FileWriteResult::failure(std::strerror(error), systemErrorText(error));
          }
          return FileWriteResult{};
        },
        [record, dataPath, result, done, fileKept](const FileWriteResult& removed) {
          if (!removed) {
            // The entry is gone from the list, but the file is still there: the user must know,
            // and a recorder's name comes back at the next load.
            std::fprintf(stderr, "Cannot delete %s: %s\n", dataPath.c_str(), removed.error.c_str());
            const std::string fileName = fs::path(dataPath).filename().string();
            if (fileKept) {
              fileKept(fillText(parseRecorderFileName(fileName)
                                    ? TextPair{"\"%1\" was removed from the list, but its file %2 could not be deleted "
                                               "(%3); it will be listed again at the next start.",
                                               "已从列表中移除“%1”，但无法删除其文件 %2（%3）；下次启动时将重新列出。"}
                                    : TextPair{"\"%1\" was removed from the list, but its file %2 could not be deleted "
                                               "(%3); it stays in the record folder.",
                                               "已从列表中移除“%1”，但无法删除其文件 %2（%3）；它留在记录文件夹中。"},
                                {record->name, fileName, removed.reason}));
            }
          }
          if (done) done(result);
        });
  };
  return enqueueSave(Preference::getRecordListFile(), std::move(asker));
}

FileWriteResult DbRecordFile::update(SaveDone done) {
  makesureLoaded();
  return queueSave(Preference::getRecordListFile(), std::move(done));
}

FileWriteResult DbRecordFile::change(const Entry& record, const std::function<bool(DbRecord&)>& apply, SaveDone done) {
  makesureLoaded();
  if (!guard_->change(*record, [&] { return apply(*record); })) {
    if (done) done({});
    return {};
  }
  return queueSave(Preference::getRecordListFile(), std::move(done));
}

FileWriteResult DbRecordFile::rename(const Entry& record, const std::string& newName, SaveDone done) {
  makesureLoaded();
  auto refuse = [&done](FileWriteResult failed) {
    if (done) done(failed);
    return failed;
  };
  const fs::path directory = Preference::getRecordDirectory();
  const fs::path stored = record->dataFile;
  // An absolute path is the user's own file and moves in; a relative one never leads out.
  if (!stored.empty() && !stored.is_absolute()) {
    const RecordFilePath file = resolveRecordFile(record->dataFile);
    if (!file.ok()) {
      return refuse(FileWriteResult::failure(file.error + "; the record is not renamed",
                                             {"its file is not inside the record folder", "其文件不在记录文件夹内"}));
    }
  }
  // An absolute path of a moved data folder is found in today's record folder.
  const fs::path source =
      stored.is_absolute() ? fs::path(resolveRecordFile(record->dataFile).path) : directory / stored;
  // Only the last component names the target, so no stored text can lead outside the folder.
  const std::string fileName = stored.filename().string();
  const size_t dot = fileName.find('.');

  const std::string oldName = record->name;
  const std::string oldDataFile = record->dataFile;
  std::optional<RecordFileRename> renamed;
  if (dot != std::string::npos && dot != 0) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    RecordFileRenameStart started = startRecordFileRename(source.string(), directory.string(),
                                                          sanitizeRecordFileName(newName), fileName.substr(dot));
    if (!started.rename) return refuse(FileWriteResult::failure(started.error, systemErrorText(started.errorNumber)));
    renamed = std::move(started.rename);
  }
  const std::string newDataFile = renamed ? renamed->fileName : oldDataFile;
  guard_->change(*record, [&] {
    record->name = newName;
    record->dataFile = newDataFile;
    return true;
  });
  if (renamed && renamed->linked()) ++renamesUnsettled_;
  SaveAsker asker;
  // A list that could not be saved takes the old name and file back; the new name goes.
  asker.undo = [this, record, oldName, oldDataFile, renamed] {
    guard_->change(*record, [&] {
      record->name = oldName;
      record->dataFile = oldDataFile;
      return true;
    });
    if (!renamed) return;
    if (renamed->linked()) {
      runFileWork(
          std::string(), [renamed] { return undoRecordFileRename(*renamed); },
          [](const FileWriteResult& undone) {
            if (!undone) std::fprintf(stderr, "%s\n", undone.error.c_str());
          });
    } else if (FileWriteResult back = undoRecordFileRename(*renamed); !back) {
      // The entry must keep naming a file that exists.
      std::fprintf(stderr, "%s\n", back.error.c_str());
      guard_->change(*record, [&] {
        record->dataFile = renamed->fileName;
        return true;
      });
    }
  };
  asker.done = [this, renamed, done = std::move(done)](FileWriteResult result) {
    if (renamed && renamed->linked()) {
      --renamesUnsettled_;
      // The list naming the new name is on the disk: the old name and the mark go.
      if (result) {
        runFileWork(
            std::string(), [renamed] { return finishRecordFileRename(*renamed); },
            [](const FileWriteResult& finished) {
              if (!finished) std::fprintf(stderr, "%s\n", finished.error.c_str());
            });
      }
    }
    if (!result) {
      result.reason = fillText({"the record list could not be saved: %1", "无法保存记录列表：%1"}, {result.told()});
    }
    if (done) done(result);
  };
  return enqueueSave(Preference::getRecordListFile(), std::move(asker));
}

std::vector<DbRecordFile::Entry>& DbRecordFile::queryAllRecords() {
  makesureLoaded();
  return records;
}

std::vector<DbRecordFile::Entry> DbRecordFile::queryRecordsByName(const std::string& text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  if (std::all_of(text.begin(), text.end(), blank)) return queryAllRecords();
  makesureLoaded();
  const std::string wanted = lower(text);
  std::vector<Entry> found;
  for (const auto& record : records) {
    if (lower(record->name).find(wanted) != std::string::npos) found.push_back(record);
  }
  return found;
}

void DbRecordFile::refresh() {
  // A load still reading is taken first, so that its thread is done with the files.
  makesureLoaded();
  ++loads_;
  records.clear();
  unreadable_ = std::make_shared<const std::vector<Json>>();
  loaded_ = false;
  makesureLoaded();
}

}  // namespace quorvane
