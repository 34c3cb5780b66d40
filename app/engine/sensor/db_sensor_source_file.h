#pragma once
// The user's settings of every sensor ever saved (name, inputs with their sensitivity chains,
// id), stored whole in sensors.json in the data folder. The file is read once, on the first
// operation that needs the entries; refresh reads it again. A file that cannot be used whole is
// kept aside as it is, so nothing the user had is dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // True when the whole file was read. A file that cannot be used whole is kept aside byte for
  // byte as it is read, told to the kept-aside listener, and the answer is false: when some of its
  // sensors still read (every entry of a whole file that reads, or those whole before the damage of
  // a file cut short), they are in use and written back at once, so no holder that reads the file
  // later (the calibration screen makes its own) saves less over them; when none does, the
  // entries stay as they were. The next id is raised past every id the file names, those lying
  // only in the kept copy too, and a damaged file that names any is written back with it, so no
  // new sensor takes the id of one kept aside.
  bool loadFromFile();
  // The whole list, on the program's writer: done (may be null) hears whether it reached the disk
  // once it did or failed; the answer is that of JsonFile::queueWrite.
  FileWriteResult saveToFile(JsonFile::WriteDone done = nullptr);
  // The load of a decoded file: nothing, changing nothing, when the top level is not a sensor
  // list; else whether every entry was read. Throws JsonError from document() for a value the
  // encoder refuses.
  std::optional<bool> readDocument(const Json& document);
  Json document() const;
  // The entry texts of a sensor list that is not JSON: those of its "sensors" list that were whole
  // before the damage, and one cut just before its closing quote (the list's own end cut off),
  // since its own JSON text may still be whole.
  static std::vector<std::string> entryTextsBeforeDamage(std::string_view text);
  // The least next id a damaged sensor list allows: its own next id (written before the sensors,
  // so a list cut short still holds it) or one past the largest id any of its entries names,
  // whether it reads or not; 1 when it names none.
  static int64_t nextIdOfDamaged(std::string_view text);
  bool syncWithFile(bool load) { return load ? loadFromFile() : static_cast<bool>(saveToFile()); }

  // A source with an id updates its entry (kNotFoundWhileUpdate when there is none); one
  // without gets the next id, on itself and on a new entry copied from it; then the list is saved
  // as saveToFile does.
  FileWriteResult save(SensorSource& source, JsonFile::WriteDone done = nullptr);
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
  struct ReadEntries {
    std::vector<Entry> sensors;
    std::vector<std::string> unreadable;
    int64_t nextId = 1;
  };
  JsonFile& file();
  // The sources of stored entry texts, those refused kept as texts.
  static ReadEntries readEntries(std::vector<std::string> texts, int64_t storedNextId);
  // Keeps the file aside for that reason, telling it, and then writes back the sensors read.
  void keepAsideAndWriteBack(UserText why, bool writeBack);

  bool loaded_ = false;
  std::vector<std::string> unreadable_;  // stored entry texts the reader refused
  std::unique_ptr<JsonFile> file_;
};

}  // namespace quorvane
