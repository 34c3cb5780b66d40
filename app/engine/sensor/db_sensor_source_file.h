#pragma once
// The user's settings of every sensor ever saved (name, inputs with their sensitivity chains,
// id), stored whole in sensors.json in the data folder. The file is read once, on the first
// operation that needs the entries; refresh reads it again. Entries that cannot be read are
// kept as they were stored and written back, so nothing the user had is dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/sensor/sensor_source.h"
#include "app/model/atomic_file.h"
#include "app/model/json_file.h"

namespace quorvane {

class DBSensorSourceFile {
 public:
  using Entry = std::shared_ptr<SensorSource>;

  static constexpr const char* kNotFoundWhileUpdate = "Not sensor source found while update";

  // Reads the file once; later calls do nothing.
  void makesureLoaded();
  bool loaded() const { return loaded_; }
  // True when the whole file was read. Entries that cannot be read are kept aside as stored
  // (the others load) and the answer is false; a file that is no sensor list leaves the entries
  // and next id as they were and is kept aside before the next save. The next id is raised past
  // every stored id.
  bool loadFromFile();
  FileWriteResult saveToFile();
  // The load of a decoded file: nothing, changing nothing, when the top level is not a sensor
  // list; else whether every entry was read. Throws JsonError from document() for a value the
  // encoder refuses.
  std::optional<bool> readDocument(const Json& document);
  Json document() const;
  bool syncWithFile(bool load) { return load ? loadFromFile() : static_cast<bool>(saveToFile()); }

  // A source with an id updates its entry (kNotFoundWhileUpdate when there is none); one
  // without gets the next id, on itself and on a new entry copied from it. Answers the write.
  FileWriteResult save(SensorSource& source);
  Entry findById(int64_t id);
  // Copies the stored name, id and inputs of the first entry with the same maker, product and
  // serial number (exactly) and device type onto the source; false when there is none.
  bool query(SensorSource& source);
  // The list itself.
  std::vector<Entry>& loadAllSensorSources();
  // Forgets the entries and reads the file again.
  void refresh();

  int64_t nextId = 1;
  std::vector<Entry> sensors;

 private:
  JsonFile& file();

  bool loaded_ = false;
  std::vector<std::string> unreadable_;  // stored entry texts the reader refused
  std::unique_ptr<JsonFile> file_;
};

}  // namespace quorvane
