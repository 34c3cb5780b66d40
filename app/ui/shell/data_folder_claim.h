#pragma once
// The start's claim on the data folder: one program per folder, as two would save their record
// lists over each other's.

#include <QString>

#include <cstdint>
#include <string>

namespace quorvane {

class DataFolderLock;
struct UserText;

// What a second start is told, in the active language; holder 0 when its id is unknown.
QString dataFolderBusyText(const std::string& folder, int64_t holder);
// What a start is told when the lock file's name holds no regular file, in the active language.
QString lockFileRefusedText(const std::string& lockFile, const UserText& why);
// What the window tells when the lock cannot be taken at all, in the active language.
QString runningWithoutLockText(const std::string& lockFile, const UserText& why);

struct DataFolderClaim {
  bool run = false;  // false: the user was told, and the program exits
  QString notice;    // for the window once it is open: the program runs without the lock
};

// Takes the folder's lock for the life of `lock`. When another program holds it, or the lock
// file's name holds something other than a regular file (a folder, a link, a device), so that no
// lock there could keep a second program out, the user is told (on stderr, and in a message box
// on a display, closing which ends the start) and the program is not to run. A lock that cannot
// be taken at all (a read-only folder, a file system without locks) is told on stderr and in the
// notice for the window, and the program runs without it.
DataFolderClaim claimDataFolder(DataFolderLock& lock, const std::string& folder);

}  // namespace quorvane
