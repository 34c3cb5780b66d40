#pragma once
// The import of one chosen WAV file into the record folder. Its entry is built from its chunks
// (wav_import.h); the file is copied under an import's temporary (temporary_files.h) in pieces on
// the program's writer thread, one piece per scheduler task, so the screen stays responsive and
// can be redrawn during a large file, each 8 MiB waited onto the disk as it goes. Once whole it is
// synced and takes the first free name of the chosen file's (imported_copy_name.h), the folder is
// synced, and only then is its entry added to the record list. The temporary stays beside the copy
// as its mark, locked, until the list that names the copy is saved.
//
// What each end leaves:
// - refused before the copy has its name (not a record, unreadable, a full disk): no copy and no
//   entry, the temporary removed; a kill leaves the temporary, which the next load frees;
// - named: the copy stays and stays listed, whatever the list's save answers, so no list saved
//   meanwhile can name a file that is gone. A failed save leaves the mark, so the next load lists
//   the copy; where the folder has no hard links there is no mark, and the next save of the list
//   that succeeds holds the entry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/engine/record/db_record.h"
#include "app/engine/record/db_record_file.h"
#include "app/l10n/user_text.h"
#include "app/model/scheduler.h"

namespace quorvane {

class ImportedCopy {
 public:
  static constexpr int64_t kPieceBytes = int64_t{1} << 20;

  struct Outcome {
    UserText refused;       // why the file was not imported; empty when its record is listed
    UserText listNotSaved;  // the record is kept and listed, but the list could not be saved: why
    bool marked = false;    // the copy has a mark: a list not saved now lists it at the next load
    static Outcome refusal(UserText why) { return {std::move(why), {}, false}; }
  };
  using Done = std::function<void(const Outcome&)>;

  ImportedCopy(Scheduler& scheduler, DbRecordFile& db);
  // Abandoned part way, it hears nothing more and touches no list: a copy not yet named stops
  // before its next piece and its temporary goes; a named one whose entry was not added is left to
  // the next load through its mark, or removed where it has none (nothing would ever list it).
  ~ImportedCopy();
  ImportedCopy(const ImportedCopy&) = delete;
  ImportedCopy& operator=(const ImportedCopy&) = delete;

  // Imports the file at chosenPath into folder (made when missing); done runs once, never inside
  // this call, when the record is listed or the file refused. One file per object.
  void start(const std::string& chosenPath, const std::string& folder, Done done);
  // How many bytes one piece copies.
  void setPieceBytes(int64_t bytes) { pieceBytes_ = bytes > 0 ? bytes : kPieceBytes; }

 private:
  struct State;
  void step();
  // An empty failure: the copy is whole and takes its name.
  void endCopy(UserText failure);
  void endLater(UserText failure);
  void list(bool marked);
  void finish(Outcome outcome);
  void finishLater(Outcome outcome);

  Scheduler& scheduler_;
  DbRecordFile& db_;
  int64_t pieceBytes_ = kPieceBytes;
  Done done_;
  std::shared_ptr<DbRecord> record_;
  std::shared_ptr<State> state_;  // shared with the works on the writer thread
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorvane
