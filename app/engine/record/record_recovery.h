#pragma once
// Listing a recording that the program did not list itself: one a crash, a kill or a power cut
// left unfinished ("<start ms>-.wav"), or one finished and renamed whose entry never reached the
// saved list (a full disk at the stop, a crash between the rename and the save). The file is
// opened once, never through a symbolic link, locked, and read and written through that one
// descriptor. Its frames are what it holds: the whole frames between the data chunk's start and
// the end of the file, whatever sizes its header claims (a power cut may leave sizes ahead of
// the samples, or none); a file without our RMET chunk, which our writer did not cut short,
// keeps its own data size when that fits the file. The sizes and the RMET name and times are
// rewritten to match, an unfinished file is renamed as the recorder would have, and the entry is
// built from the file's own chunks. A file longer than 4 GiB, or with another name (a hard link)
// that is not the earlier name a rename by hard link left behind, is left untouched.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/record/db_record.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/record_file_names.h"
#include "app/l10n/user_text.h"

namespace quorvane {

struct RecoveredRecording {
  std::shared_ptr<DbRecord> entry;  // dataFile is the file's (new) name
  std::string finishedPath;
  RecordFileLock lock;  // held on the file until the entry is saved
};

struct RecoveryOutcome {
  std::optional<RecoveredRecording> recovered;
  bool busy = false;  // a recorder holds the file: it is no leftover
  // The name is gone: an unfinished file that held no sample (a crash while armed) was deleted,
  // or the name was the earlier of two a rename by hard link left, and the file keeps its later.
  bool removed = false;
  UserText error;  // why the file was left as it is, without its path
};

// The recorder's file fileName in directory, whose name says name. An unfinished file is named
// recordName; a finished one keeps the name its RMET chunk holds (recordName when it holds
// none). The start is the RMET start (written with the first block, so a triggered recording
// has its real start), to the millisecond from the file name where both agree; without a usable
// time (outside the years 1900 to 2200), now. The stop is the finished name's stop, else the
// start plus the frames at the rate.
RecoveryOutcome recoverRecording(const std::string& directory, const std::string& fileName,
                                 const RecorderFileName& name, const std::string& recordName,
                                 std::chrono::system_clock::time_point now);

}  // namespace quorvane
