#pragma once
// The names of the program's stores in the data folder: the only files there it writes whole
// through a temporary of its own, so the only ones whose temporaries a crash can leave.

#include <array>
#include <string_view>

namespace quorvane {

inline constexpr std::string_view kPreferenceFileName = "preference.json";
inline constexpr std::string_view kAnalysisFileName = "analysis.json";
inline constexpr std::string_view kSensorListFileName = "sensors.json";
inline constexpr std::string_view kTransducerListFileName = "transducers.json";
inline constexpr std::string_view kRecordListFileName = "records.json";
inline constexpr std::string_view kScheduleListFileName = "schedules.json";

inline constexpr std::array<std::string_view, 6> kStoreFileNames = {kPreferenceFileName, kAnalysisFileName,
                                                                    kSensorListFileName, kTransducerListFileName,
                                                                    kRecordListFileName, kScheduleListFileName};

}  // namespace quorvane
