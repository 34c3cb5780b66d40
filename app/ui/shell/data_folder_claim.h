#pragma once
// The start's claim on the data folder: one program per folder, as two would save their record
// lists over each other's.

#include <QString>

#include <cstdint>
#include <string>

namespace quorvane {

class DataFolderLock;

// What a second start is told, in the active language; holder 0 when its id is unknown.
QString dataFolderBusyText(const std::string& folder, int64_t holder);

// Takes the folder's lock for the life of `lock`. When another program holds it, the user is
// told (on stderr, and in a message box on a display, closing which ends the start) and the
// answer is false: the program then exits. A lock that cannot be taken at all (a read-only
// folder) is told on stderr and the program runs without it.
bool claimDataFolder(DataFolderLock& lock, const std::string& folder);

}  // namespace quorvane
