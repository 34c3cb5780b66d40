#pragma once
// The names the recorder gives record files: "<start ms>-.wav" while a recording is written,
// "<start ms>-<stop ms>.wav" once it is finished (with "-2", "-3", ... when that name was
// taken), both in milliseconds since the epoch. A recording's file is created under a hidden
// name and takes its unfinished name only once it is locked, so no one ever sees an unlocked
// recording under a recorder's name.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/record/listed_file_names.h"

namespace quorvane {

int64_t recordEpochMillis(std::chrono::system_clock::time_point time);
// The time of milliseconds since the epoch when it falls in the years 1900 to 2200 of the local
// calendar, the range record times are kept in; nothing beyond it (where the clock overflows).
std::optional<std::chrono::system_clock::time_point> recordTimeOfMillis(int64_t millis);

// "<start ms>-.wav"
std::string unfinishedRecordFileName(int64_t startMillis);
// ".<start ms>-.wav.part": where a recording's file is created, before it is locked.
std::string creatingRecordFileName(int64_t startMillis);
// The start of a file name of that form, nothing for any other name.
std::optional<int64_t> creatingRecordStart(std::string_view fileName);
// The start of a file name of the unfinished form, nothing for any other name.
std::optional<int64_t> unfinishedRecordStart(std::string_view fileName);

// What a recorder's file name says: the start, and the stop once finished.
struct RecorderFileName {
  int64_t startMillis = 0;
  std::optional<int64_t> stopMillis;
};
// "<start ms>-.wav", "<start ms>-<stop ms>.wav" or "<start ms>-<stop ms>-<n>.wav"; nothing for
// any other name.
std::optional<RecorderFileName> parseRecorderFileName(std::string_view fileName);

// Renames from to exactly to, never replacing an existing file, by the ways the move below
// takes; false with the reason (and errno EEXIST when to exists).
bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& error);

// The system calls a move is made of, each answering 0 or -1 with errno set; a test replaces one
// to meet a file system that lacks it.
struct RecordFileMoveCalls {
  int (*renameNoReplace)(const char* from, const char* to);  // fails with EEXIST on a name in use
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
};
const RecordFileMoveCalls& systemRecordFileMoveCalls();

// Moves the file to stem + ".wav" in the directory without ever replacing an existing file, nor
// taking a name that an entry of the list gives (listed); a name in use gets "-2", "-3", ...
// before the extension. Answers the name used, or nothing with
// the reason (and errno set to the failure, EEXIST when every name is in use).
//
// The move is a rename that refuses an existing target; where the file system or the kernel
// lacks it, a hard link and the removal of the old name (when the old name cannot be removed, the
// new link is removed again and the move fails: a file never keeps both names); where the file
// system has no hard links either (FAT and exFAT on a USB stick), a rename once the target was
// seen not to exist.
std::optional<std::string> moveRecordFileWithoutReplacing(
    const std::string& from, const std::string& directory, const std::string& stem, std::string& error,
    const RecordFileMoveCalls& calls = systemRecordFileMoveCalls(), const ListedFileNames& listed = {});
// The same with another extension (with its dot; empty for none): stem + extension, else
// stem + "-2" + extension, ...
std::optional<std::string> moveFileWithoutReplacing(const std::string& from, const std::string& directory,
                                                    const std::string& stem, const std::string& extension,
                                                    std::string& error,
                                                    const RecordFileMoveCalls& calls = systemRecordFileMoveCalls(),
                                                    const ListedFileNames& listed = {});

}  // namespace quorvane
