#pragma once
// The files the program writes under a temporary name and gives their own name only once they
// are whole, and the removal of those a crash left behind.
//
// In the record folder an import's copy and an export are written as ".<name>.part-XXXXXX"
// (six letters or digits) beside their target, locked for as long as they are written; a
// recording is created as ".<start ms>-.wav.part" and locked before it takes its recorder's
// name. In the data folder a store is written as ".<name>.json.tmp-<pid>-<n>" within one call,
// locked while it is written; a store that is a link, beside the file at the end of its links,
// as ".<that file's name>.tmp-<pid>-<n>".
// One program per data folder (DataFolderLock), so when the record list of the program that holds
// its folder loads, such a file that nobody holds locked is a leftover of a program that died
// while writing it.
//
// Only the program's own names count: an import's temporary always names a WAV file
// (importTemporaryTarget), an export's names a listed record's CSV or UFF target. A hidden file
// of the same shape for any other name is the user's and stays.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/record/record_file_lock.h"

namespace quorvane {

// A new, empty file with the permissions of an ordinary new file, and the lock on it.
struct TemporaryFile {
  std::string path;
  RecordFileLock lock;  // its descriptor reads and writes the file
};

// Creates ".<target's file name>.part-XXXXXX" in the target's folder (a long name is cut so the
// temporary name stays within the file system's limit), locked. Nothing, with the system's
// reason, when the folder refuses it.
std::optional<TemporaryFile> createTemporaryBeside(const std::string& target, std::string& error);
// Whether a file name has exactly the form such a file is given.
bool isTemporaryBesideName(std::string_view name);
// The target's file name inside such a name (cut as createTemporaryBeside cuts it); nothing for
// any other name.
std::optional<std::string_view> temporaryBesideTarget(std::string_view name);

// What an import's copy of a file is written beside: its own name when that ends in ".wav" (in
// any case), else that name followed by ".wav", cut so the extension survives. So every import's
// temporary names a WAV file, whatever the chosen file's extension.
std::string importTemporaryTarget(const std::string& base, const std::string& extension);
// Whether a temporary's target is an import's.
bool isImportTemporaryTarget(std::string_view target);
// The targets, as a temporary names them, of the CSV and UFF exports of a record whose file has
// this name: beside it, its name up to its last dot followed by ".csv" or ".uff".
bool isExportTemporaryTargetOf(std::string_view target, std::string_view recordFileName);

// What a removal of leftovers freed.
struct FreedLeftovers {
  int64_t files = 0;
  uint64_t bytes = 0;  // their sizes
  bool operator==(const FreedLeftovers&) const = default;
};

// What the removal found and left to the record list: an import's temporary that already has a
// second name in the record folder (the copy's own, linked before its entry was saved) is the
// mark of a copy whose entry may not have reached the list, which the list decides on.
struct LeftoverScan {
  FreedLeftovers freed;
  std::vector<std::string> importMarks;  // their paths
};

// Whether a target names a CSV or UFF export of a listed record.
using ListedExportTarget = std::function<bool(std::string_view target)>;

// Removes every leftover of the forms above: the stores' temporary files in dataFolder (and beside
// the file a linked store names) and, in
// recordFolder, recordings being created, imports' temporaries and exports' temporaries of the
// targets listedExport accepts; each only when it is a regular file (never through a link) that
// nobody holds locked and whose name has exactly its form. Nothing else is touched, and nothing
// at all unless this process holds the data folder's lock. recordNames are the names in
// recordFolder, as listed once for the whole load.
LeftoverScan removeLeftoverFiles(const std::string& dataFolder, const std::string& recordFolder,
                                 const std::vector<std::string>& recordNames, const ListedExportTarget& listedExport);

}  // namespace quorvane
