#pragma once
// A record's file renamed so that a kill, a power cut or a full disk at any moment leaves it
// reachable from the list. The file is never moved: first a hidden mark ".<new name>.rename-XXXXXX"
// (six letters or digits) is made as another link of it, then the new name as a third; the list
// naming the new name is saved; only then do the old name and the mark go. When the list could
// not be saved, the new name and the mark go instead. A mark that outlives its rename (the program
// died before one of these ends) is settled when the list loads (settleRenameMarks): the names of
// the file that the list does not name go, and a file the list names under none of its names is
// listed under the new one.
//
// Where the file system has no hard links (FAT, exFAT), or the file lies outside the record folder
// (a user's own file the rename moves in), the file is moved instead; before it moves, a note
// naming the entry's old data file, the new file and the record's new name is written beside it
// (record_file_note.h), so a kill before the list naming the new file is saved still leads the
// next load to the file. The note goes once that list is on the disk, or the file moved back.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/record/listed_file_names.h"
#include "app/model/atomic_file.h"

namespace quorvane {

struct RecordFileRename {
  std::string from;      // the file's path before
  std::string to;        // its path after
  std::string fileName;  // its new name in the record folder
  std::string mark;      // the mark's path; empty when the file was moved
  std::string note;      // the note's path of a moved file; empty when linked or moved without one
  dev_t device = 0;      // the file, to know its names from any others
  ino_t inode = 0;
  bool linked() const { return !mark.empty(); }
};

struct RecordFileRenameStart {
  std::optional<RecordFileRename> rename;
  std::string error;    // why not, with the paths
  int errorNumber = 0;  // errno of the failure
};

// What a moved file's note tells of its entry: its data file as stored, and the record's new name.
struct RenamedEntry {
  std::string storedDataFile;
  std::string newName;
};

// Gives the file at from its new name in folder: base + extension, else base + "2" + extension,
// ... (never over an existing file, nor on a name an entry of the list gives), linked beside its
// mark when from lies in folder and the file system has hard links, else moved there (after its
// note, when entry is given).
RecordFileRenameStart startRecordFileRename(const std::string& from, const std::string& folder, const std::string& base,
                                            const std::string& extension, const ListedFileNames& listed = {},
                                            const RenamedEntry* entry = nullptr);
// After the list naming the new name is on the disk: the old name, then the mark, go (a moved
// file has nothing left to do). Only names that are still the file's are removed.
FileWriteResult finishRecordFileRename(const RecordFileRename& rename);
// When no list naming the new name reached the disk: the new name, then the mark, go; a moved file
// moves back. A failure says where the file stays.
FileWriteResult undoRecordFileRename(const RecordFileRename& rename);

// Moves a file to exactly to, never over an existing file, across file systems too (a copy, then
// the old name's removal). False with the reason and errno (EEXIST when to exists).
bool moveWithoutReplacing(const std::string& from, const std::string& to, std::string& error);

// Whether a file name has the form of a rename's mark; its new name when it has.
std::optional<std::string_view> renameMarkTarget(std::string_view name);

// What settling the marks the record folder holds did.
struct SettledRenames {
  std::vector<std::string> removed;   // names that went (the file's other names, the marks)
  std::vector<std::string> unlisted;  // files the list names under none of their names, to be listed
};

// For every mark among names (the record folder's, with their inode numbers as the folder lists
// them), with listed telling whether the list names a file name: when the list names one of the file's names, the
// others and the mark go; when it names none, the file keeps its new name (or, when that is gone, one it has) and is
// answered in unlisted, its other names and the mark going. Only regular files, only names in folder whose file is the
// mark's, never through a link.
SettledRenames settleRenameMarks(const std::string& folder, const std::vector<std::string>& names,
                                 const std::vector<ino_t>& inodes,
                                 const std::function<bool(const std::string&)>& listed);

}  // namespace quorvane
