/*
 * Turns a recording's list entry into JSON and back, and keeps its marks in frame order. Times
 * pass through one text form: the formatter writes what the parser reads, and the parser also
 * takes offsets and shorter forms. Reading throws on the first unusable value, which the list
 * loader catches so that it can keep the raw element. Marks are shared pointers compared by
 * identity, so the two range marks refer to objects in the mark list and are dropped when that
 * list is read anew.
 */
#include "app/engine/record/db_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

// The fraction is written in two parts so that whole milliseconds stay short: 123000 microseconds
// give ".123", while 123456 give ".123" and then "456". The parser reads up to six digits, so both
// forms come back unchanged.
std::string formatRecordDateTime(const LocalDateTime& t) {
  char text[64];
  const int64_t millis = t.microsecond / 1000;
  const int64_t micros = t.microsecond % 1000;
  int n = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
                        static_cast<long long>(t.year), static_cast<long long>(t.month), static_cast<long long>(t.day),
                        static_cast<long long>(t.hour), static_cast<long long>(t.minute),
                        static_cast<long long>(t.second), static_cast<long long>(millis));
  // snprintf returns a negative number on an encoding error, which as a size_t would be a huge
  // length; the clamp makes it an empty text.
  std::string out(text, static_cast<size_t>(std::max(n, 0)));
  if (micros != 0) {
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(micros));
    out += text;
  }
  return out;
}

namespace {

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view text, size_t& pos, size_t width, int64_t& out) {
  // Both pos and out are left alone unless all the digits are there.
  if (pos + width > text.size()) return false;
  int64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  out = value;
  return true;
}

// Steps over one required character; the end of the text counts as a mismatch.
bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Walks the text once with pos, each part starting where the last one stopped. Ranges are checked
// only after the whole text has matched, because two digits can still spell month 13 or hour 99.
std::optional<LocalDateTime> parseRecordDateTime(std::string_view text) {
  LocalDateTime t;
  size_t pos = 0;
  if (!digits(text, pos, 4, t.year) || !expect(text, pos, '-') || !digits(text, pos, 2, t.month) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, t.day)) {
    return std::nullopt;
  }
  // A date may stand alone, but whatever follows it must begin with a separator and a time, so an
  // offset right after the date is refused.
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!digits(text, pos, 2, t.hour) || !expect(text, pos, ':') || !digits(text, pos, 2, t.minute)) {
      return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!digits(text, pos, 2, t.second)) return std::nullopt;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        size_t first = pos;
        int64_t micro = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // Digits after the sixth are stepped over but not counted, which cuts instead of
          // rounding: ".1234567" gives 123456.
          if (pos - first < 6) micro = micro * 10 + (text[pos] - '0');
          ++pos;
        }
        if (pos == first) return std::nullopt;
        // Short fractions are scaled up to microseconds: ".5" is read as 5 and multiplied by ten
        // five times, giving 500000.
        for (size_t n = pos - first; n < 6; ++n) micro *= 10;
        t.microsecond = micro;
      }
    }
  }
  std::optional<std::chrono::minutes> offset;
  if (pos < text.size()) {
    if (text[pos] == 'Z' || text[pos] == 'z') {
      ++pos;
      offset = std::chrono::minutes(0);
    } else if (text[pos] == '+' || text[pos] == '-') {
      const int sign = text[pos] == '-' ? -1 : 1;
      ++pos;
      int64_t hours = 0, minutes = 0;
      if (!digits(text, pos, 2, hours)) return std::nullopt;
      // The colon is optional, so "+05:30", "+0530" and "+05" are all read.
      if (pos < text.size() && text[pos] == ':') ++pos;
      if (pos < text.size() && !digits(text, pos, 2, minutes)) return std::nullopt;
      if (hours > 23 || minutes > 59) return std::nullopt;
      // The sign covers hours and minutes together: "-05:30" is -330 minutes, not -300 + 30.
      offset = std::chrono::minutes(sign * (hours * 60 + minutes));
    }
  }
  // Text left over here was recognised by no step above, so the whole input is refused.
  if (pos != text.size()) return std::nullopt;

  using namespace std::chrono;
  const year_month_day date{year(static_cast<int>(t.year)), month(static_cast<unsigned>(t.month)),
                            day(static_cast<unsigned>(t.day))};
  // ok() knows month lengths and leap years, so 2023-02-29 fails here. Second 60 is refused too.
  if (!date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  if (offset) {
    // The clock's range; a moment outside it cannot be converted.
    if (t.year < 1900 || t.year > 2200) return std::nullopt;
    // Local time is UTC plus the offset, so the offset is subtracted: 10:00 at +02:00 is 08:00
    // UTC.
    auto utc =
        sys_days(date) + hours(t.hour) + minutes(t.minute) + seconds(t.second) + microseconds(t.microsecond) - *offset;
    return LocalDateTime::fromTimePoint(time_point_cast<system_clock::duration>(utc));
  }
  return t;
}

