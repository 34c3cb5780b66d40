#pragma once
// One entry of the record list: a recording's name, its WAV file, the sensor and sample settings
// it was made with, each channel's calibration at recording time and the user's marks.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/calibration_digital_input.h"
#include "app/model/calibration_transducer.h"
#include "app/model/json.h"
#include "app/model/local_date_time.h"

namespace quorvane {

// "2024-05-01 10:20:30.123", with three more digits when the microseconds are not zero.
std::string formatRecordDateTime(const LocalDateTime& time);
// ISO 8601 date and time: "YYYY-MM-DD", then "T" or a blank and "hh:mm", optionally ":ss" and a
// fraction, optionally "Z" or an offset (converted to local time). Nothing for any other text.
std::optional<LocalDateTime> parseRecordDateTime(std::string_view text);

// One mark in a record.
class DbRecordSegment {
 public:
  DbRecordSegment() = default;
  DbRecordSegment(std::string name, double time, int64_t index) : name(std::move(name)), time(time), index(index) {}

  std::string name;
  double time = 0.0;  // seconds from the record start
  int64_t index = 0;  // frame index

  // {"name", "time", "index"}
  Json toMap() const;
};

class DbRecord {
 public:
  using Segment = std::shared_ptr<DbRecordSegment>;

  // The state a stored entry is read into: every field at its empty default, times at `now`.
  explicit DbRecord(const LocalDateTime& now = LocalDateTime::fromTimePoint(std::chrono::system_clock::now()));
  // A new entry: created now, no meta file, next mark 1, no range marks.
  DbRecord(std::string name, const LocalDateTime& start, const LocalDateTime& stop, std::string dataFile,
           std::string sensorName, std::string sensorId, int64_t freq, int64_t chs, SampleFormat format,
           std::vector<CalibrationDigitalInput> velumets, std::vector<CalibrationTransducer> transducers,
           std::vector<Segment> segments);

  std::string name;
  LocalDateTime start;
  LocalDateTime stop;
  std::string dataFile;  // relative to the record folder, or an absolute path
  std::string metaFile;
  std::string sensorName;
  std::string sensorId;
  int64_t freq = 0;
  int64_t chs = 0;
  SampleFormat format = SampleFormat::PCM24;
  std::vector<CalibrationDigitalInput> velumets;
  std::vector<CalibrationTransducer> transducers;
  int64_t nextSegId = 1;
  std::vector<Segment> segments;  // sorted by index, no index twice
  Segment rangeA;                 // not stored
  Segment rangeB;                 // not stored
  LocalDateTime createAt;

  Json toMap() const;
  // Reads a stored entry into this one. Throws JsonError on a missing key or a value of the
  // wrong kind; the entry is then half filled and must be discarded.
  void fromMap(const Json& map);

  std::chrono::microseconds recordLength() const;
  // "Seg " and the next mark number.
  std::string nextSegmentName() const;
  void updateNextSegId() { ++nextSegId; }
  // False when a mark at the same index exists; otherwise keeps the list sorted by index.
  bool insertSegment(const Segment& segment);
  // Removes that very mark; a range mark that was it becomes none.
  bool deleteSegment(const Segment& segment);
  // Position of the range mark in the list, -1 when none or not in it.
  int64_t rangeAIndex() const;
  int64_t rangeBIndex() const;
};

}  // namespace quorvane
