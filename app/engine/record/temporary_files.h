#pragma once
// The files the program writes under a temporary name and gives their own name only once they
// are whole, and the removal of those a crash left behind.
//
// In the record folder an import's copy and an export are written as ".<name>.part-XXXXXX"
// (six letters or digits) beside their target, locked for as long as they are written; a
// recording is created as ".<start ms>-.wav.part" and locked before it takes its recorder's
// name. In the data folder a store is written as ".<name>.json.tmp-<pid>-<n>" within one call.
// One program per data folder (DataFolderLock), so when the record list of the program that holds
// its folder loads, such a file that nobody holds locked is a leftover of a program that died
// while writing it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// What a removal of leftovers freed.
struct FreedLeftovers {
  int64_t files = 0;
  uint64_t bytes = 0;  // their sizes
  bool operator==(const FreedLeftovers&) const = default;
};

// Removes every leftover of the forms above: the stores' temporary files in dataFolder and the
// others in recordFolder, each only when it is a regular file (never through a link) that
// nobody holds locked and whose name has exactly its form. Nothing else is touched, and nothing
// at all unless this process holds the data folder's lock.
FreedLeftovers removeLeftoverFiles(const std::string& dataFolder, const std::string& recordFolder);

}  // namespace quorvane