Json DbRecordSegment::toMap() const {
  Json map = Json::object();
  map["name"] = name;
  map["time"] = time;
  map["index"] = index;
  return map;
}

DbRecord::DbRecord(const LocalDateTime& now) : start(now), stop(now), createAt(now) {}

// The marks are taken in the order given, so the caller must pass them sorted by index and without
// duplicates; insertSegment relies on it.
DbRecord::DbRecord(std::string name, const LocalDateTime& start, const LocalDateTime& stop, std::string dataFile,
                   std::string sensorName, std::string sensorId, int64_t freq, int64_t chs, SampleFormat format,
                   std::vector<CalibrationDigitalInput> velumets, std::vector<CalibrationTransducer> transducers,
                   std::vector<Segment> segments)
    : name(std::move(name)),
      start(start),
      stop(stop),
      dataFile(std::move(dataFile)),
      sensorName(std::move(sensorName)),
      sensorId(std::move(sensorId)),
      freq(freq),
      chs(chs),
      format(format),
      velumets(std::move(velumets)),
      transducers(std::move(transducers)),
      segments(std::move(segments)),
      createAt(LocalDateTime::fromTimePoint(std::chrono::system_clock::now())) {}

Json DbRecord::toMap() const {
  Json map = Json::object();
  map["name"] = name;
  map["start"] = formatRecordDateTime(start);
  map["stop"] = formatRecordDateTime(stop);
  map["createAt"] = formatRecordDateTime(createAt);
  map["dataFile"] = dataFile;
  map["metaFile"] = metaFile;
  map["sensorName"] = sensorName;
  map["sensorId"] = sensorId;
  map["freq"] = freq;
  map["chs"] = chs;
  // Stored as the enumerator's number, so reordering SampleFormat would change the meaning of
  // lists already saved.
  map["format"] = static_cast<int64_t>(format);
  Json list = Json::array();
  for (const auto& v : velumets) list.push_back(v.toMap());
  map["velumets"] = std::move(list);
  list = Json::array();
  for (const auto& t : transducers) list.push_back(t.toMap());
  map["transducers"] = std::move(list);
  map["nextSeg"] = nextSegId;
  list = Json::array();
  // Every pointer is followed unchecked, so the list must hold no null mark; insertSegment refuses
  // them.
  for (const auto& s : segments) list.push_back(s->toMap());
  map["segments"] = std::move(list);
  return map;
}

namespace {

// The error names the key and quotes the text, as the parser itself only reports that it failed.
LocalDateTime getDateTime(const Json& map, std::string_view key) {
  std::string text = json::getString(map, key);
  auto time = parseRecordDateTime(text);
  if (!time) throw JsonError(std::string(key) + ": not a date and time: " + text);
  return *time;
}

}  // namespace

