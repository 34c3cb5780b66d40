#pragma once
// The transducer list, stored whole in transducers.json. Every user holds its own object and
// loads it on first use; entries are shared with the sensor inputs that link to them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/json_file.h"
#include "app/model/transducer.h"

namespace quorvane {

class DbTransducers {
 public:
  using Entry = std::shared_ptr<Transducer>;

  // Loads once per object; a missing or unreadable file leaves an empty list and is not retried
  // until refresh. An unreadable file is kept aside before the next save replaces it.
  void makesureLoaded();
  // The list itself.
  std::vector<Entry>& queryAll();
  // The first entry with that id, or null.
  Entry find(int64_t id);
  // Gives the entry the next id (ids are never reused) and saves; answers the save's result.
  FileWriteResult add(Entry entry);
  // Saves entries edited in place.
  FileWriteResult update();
  // Removes that very entry and saves.
  FileWriteResult remove(const Entry& entry);
  // Forgets the list and loads the file again.
  void refresh();

  // Loads from or saves to the settings' transducers.json; answers whether it worked.
  bool syncWithFile(bool load);
  // All or nothing: on any failure the list and next id stay as they were.
  bool loadFromFile(const std::string& path);
  FileWriteResult saveToFile(const std::string& path);

  int64_t nextId() const { return nextId_; }
  bool loaded() const { return loaded_; }

 private:
  JsonFile& file(const std::string& path);

  int64_t nextId_ = 1;
  std::vector<Entry> transducers_;
  bool loaded_ = false;
  std::optional<JsonFile> file_;
};

}  // namespace quorvane
