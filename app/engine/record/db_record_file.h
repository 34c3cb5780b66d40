#pragma once
// The record list, stored whole in records.json in the data folder. One object lives for the
// program's life; it reads the file once, on a thread of its own from the program's start
// (startLoading) or else on the first operation that needs the entries, and writes it whole after
// every change. Entries the reader cannot use are kept as they were
// stored and written back, so nothing the user had is dropped.
//
// A save is the list as it was when it was asked for, written on the program's writer thread
// (app/model/file_writer) while the UI thread goes on; its result comes back to the one who asked,
// on the UI thread, and what depends on it (a deleted record's file going, say) waits for it.
// Without a writer (tests and tools) a save runs at once. An entry is changed in place only
// through change() or rename(), so a save that is reading the list writes its own moment whole.
//
// Every change reaches the disk or its asker hears that it did not. A change is on the disk once
// any save taken after it is: a failed save's askers are handed to the save queued after it, and
// hear a failure only when no later save is queued. The list then holds on the disk what it held
// at the last save that reached it, and the deletes and renames heard as failures are undone in
// memory, newest first, so the entries shown are those records.json holds (an added entry and a
// changed mark stay shown, and reach the file with the next save).
//
// The load's mending of what a crash, a kill or a damaged list left is in db_record_file_mending.cpp.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/engine/record/listed_file_names.h"
#include "app/engine/record/record_list_load.h"
#include "app/engine/record/record_list_snapshot.h"
#include "app/engine/record/temporary_files.h"
#include "app/model/atomic_file.h"
#include "app/model/json.h"
#include "app/model/json_file.h"
#include "app/model/json_pieces.h"

namespace quorvane {

// The name made safe as one file name in the record folder: no path separators, no characters
// file systems refuse, no leading or trailing dots or blanks, no reserved device names, at most
// 200 bytes. A name with nothing usable left gives "Record".
std::string sanitizeRecordFileName(std::string_view name);

class DbRecordFile {
 public:
  using Entry = std::shared_ptr<DbRecord>;
  // Hears a save's result on the UI thread, exactly once.
  using SaveDone = std::function<void(const FileWriteResult&)>;
  // Hears what the user is told about a deleted record's file that could not be removed.
  using FileKept = std::function<void(const UserText&)>;
  // Hears, on the UI thread, that entries were put back as records.json holds them after a save
  // that could not be written (a delete's entry back in the list, a rename's old name and file).
  using PutBack = std::function<void()>;

  // What the last load found that the user must be told.
  struct LoadFindings {
    std::string keptAsidePath;           // where an unusable records.json was kept aside; empty if none
    UserText keptAsideWhy;               // why it could not be used
    std::vector<std::string> recovered;  // names of recorder's files listed again that no list named
    // Names of the records listed again from their files because the list set aside by this load
    // names them and no entry that read whole does.
    std::vector<std::string> relisted;
    // Names of imported copies listed from their files: their entry had not reached the list.
    std::vector<std::string> imported;
    // Names of renamed records listed from their files: the list named none of their names, or
    // named the file a rename had moved away.
    std::vector<std::string> renamed;
    // Names of A-B extracts listed from their notes: their entry had not reached the list.
    std::vector<std::string> extracted;
    std::vector<std::pair<std::string, UserText>> unreadable;  // recorder's file, reason (without the path)
    UserText listSaveError;  // why the list with the recovered entries could not be saved
    FreedLeftovers freed;    // the temporary files a crash left, removed
  };
  const LoadFindings& loadFindings() const { return findings_; }

