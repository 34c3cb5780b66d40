#pragma once
// The calibration schedules stored whole in schedules.json. A store is made for one operation of
// a screen and dropped afterwards: it reads the file on first use and writes the whole file
// after every change, on the program's writer: each change's done (may be null) hears whether it
// reached the disk once it did or failed, and the answer is that of JsonFile::queueWrite. A file
// that is missing, unreadable or malformed gives way to the four
// built-in schedules, and one that exists is kept aside (schedules.json.bad-<time>) before they
// replace it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/model/json_file.h"

namespace quorvane {

class DbCalibrationSchedules {
 public:
  using Entry = std::shared_ptr<CalibrationSchedule>;

  // The store's own schedule objects, in file order.
  std::vector<Entry> queryAll();
  // A new schedule, not added: "Schedule <nextId>", no unit, id 0, amplitude, no points.
  Entry create();
  // Gives the schedule the next id, appends that very object and writes the file; answers the
  // write. Refused (nothing changes) for a null schedule or when no id is left to give.
  FileWriteResult add(Entry schedule, JsonFile::WriteDone done = nullptr);
  // Writes the file after, unless the object is the store's own, replacing the first stored
  // schedule with its id by a copy of it (results cleared); an id not stored changes nothing.
  FileWriteResult update(const CalibrationSchedule& schedule, JsonFile::WriteDone done = nullptr);
  // Removes that very object, else the first stored schedule with its id, and writes the file.
  FileWriteResult remove(const CalibrationSchedule& schedule, JsonFile::WriteDone done = nullptr);

  // Loads the file once, whatever the outcome.
  void makesureLoaded();
  // Loads from or saves to the settings' schedules.json; answers whether it worked.
  bool syncWithFile(bool load);
  // All or nothing. On any failure the built-in schedules take the list's place and are written
  // to the path at once (a file that is there is kept aside first); answers false then. The next
  // id is raised past the largest stored id, so a new schedule never takes a stored one's id.
  bool loadFromFile(const std::string& path);
  // The whole list, compact, every real with a fraction or an exponent.
  FileWriteResult saveToFile(const std::string& path, JsonFile::WriteDone done = nullptr);
  // The four built-in schedules; next id 5.
  void defaults();

  int64_t nextId = 1;
  bool loaded = false;

 private:
  JsonFile& fileFor(const std::string& path);

  std::vector<Entry> schedules_;
  std::optional<JsonFile> file_;
};

}  // namespace quorvane
