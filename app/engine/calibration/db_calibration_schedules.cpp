/*
 * Keeps the list of schedules in memory and mirrors it to one JSON file. The public operations
 * load the list on first use, change it in memory and then queue a write of the whole document.
 * Objects are recognised by address first and by id second, because callers hold shared pointers
 * to the very entries stored here. A failed load falls back to the built-in list, so the store has
 * schedules to offer either way.
 */
#include "app/engine/calibration/db_calibration_schedules.h"

#include <algorithm>
#include <limits>

#include "app/model/preference.h"

namespace quorvane {
namespace {

// Serves as a ceiling that add never gives out, so nextId++ cannot overflow.
constexpr int64_t kLastId = std::numeric_limits<int64_t>::max();

}  // namespace

JsonFile& DbCalibrationSchedules::fileFor(const std::string& path) {
  // The same JsonFile is reused while the path stays the same, so a mark set by markUnreadable
  // during a load is still there when the replacement is written. A new path destroys the old
  // object, and references returned earlier with it.
  if (!file_ || file_->path() != path) file_.emplace(path, nullptr, kListFileLimit);
  return *file_;
}

std::vector<DbCalibrationSchedules::Entry> DbCalibrationSchedules::queryAll() {
  makesureLoaded();
  return schedules_;
}

DbCalibrationSchedules::Entry DbCalibrationSchedules::create() {
  makesureLoaded();
  auto schedule = std::make_shared<CalibrationSchedule>();
  // nextId is only read here, so two calls without an add in between give the same name.
  schedule->name = "Schedule " + std::to_string(nextId);
  return schedule;
}

FileWriteResult DbCalibrationSchedules::add(Entry schedule, JsonFile::WriteDone done) {
  makesureLoaded();
  // A refusal calls done before add returns, while done has not yet been moved from.
  auto refuse = [&done](FileWriteResult failed) {
    if (done) done(failed);
    return failed;
  };
  if (!schedule) return refuse(FileWriteResult::failure("There is no schedule to add."));
  if (nextId == kLastId) return refuse(FileWriteResult::failure("No schedule id is left to give."));
  // The id and the list change before the write is queued, and a failed write does not undo them.
  schedule->id = nextId++;
  schedules_.push_back(std::move(schedule));
  return saveToFile(Preference::getCalibrationScheduleListFile(), std::move(done));
}

FileWriteResult DbCalibrationSchedules::update(const CalibrationSchedule& schedule, JsonFile::WriteDone done) {
  makesureLoaded();
  // A stored object was edited in place, so saving is enough; replacing it by a duplicate would
  // clear its results and detach it from the pointers callers hold.
  const bool own =
      std::any_of(schedules_.begin(), schedules_.end(), [&](const Entry& e) { return e.get() == &schedule; });
  if (!own) {
    auto it = std::find_if(schedules_.begin(), schedules_.end(), [&](const Entry& e) { return e->id == schedule.id; });
    if (it != schedules_.end()) *it = std::make_shared<CalibrationSchedule>(CalibrationSchedule::duplicate(schedule));
  }
  return saveToFile(Preference::getCalibrationScheduleListFile(), std::move(done));
}

FileWriteResult DbCalibrationSchedules::remove(const CalibrationSchedule& schedule, JsonFile::WriteDone done) {
  makesureLoaded();
  auto it = std::find_if(schedules_.begin(), schedules_.end(), [&](const Entry& e) { return e.get() == &schedule; });
  if (it == schedules_.end()) {
    it = std::find_if(schedules_.begin(), schedules_.end(), [&](const Entry& e) { return e->id == schedule.id; });
  }
  // The erase may release the last owner of the schedule the caller passed, so the parameter must
  // not be read after it.
  if (it != schedules_.end()) schedules_.erase(it);
  return saveToFile(Preference::getCalibrationScheduleListFile(), std::move(done));
}

void DbCalibrationSchedules::makesureLoaded() {
  if (loaded) return;
  syncWithFile(true);
  // Set even when the load returned false, since the built-in schedules are then in place and a
  // second load would discard later changes.
  loaded = true;
}

bool DbCalibrationSchedules::syncWithFile(bool load) {
  const std::string path = Preference::getCalibrationScheduleListFile();
  return load ? loadFromFile(path) : static_cast<bool>(saveToFile(path));
}

bool DbCalibrationSchedules::loadFromFile(const std::string& path) {
  JsonFile& file = fileFor(path);
  auto read = file.read();
  if (read.status == JsonFile::ReadStatus::ok) {
    try {
      const int64_t storedNext = json::getInt(read.value, "nextId");
      // Entries are gathered in a local list, so a JsonError in a late entry leaves schedules_
      // without a half-read file.
      std::vector<Entry> list;
      int64_t largestId = 0;
      for (const Json& map : json::getArray(read.value, "schedules")) {
        auto schedule = std::make_shared<CalibrationSchedule>(CalibrationSchedule::fromMap(map));
        largestId = std::max(largestId, schedule->id);
        list.push_back(std::move(schedule));
      }
      schedules_ = std::move(list);
      // A stored next id of 3 with a largest id of 7 gives 8. The largest possible id is kept as
      // it is because adding 1 would overflow, and the final 1 lifts a zero or negative stored
      // value.
      nextId = std::max({storedNext, largestId == kLastId ? kLastId : largestId + 1, int64_t{1}});
      return true;
    } catch (const JsonError&) {
      file.markUnreadable();
    }
  }
  // Reached both when the read did not succeed and when its content was malformed.
  defaults();
  saveToFile(path);
  return false;
}

FileWriteResult DbCalibrationSchedules::saveToFile(const std::string& path, JsonFile::WriteDone done) {
  Json list = Json::array();
  // The document is built from the schedules as they are now, so edits made after this call need
  // another save.
  for (const auto& schedule : schedules_) list.push_back(schedule->toMap());
  Json document = Json::object();
  document["nextId"] = nextId;
  document["schedules"] = std::move(list);
  return fileFor(path).queueWrite(document, -1, std::move(done));
}

void DbCalibrationSchedules::defaults() {
  schedules_.clear();
  auto builtIn = [this](const char* name, const char* unit, int64_t id, SpectrumUnit specU, double freq, double amp) {
    schedules_.push_back(
        std::make_shared<CalibrationSchedule>(CalibrationSchedule::fromList(name, unit, id, specU, {freq, amp})));
  };
  builtIn("Vibration 1g @ 159.2Hz", "g", 1, SpectrumUnit::amplitude, 159.2, 1.0);
  builtIn("Acoustic 114dB @ 250Hz", "dB", 2, SpectrumUnit::rms, 250.0, 114.0);
  builtIn("Acoustic 94dB @ 1kHz", "dB", 3, SpectrumUnit::rms, 1000.0, 94.0);
  builtIn("Acoustic 114dB @ 1kHz", "dB", 4, SpectrumUnit::rms, 1000.0, 114.0);
  // One past the built-in ids 1 to 4.
  nextId = 5;
}

}  // namespace quorvane