  // UI thread, once, before the list's first use: reads the settings' records.json on a thread
  // of its own, as loadFromFile does. The first use takes what it read, waiting only if it is not
  // done yet; until then the list here stays as it is.
  void startLoading();
  // Whether the load started above is still reading: the list's first use would wait for it.
  bool loading() const { return load_ && !load_->finished(); }
  // Reads the settings' records.json once (or takes what startLoading read); later calls do
  // nothing (refresh reads again).
  void makesureLoaded();
  bool loaded() const { return loaded_; }
  // Loads from or saves to the settings' records.json.
  bool syncWithFile(bool load);
  // On success the entries and next id are replaced by the file's; on failure they stay as they
  // were, and a file that exists but cannot be used is kept aside at once as a second name or a
  // copy, the damaged list itself staying under its name until the mended one replaces it (or,
  // when no copy can be made, it is moved aside before the next save). A list set aside so by
  // this load, or the newest list kept aside when no records.json is beside it (a load that moved
  // it aside and died), still gives what it holds: the entries decoded whole before the damage
  // stay listed, every file in the record folder it names that no such entry names is listed
  // again from its own chunks, and the next id goes on above every record's number; the mended
  // list is saved at once (when that fails, or the program dies first, the next load finds the
  // same and does the same). Then every recorder's file
  // in the record folder, unfinished ("<start>-.wav", a crash) or finished ("<start>-<stop>.wav",
  // its entry never saved), that neither the list nor a list kept aside earlier names and no
  // recorder holds is finished, renamed and listed from its own chunks, and the list saved; an
  // unfinished one without samples is deleted. An imported copy whose mark is left (its entry
  // may not have reached the list, imported_copy_name.h) is listed when no entry names it, and
  // its mark dropped once the list is saved. Before the recordings, the temporary files a
  // program that died while writing left in the data folder and the record folder are removed
  // (removeLeftoverFiles). loadFindings() tells what was freed, kept aside, recovered or left.
  // The load waits for the saves still queued, so it reads what they wrote.
  bool loadFromFile(const std::string& path);
  ~DbRecordFile();
  // Writes the list now, on this thread.
  FileWriteResult saveToFile(const std::string& path);
  // Queues a save of the list as it is now. The operations below that save answer the same way:
  // when the save ran at once (no writer), its result; otherwise success once it is queued, or a
  // failure found before anything was queued. done hears the final result in every case, once.
  FileWriteResult queueSave(const std::string& path, SaveDone done = {});
  // Whether a save of the list is still to be heard.
  bool saving() const { return !pending_.empty(); }
  // The load and save of a decoded file: false, changing nothing, when the top level is not a
  // record list.
  bool readDocument(const Json& document);
  // The same load from a text given piece by piece, as a file is read: each entry is built as
  // its element is decoded, and no document of the whole list is held.
  bool readDocument(const JsonPieces& text);
  Json document() const;

  // Appends and saves; the entry stays listed even when the save fails.
  FileWriteResult addRecord(Entry record, SaveDone done = {});
  void addNextRecordId() { ++nextId; }
  // Removes that very entry and saves. When the save fails the entry is put back and the file
  // is not touched; an entry no longer listed is a failure. With removeDataFile, the WAV file goes too (on the writer),
  // only after the save succeeded; when it cannot be removed, fileKept (if given) hears what the user is told, before
  // done.
  FileWriteResult deleteRecord(const Entry& record, bool removeDataFile = false, SaveDone done = {},
                               FileKept fileKept = {});
  // Saves the list (after entries were added or removed, or changed before anyone saved).
  FileWriteResult update(SaveDone done = {});
  // Changes an entry in place (apply answers whether it changed anything) and saves when it did;
  // nothing changed answers success without a save.
  FileWriteResult change(const Entry& record, const std::function<bool(DbRecord&)>& apply, SaveDone done = {});
  // Renames the entry and gives its WAV file the sanitised name in the record folder, never over
  // an existing file (record_file_rename.h: the file keeps its old name beside the new until the
  // list naming the new one is on the disk). When the file cannot be renamed, or the save fails
  // (the new name then goes), the entry is unchanged and the reason is answered.
  FileWriteResult rename(const Entry& record, const std::string& newName, SaveDone done = {});
  // The file names the entries give that begin with stem (listed_file_names.h), for a new file's
  // name to pass over; whether an entry gives that very file name.
  ListedFileNames listedFileNames(std::string_view stem, const DbRecord* except = nullptr);
  bool namesFileName(std::string_view fileName) { return listedFileNames(fileName).contains(fileName); }
  std::vector<Entry>& queryAllRecords();
  std::vector<Entry> queryRecordsByName(const std::string& text);
  // Forgets the entries and reads the file again.
  void refresh();

  // UI thread. The listener hears every put-back until it is removed.
  int addPutBackListener(PutBack listener);
  void removePutBackListener(int id);

  int64_t nextId = 1;
  std::vector<Entry> records;