void DbRecord::fromMap(const Json& map) {
  json::asObject(map, "record");
  name = json::getString(map, "name");
  dataFile = json::getString(map, "dataFile");
  metaFile = json::getString(map, "metaFile");
  sensorName = json::getString(map, "sensorName");
  sensorId = json::getString(map, "sensorId");
  start = getDateTime(map, "start");
  stop = getDateTime(map, "stop");
  freq = json::getInt(map, "freq");
  chs = json::getInt(map, "chs");
  int64_t position = json::getInt(map, "format");
  // The bound takes PCM32 as the highest value; a format numbered above it is refused until this
  // check is extended.
  if (position < 0 || position > static_cast<int64_t>(SampleFormat::PCM32)) {
    throw JsonError("format: no sample format at position " + std::to_string(position));
  }
  format = static_cast<SampleFormat>(position);
  // Needs start to be read already, since an entry without a creation time takes that one.
  createAt = json::has(map, "createAt") ? getDateTime(map, "createAt") : start;

  velumets.clear();
  const Json* storedVelumets = json::optArray(map, "velumets");
  if (storedVelumets) {
    for (const Json& item : *storedVelumets) {
      CalibrationDigitalInput input;
      // Zeroed before reading so that a default of the type cannot pass for a stored figure in the
      // check below.
      input.count = 0;
      input.value = 0.0;
      input.unit = "";
      input.fromMap(json::asObject(item, "velumets"));
      // A missing count or value would stay 0, a figure nothing can be scaled with.
      if (input.count == 0 || input.value == 0.0) throw JsonError("velumets: count and value are required");
      velumets.push_back(std::move(input));
    }
  }
  transducers.clear();
  // A stored transducer list wins even when it is empty; deriving one from the digital inputs
  // happens only when it is absent.
  if (const Json* stored = json::optArray(map, "transducers")) {
    for (const Json& item : *stored) {
      CalibrationTransducer transducer;
      transducer.fromMap(json::asObject(item, "transducers"));
      transducers.push_back(std::move(transducer));
    }
  } else if (storedVelumets) {
    // Entries older than the transducer list describe each channel by its digital input alone.
    for (const auto& input : velumets) {
      CalibrationTransducer transducer;
      // Counts per unit: a count of 1000 for a value of 4.0 gives 250. A tiny value can push the
      // quotient to infinity and an infinite one makes it zero, hence the check that follows.
      transducer.sens = static_cast<double>(input.count) / input.value;
      if (!std::isfinite(transducer.sens) || transducer.sens == 0.0) {
        throw JsonError("velumets: the digital input " + input.toString() + " gives no sensitivity");
      }
      transducer.left = "";
      transducer.right = input.unit;
      transducers.push_back(std::move(transducer));
    }
  }
  nextSegId = json::optInt(map, "nextSeg").value_or(1);

  // Marks keep their stored order, which toMap took from the sorted list; nothing is sorted here.
  segments.clear();
  if (const Json* stored = json::optArray(map, "segments")) {
    for (const Json& item : *stored) {
      json::asObject(item, "segments");
      segments.push_back(std::make_shared<DbRecordSegment>(json::getString(item, "name"), json::getDouble(item, "time"),
                                                           json::getInt(item, "index")));
    }
  }
  // The marks above are new objects, so range marks kept from before would point at none of them.
  rangeA.reset();
  rangeB.reset();
}

namespace {

bool withinClock(const LocalDateTime& t) { return t.year >= 1900 && t.year <= 2200; }

// The wall-clock time as microseconds since 1970, without time zone.
std::chrono::microseconds civil(const LocalDateTime& t) {
  using namespace std::chrono;
  const year_month_day date{year(static_cast<int>(t.year)), month(static_cast<unsigned>(t.month)),
                            day(static_cast<unsigned>(t.day))};
  return duration_cast<microseconds>(sys_days(date).time_since_epoch()) + hours(t.hour) + minutes(t.minute) +
         seconds(t.second) + microseconds(t.microsecond);
}

}  // namespace

// The wall-clock difference is the fallback for years the clock cannot convert. When both ends
// convert, real elapsed time replaces it: where clocks jump from 02:00 to 03:00, a recording from
// 01:30 to 03:30 lasted one hour, not two.
std::chrono::microseconds DbRecord::recordLength() const {
  std::chrono::microseconds length = civil(stop) - civil(start);
  if (withinClock(start) && withinClock(stop)) {
    length = std::chrono::duration_cast<std::chrono::microseconds>(stop.toTimePoint() - start.toTimePoint());
  }
  // A stop stored before its start is no length.
  return std::max(length, std::chrono::microseconds::zero());
}

// Only reads the counter; until updateNextSegId is called, the same name is given again.
std::string DbRecord::nextSegmentName() const { return "Seg " + std::to_string(nextSegId); }

bool DbRecord::insertSegment(const Segment& segment) {
  if (!segment) return false;
  for (const auto& s : segments) {
    if (s->index == segment->index) return false;
  }
  // Inserts before the first larger index, or at the end if there is none: 200 added to 100 and
  // 300 lands between them.
  auto at = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return s->index > segment->index; });
  segments.insert(at, segment);
  return true;
}

// Matches the pointer, not the index or name, and answers true even when the mark was not in the
// list.
bool DbRecord::deleteSegment(const Segment& segment) {
  std::erase(segments, segment);
  if (rangeA == segment) rangeA.reset();
  if (rangeB == segment) rangeB.reset();
  return true;
}

namespace {

// Searched on each call instead of being stored, so the position stays right after inserts and
// deletes shift the list.
int64_t positionOf(const std::vector<DbRecord::Segment>& segments, const DbRecord::Segment& mark) {
  if (!mark) return -1;
  auto at = std::find(segments.begin(), segments.end(), mark);
  return at == segments.end() ? -1 : at - segments.begin();
}

}  // namespace

int64_t DbRecord::rangeAIndex() const { return positionOf(segments, rangeA); }
int64_t DbRecord::rangeBIndex() const { return positionOf(segments, rangeB); }

}  // namespace quorvane
