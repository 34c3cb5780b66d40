#pragma once
// Finishing a recording that the program did not end itself (a crash, a kill, a power loss): the
// recorder's file "<start ms>-.wav" is whole up to its last block, since the writer patches its
// sizes as it grows, but its metadata still lacks the times and nothing lists it. Finishing
// writes the record name and times into the file, cuts off a block that was being appended when
// the program died, and renames it as the recorder would have.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/record/db_record.h"
#include "app/engine/record/record_file_lock.h"

namespace quorvane {

struct RecoveredRecording {
  std::shared_ptr<DbRecord> entry;  // named recordName; dataFile is the finished name
  std::string finishedPath;
  std::string unfinishedPath;
  RecordFileLock lock;  // held on the file until the entry is saved
};

struct RecoveryOutcome {
  std::optional<RecoveredRecording> recovered;
  bool busy = false;  // a recorder holds the file: it is no leftover
  std::string error;  // why the file was left as it is
};

// The unfinished recording fileName in directory, started at startMillis: the start time comes
// from the name, the stop time from the frames the file declares and its rate, the sensor and
// the calibration from its own chunks.
RecoveryOutcome finishUnfinishedRecording(const std::string& directory, const std::string& fileName,
                                          int64_t startMillis, const std::string& recordName);

// Gives the finished file its unfinished name again, so the next load tries it once more.
bool undoRecovery(const RecoveredRecording& recovered, std::string& error);

}  // namespace quorvane
