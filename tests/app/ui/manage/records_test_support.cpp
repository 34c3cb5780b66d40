/*
 * Gives the record tests their outside help: a python child that reads files back, an environment
 * switch that makes the data folder unwritable, and entries over generated tones. toneRecord()
 * asks the preferences for the record folder on each call, so the data folder must be set up
 * first. BlockedDataDir changes QUORVANE_DATA_DIR for the whole process, so code run during its
 * lifetime sees the blocked path.
 */
#include "tests/app/ui/manage/records_test_support.h"

#include <cstdlib>
#include <fstream>

#include "app/engine/record/wav_reader.h"
#include "app/model/preference.h"

namespace quorvane::testing {

std::string python(const std::string& script, const std::string& arguments) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("records-check-" + std::to_string(::getpid()) + ".py");
  // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
  // closed before python opens it.
  std::ofstream(path) << script;
  const auto out = commandOutput("/usr/bin/python3 '" + path.string() + "' " + arguments + " 2>&1");
  std::filesystem::remove(path);
  return out ? *out : std::string("<failed>");
}

BlockedDataDir::BlockedDataDir(const std::filesystem::path& dataDir) {
  const char* now = std::getenv("QUORVANE_DATA_DIR");
  previous_ = now ? now : "";
  std::ofstream(dataDir / "blocker") << "x";
  setenv("QUORVANE_DATA_DIR", (dataDir / "blocker" / "data").c_str(), 1);
}

BlockedDataDir::~BlockedDataDir() { setenv("QUORVANE_DATA_DIR", previous_.c_str(), 1); }

LocalDateTime recordStart() {
  LocalDateTime t;
  t.year = 2024;
  t.month = 5;
  t.day = 1;
  t.hour = 10;
  t.minute = 20;
  t.second = 30;
  return t;
}

std::shared_ptr<DbRecord> toneRecord(const std::string& fileName, double seconds) {
  const std::filesystem::path path = std::filesystem::path(Preference::getRecordDirectory()) / fileName;
  // A file already there is reused as it is: a second call with the same name and another length
  // changes only the entry's stop time.
  if (!std::filesystem::exists(path)) makeTone(path, seconds);
  const LocalDateTime start = recordStart();
  // Counted in whole milliseconds, the rest cut off: 2.0 s gives 2000 ms and a stop at 10:20:32.
  const auto length = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  const LocalDateTime stop = LocalDateTime::fromTimePoint(start.toTimePoint() + length);
  const std::string name = fileName.substr(0, fileName.find('.'));
  return std::make_shared<DbRecord>(name, start, stop, fileName, "Sensor A", "id-1", 48000, 1, SampleFormat::PCM16,
                                    std::vector<CalibrationDigitalInput>{}, std::vector<CalibrationTransducer>{},
                                    std::vector<DbRecord::Segment>{});
}

}  // namespace quorvane::testing