 private:
  class StoredEntries;
  // What a list that could not be used still tells: the file names its entries give as their
  // data files, and the next id it begins with.
  struct DamagedList {
    std::string path;  // where it lies aside
    std::optional<int64_t> nextId;
    std::unordered_set<std::string> fileNames;  // the last part of each "dataFile" text
    // The name the entry that gives a file name gives itself, where it reads.
    std::unordered_map<std::string, std::string> recordNames;
    static DamagedList of(std::string_view text);
  };
  JsonFile& file(const std::string& path);
  // Takes the entries built from a decoded file whose top level (its list left empty when the
  // entries were built as it was read) is a record list; false, changing nothing, otherwise.
  bool adopt(const Json& topLevel, StoredEntries& entries);
  // Keeps the entries read whole of the list set aside by this load as keptPath; what it names,
  // or nothing when it cannot be read again.
  std::optional<DamagedList> keepWholeEntries(StoredEntries& entries, const std::string& keptPath);
  // The record folder's names, listed once for the whole load, each with its inode number.
  struct FolderNames {
    std::vector<std::string> names;
    std::vector<ino_t> inodes;  // of names[i]
    static FolderNames of(const std::string& folder);
  };
  class ListedFiles;
  struct LeftRecordings;
  // The whole load of loadFromFile, of the list at listPath and the record folder directory,
  // after the saves it must read were written; touches nothing but this object and the disk.
  bool readAndMend(const std::string& listPath, const std::string& directory);
  // Takes the list a load built on its own thread, with what it found.
  void adoptLoaded(DbRecordFile& built);
  // Lists the recorder's files that no entry (compared by resolved path), kept entry or list
  // kept aside by an earlier load names; the files the list set aside by this load names; and
  // the imported copies whose mark is left; then saves the list when it changed.
  void recoverLeftRecordings(const std::string& listPath, const std::string& directory, const FolderNames& folder,
                             const DamagedList* setAside, const std::vector<std::string>& importMarks);
  void recoverRecorderFiles(LeftRecordings& left, const std::string& listPath);
  void relistSetAsideNames(LeftRecordings& left);
  void listMarkedImports(LeftRecordings& left, const std::vector<std::string>& importMarks);
  void saveRecovered(LeftRecordings& left, const std::string& listPath);
  // Saves the list the load mended; false, with the reason among the findings, when it fails.
  bool saveMendedList(const std::string& listPath);
  // Settles the marks renames left in the record folder (record_file_rename.h), saving the list
  // at listPath when it listed a file again; the folder's names that are left.
  FolderNames settleRenames(const std::string& listPath, const std::string& dataFolder, const std::string& directory,
                            const FolderNames& folder);
  // Settles the notes of moved files and of extracts (record_file_note.h) among the folder's
  // names: an entry that names a moved file's old name takes its new file and name, a whole
  // extract no entry names is listed as its note gives it; the list at listPath is saved when it
  // changed, and the notes go once nothing depends on them.
  void settleNotes(const std::string& listPath, const std::string& directory, const FolderNames& folder);

  // One who waits for the list holding its change to reach the disk.
  struct SaveAsker {
    SaveDone done;
    // Undoes the change in memory when no save holding it reached the disk.
    std::function<void()> undo;
    uint64_t load = 0;  // the load the change was made on; a later load read the disk instead
  };
  // A save queued and not yet heard, with its askers (oldest first).
  struct PendingSave {
    uint64_t id = 0;
    uint64_t load = 0;  // the load whose list it writes
    std::vector<SaveAsker> askers;
  };
  FileWriteResult enqueueSave(const std::string& path, SaveAsker asker);
  void heard(uint64_t id, const FileWriteResult& result);

  bool loaded_ = false;
  // The load startLoading began, and the list it builds (the load's own until it has finished).
  std::unique_ptr<RecordListLoad> load_;
  std::shared_ptr<DbRecordFile> built_;
  // The list as it is now, for a save.
  std::shared_ptr<const RecordListSnapshot> snapshot() const;
  std::deque<PendingSave> pending_;  // in the order queued
  uint64_t savesQueued_ = 0;
  uint64_t loads_ = 0;  // entries adopted from the disk so far
  // Renames whose names are not settled: the saves queued meanwhile sync the record folder first,
  // so the list never names a file whose name is not on the disk yet.
  int renamesUnsettled_ = 0;
  // Added entries whose save is not heard yet: their files' names are synced the same way.
  int addsUnsettled_ = 0;
  std::vector<std::pair<int, PutBack>> putBackListeners_;
  int nextListener_ = 0;
  // Stored entries the reader refused, written back as they were; shared with the saves.
  std::shared_ptr<const std::vector<Json>> unreadable_ = std::make_shared<const std::vector<Json>>();
  std::shared_ptr<RecordEntryGuard> guard_ = std::make_shared<RecordEntryGuard>();
  std::unique_ptr<JsonFile> file_;
  LoadFindings findings_;
};

}  // namespace quorvane
