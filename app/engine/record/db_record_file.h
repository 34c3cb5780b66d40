#pragma once
// The record list, stored whole in records.json in the data folder. One object lives for the
// program's life; it reads the file once, on the first operation that needs the entries, and
// writes it whole after every change. Entries the reader cannot use are kept as they were
// stored and written back, so nothing the user had is dropped.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine/record/db_record.h"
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

  // What the last load found that the user must be told.
  struct LoadFindings {
    std::string keptAsidePath;           // where an unusable records.json was kept aside; empty if none
    UserText keptAsideWhy;               // why it could not be used
    std::vector<std::string> recovered;  // names of records listed again from their files
    std::vector<std::pair<std::string, UserText>> unreadable;  // recorder's file, reason (without the path)
    UserText listSaveError;  // why the list with the recovered entries could not be saved
    FreedLeftovers freed;    // the temporary files a crash left, removed
  };
  const LoadFindings& loadFindings() const { return findings_; }

  // Reads the settings' records.json once; later calls do nothing (refresh reads again).
  void makesureLoaded();
  bool loaded() const { return loaded_; }
  // Loads from or saves to the settings' records.json.
  bool syncWithFile(bool load);
  // On success the entries and next id are replaced by the file's; on failure they stay as they
  // were, and a file that exists but cannot be used is kept aside at once (or, when that fails,
  // before the next save). Then every recorder's file in the record folder, unfinished
  // ("<start>-.wav", a crash) or finished ("<start>-<stop>.wav", its entry never saved), that
  // neither the list nor a kept-aside list names and no recorder holds is finished, renamed and
  // listed from its own chunks, and the list saved; an unfinished one without samples is
  // deleted. First of all, the temporary files a program that died while writing left in the
  // data folder and the record folder are removed (removeLeftoverFiles). loadFindings() tells
  // what was freed, kept aside, recovered or left.
  bool loadFromFile(const std::string& path);
  FileWriteResult saveToFile(const std::string& path);
  // The load and save of a decoded file: false, changing nothing, when the top level is not a
  // record list.
  bool readDocument(const Json& document);
  // The same load from a text given piece by piece, as a file is read: each entry is built as
  // its element is decoded, and no document of the whole list is held.
  bool readDocument(const JsonPieces& text);
  Json document() const;

  // Appends and saves; the entry stays listed even when the save fails.
  FileWriteResult addRecord(Entry record);
  void addNextRecordId() { ++nextId; }
  // Removes that very entry and saves. When the save fails the entry is put back and the file
  // is not touched. With removeDataFile, the WAV file goes too, only after the save succeeded.
  FileWriteResult deleteRecord(const Entry& record, bool removeDataFile = false);
  // Saves entries changed in place.
  FileWriteResult update();
  // Renames the entry and moves its WAV file to the sanitised name in the record folder, never
  // over an existing file. When the file cannot be moved, or the save fails (the file is then
  // moved back), the entry is unchanged and the reason is answered.
  FileWriteResult rename(const Entry& record, const std::string& newName);
  std::vector<Entry>& queryAllRecords();
  std::vector<Entry> queryRecordsByName(const std::string& text);
  // Forgets the entries and reads the file again.
  void refresh();

  int64_t nextId = 1;
  std::vector<Entry> records;

 private:
  class StoredEntries;
  JsonFile& file(const std::string& path);
  // Takes the entries built from a decoded file whose top level (its list left empty when the
  // entries were built as it was read) is a record list; false, changing nothing, otherwise.
  bool adopt(const Json& topLevel, StoredEntries& entries);
  // Lists the recorder's files that no entry (compared by resolved path), kept entry or
  // kept-aside list names.
  void recoverLeftRecordings(const std::string& listPath);

  bool loaded_ = false;
  std::vector<Json> unreadable_;  // stored entries the reader refused, written back as they were
  std::unique_ptr<JsonFile> file_;
  LoadFindings findings_;
};

}  // namespace quorvane
