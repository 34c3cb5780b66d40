// Any schedules.json content, read by the schedule store itself: either the whole list is taken,
// with a next id past every stored one, and a save of it reads back to the very same file; or the
// four built-in schedules take its place, written at once, and the refused file is kept aside
// byte for byte, so nothing the user had is lost.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/model/preference.h"
#include "fuzz/fuzz_file_input.h"
#include "fuzz/fuzz_quiet.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const fs::path& folder = fuzzing::ownFolder(true);
  static const std::string path = Preference::getCalibrationScheduleListFile();
  // What the last input left aside goes, so every input starts from the file alone.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path() != path) fs::remove_all(entry.path(), ec);
  }
  if (!fuzzing::writeInput(path, data, size)) std::abort();

  DbCalibrationSchedules first;
  const bool taken = first.loadFromFile(path);
  first.loaded = true;
  const auto list = first.queryAll();
  if (!taken) {
    if (list.size() != 4 || first.nextId != 5) std::abort();
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path() == path) continue;
      ++aside;
      if (contents(entry.path()) != std::string(reinterpret_cast<const char*>(data), size)) {
        fuzzing::report("%s does not hold the refused file\n", entry.path().c_str());
        std::abort();
      }
    }
    if (aside != 1) {
      fuzzing::report("%d files kept aside\n", aside);
      std::abort();
    }
    DbCalibrationSchedules builtIns;
    if (!builtIns.loadFromFile(path)) std::abort();
    return 0;
  }
  for (const auto& schedule : list) {
    if (schedule->id >= first.nextId && schedule->id != std::numeric_limits<int64_t>::max()) {
      fuzzing::report("schedule id %lld not below the next id %lld\n", static_cast<long long>(schedule->id),
                      static_cast<long long>(first.nextId));
      std::abort();
    }
    for (const auto& item : schedule->items) {
      schedule->nearestIndexOfFreq(item.freq);
      schedule->indexOfEmptyFreq(item.freq + 1, 20);
    }
    schedule->finished();
    CalibrationSchedule copy = CalibrationSchedule::duplicate(*schedule);
    copy.setResult(1000, 1, 20);
  }
  if (!first.saveToFile(path)) std::abort();
  const std::string saved = contents(path);
  DbCalibrationSchedules second;
  if (!second.loadFromFile(path) || second.nextId != first.nextId) std::abort();
  second.loaded = true;
  if (second.queryAll().size() != list.size() || !second.saveToFile(path) || contents(path) != saved) {
    fuzzing::report("saved\n%s\nsaved again\n%s\n", saved.c_str(), contents(path).c_str());
    std::abort();
  }
  return 0;
}
