#pragma once
// A small file beside a record file that tells the next load of the list what a change under way
// means when the program dies before the list holding the change is saved:
//   ".<new name>.moved"    a record file moved to a new name where the file system has no hard
//                          links (FAT, exFAT), so no second name carries the old one: it gives the
//                          stored data file of the entry before, the new file name and the record's
//                          new name.
//   ".<file name>.extract" an A-B extract being written: the entry it is to have, and how many
//                          frames a whole extract holds.
// A note is written whole and synced, with the folder, before the change it tells of begins, and
// removed once the list holding the change is on the disk (or the change was undone).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/atomic_file.h"
#include "app/model/json.h"

namespace quorvane {

struct MoveNote {
  std::string fromDataFile;  // the entry's data file before, as the list stores it
  std::string toFileName;    // the file's new name in the record folder
  std::string recordName;    // the record's new name
};

struct ExtractNote {
  Json entry;  // the extract's entry as the list stores it, its data file among it
  int64_t frames = 0;
};

std::string moveNoteName(std::string_view toFileName);
std::string extractNoteName(std::string_view targetFileName);
// The file name a note's name speaks of; nothing for any other name.
std::optional<std::string_view> moveNoteTarget(std::string_view name);
std::optional<std::string_view> extractNoteTarget(std::string_view name);

// Writes the note at path whole (replacing a stale one), then syncs it and its folder.
FileWriteResult writeMoveNote(const std::string& path, const MoveNote& note);
FileWriteResult writeExtractNote(const std::string& path, const ExtractNote& note);
// The note at path; nothing when it is not whole or not of that kind (a kill while it was being
// written: its change had not begun).
std::optional<MoveNote> readMoveNote(const std::string& path);
std::optional<ExtractNote> readExtractNote(const std::string& path);

}  // namespace quorvane
