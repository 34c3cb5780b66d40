#pragma once
// The names the recorder gives record files: "<start ms>-.wav" while a recording is written,
// "<start ms>-<stop ms>.wav" once it is finished, both in milliseconds since the epoch.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

int64_t recordEpochMillis(std::chrono::system_clock::time_point time);

// "<start ms>-.wav"
std::string unfinishedRecordFileName(int64_t startMillis);
// The start of a file name of that form, nothing for any other name.
std::optional<int64_t> unfinishedRecordStart(std::string_view fileName);

// Moves the file to stem + ".wav" in the directory without ever replacing an existing file; a
// name in use gets "-2", "-3", ... before the extension. Answers the name used, or nothing with
// the reason.
std::optional<std::string> moveRecordFileWithoutReplacing(const std::string& from, const std::string& directory,
                                                          const std::string& stem, std::string& error);

}  // namespace quorvane
