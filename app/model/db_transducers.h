#pragma once
// The transducer list, stored whole in transducers.json. Any number of holders may exist; all
// holders of the same file in the process share one list, so none of them works on a stale copy
// and overwrites what another one saved. Entries are shared with the sensor inputs that link to
// them.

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

  // Loads once per list; a missing or unreadable file leaves an empty list and is not retried
  // until refresh. An unreadable file is kept aside as it is read (and told to the kept-aside
  // listener), or, when that fails, before the next save replaces it.
  void makesureLoaded();
  // The list itself.
  std::vector<Entry>& queryAll();
  // The first entry with that id, or null.
  Entry find(int64_t id);
  // Gives the entry the next id (ids are never reused) and saves; answers the save's result.
  // An entry the list could not read back (see Transducer::storeError), or no id left to give,
  // is refused with the reason and changes nothing.
  FileWriteResult add(Entry entry);
  // Saves entries edited in place; refused while an entry could not be read back.
  FileWriteResult update();
  // Removes that very entry and saves.
  FileWriteResult remove(const Entry& entry);
  // Forgets the list and loads the file again (for every holder of the file).
  void refresh();

  // Loads from or saves to the settings' transducers.json; answers whether it worked.
  bool syncWithFile(bool load);
  // All or nothing: on any failure the list and next id stay as they were. The next id is raised
  // past the largest stored id.
  bool loadFromFile(const std::string& path);
  FileWriteResult saveToFile(const std::string& path);

  int64_t nextId();
  bool loaded();

 private:
  struct Store;
  // The list of that file, shared with every other holder of it.
  Store& store(const std::string& path);
  Store& settingsStore();

  std::shared_ptr<Store> store_;
};

}  // namespace quorvane
