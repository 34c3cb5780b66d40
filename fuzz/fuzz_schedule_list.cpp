// Any schedules.json content either reads as a whole or is refused with a JsonError, never a
// crash. What was read writes back as a document that reads again to the very same document, so
// a save never drops or changes a schedule.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/model/json.h"

namespace {

using quorvane::CalibrationSchedule;
using quorvane::Json;

// The schedule list the way the store reads it; throws JsonError where the store refuses.
std::vector<CalibrationSchedule> readList(const Json& document) {
  quorvane::json::getInt(document, "nextId");
  std::vector<CalibrationSchedule> list;
  for (const Json& map : quorvane::json::getArray(document, "schedules")) {
    list.push_back(CalibrationSchedule::fromMap(map));
  }
  return list;
}

Json writeList(const std::vector<CalibrationSchedule>& list) {
  Json schedules = Json::array();
  for (const auto& s : list) schedules.push_back(s.toMap());
  Json document = Json::object();
  document["nextId"] = 1;
  document["schedules"] = std::move(schedules);
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CalibrationSchedule> first;
  try {
    first = readList(quorvane::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const quorvane::JsonError&) {
    return 0;
  }
  for (auto& schedule : first) {
    for (const auto& item : schedule.items) {
      schedule.nearestIndexOfFreq(item.freq);
      schedule.indexOfEmptyFreq(item.freq + 1, 20);
    }
    schedule.setResult(1000, 1, 20);
    schedule.finished();
    schedule = CalibrationSchedule::duplicate(schedule);
  }
  const std::string text = quorvane::dumpJson(writeList(first));
  const auto second = readList(quorvane::parseJson(text));
  if (second.size() != first.size() || quorvane::dumpJson(writeList(second)) != text) std::abort();
  return 0;
}
