#include "app/engine/record/db_record_file.h"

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

#include "app/engine/record/record_file_names.h"
#include "app/engine/record/record_file_rename.h"
#include "app/engine/record/record_path.h"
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

// The last part of a stored path.
std::string_view lastPart(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The list kept aside last beside listPath ("<list>.bad-<UTC time>[-n]", as keepFileAside names
// them), by its time and then its number; nothing when there is none.
std::optional<std::string> newestKeptAsideList(const std::string& listPath) {
  const fs::path list(listPath);
  const std::string prefix = list.filename().string() + ".bad-";
  std::optional<std::pair<std::string, long>> newest;
  std::string newestPath;
  std::error_code ec;
  for (fs::directory_iterator it(list.has_parent_path() ? list.parent_path() : fs::path("."), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !it->is_regular_file(ec)) continue;
    const std::string rest = name.substr(prefix.size());  // "20261218-010203" or "20261218-010203-2"
    const size_t second = rest.find('-', rest.find('-') + 1);
    std::pair<std::string, long> key{rest.substr(0, second), 1};
    if (second != std::string::npos) {
      const std::string number = rest.substr(second + 1);
      if (number.empty() || number.size() > 9 ||
          !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      key.second = std::stol(number);
    }
    if (!newest || key > *newest) {
      newest = std::move(key);
      newestPath = it->path().string();
    }
  }
  if (!newest) return std::nullopt;
  return newestPath;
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

JsonFile& DbRecordFile::file(const std::string& path) {
  if (!file_ || file_->path() != path) file_ = std::make_unique<JsonFile>(path);
  return *file_;
}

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
    // What the unusable list names is looked at in its copy aside; the list itself stays under
    // its name until the mended one replaces it, so a kill while this load mends leaves it for the
    // next load to mend the same way.
    const UserText why = f.unusableWhy();
    if (auto kept = f.keepUnreadableCopyAside()) {
      findings_.keptAsidePath = *kept;
      findings_.keptAsideWhy = why;
      listKnown = true;
      setAside = keepWholeEntries(entries, *kept);
    }
  } else if (read.status == JsonFile::ReadStatus::missing) {
    // A list kept aside with no list beside it: a load that moved the damaged list aside ended
    // before the mended one was saved. It is the damaged list itself, and is mended as one.
    if (auto kept = newestKeptAsideList(path)) {
      StoredEntries aside;
      JsonFile asideFile(*kept);
      const auto asideRead = asideFile.read(aside.reader());
      if (asideRead.status != JsonFile::ReadStatus::missing) {
        findings_.keptAsidePath = *kept;
        findings_.keptAsideWhy =
            asideRead.status == JsonFile::ReadStatus::ok ? JsonFile::kContentRefused : asideRead.reason;
        setAside = keepWholeEntries(aside, *kept);
      }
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
  if (DataFolderLock::heldHere(dataFolder)) settleNotes(path, directory, settled);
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
  // A file another entry names stays for that entry (a name two entries came to share).
  if (!dataPath.empty() && namesFileName(fs::path(dataPath).filename().string())) dataPath.clear();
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
    const std::string base = sanitizeRecordFileName(newName);
    const RenamedEntry entry{record->dataFile, newName};
    RecordFileRenameStart started = startRecordFileRename(
        source.string(), directory.string(), base, fileName.substr(dot), listedFileNames(base, record.get()), &entry);
    if (!started.rename) return refuse(FileWriteResult::failure(started.error, systemErrorText(started.errorNumber)));
    renamed = std::move(started.rename);
  }
  const std::string newDataFile = renamed ? renamed->fileName : oldDataFile;
  guard_->change(*record, [&] {
    record->name = newName;
    record->dataFile = newDataFile;
    return true;
  });
  // The new name reaches the disk before a list that names it.
  const bool unsettled = renamed && (renamed->linked() || !renamed->note.empty());
  if (unsettled) ++renamesUnsettled_;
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
  asker.done = [this, renamed, unsettled, done = std::move(done)](FileWriteResult result) {
    if (unsettled) {
      --renamesUnsettled_;
      // The list naming the new name is on the disk: the old name and the mark (or the note) go.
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

ListedFileNames DbRecordFile::listedFileNames(std::string_view stem, const DbRecord* except) {
  makesureLoaded();
  return ListedFileNames::of(records, *unreadable_, stem, except);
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
