#pragma once
// The transducer list, stored whole in transducers.json. Any number of holders may exist; all
// holders of the same file in the process share one list, so none of them works on a stale copy
// and overwrites what another one saved. Entries are shared with the sensor inputs that link to
// them.

#include <cstddef>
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
  // Each change saves the whole list on the program's writer: its done (may be null) hears whether
  // it reached the disk once it did or failed, and the answer is that of JsonFile::queueWrite.
  // Gives the entry the next id (ids are never reused) and saves.
  // An entry the list could not read back (see Transducer::storeError), or no id left to give,
  // is refused with the reason and changes nothing.
  FileWriteResult add(Entry entry, JsonFile::WriteDone done = nullptr);
  // Saves entries edited in place; refused while an entry could not be read back.
  FileWriteResult update(JsonFile::WriteDone done = nullptr);
  // Removes that very entry and saves. When that save fails, the entry is back in the list where
  // it was (unless the list, read again meanwhile, holds it) before done hears it, and the next
  // save writes it; when a later save without it is already queued, one more is queued after it.
  FileWriteResult remove(const Entry& entry, JsonFile::WriteDone done = nullptr);
  // Forgets the list and loads the file again (for every holder of the file).
  void refresh();

  // Loads from or saves to the settings' transducers.json; answers whether it worked.
  bool syncWithFile(bool load);
  // All or nothing: on any failure the list and next id stay as they were. The next id is raised
  // past the largest stored id.
  bool loadFromFile(const std::string& path);
  FileWriteResult saveToFile(const std::string& path, JsonFile::WriteDone done = nullptr);

  int64_t nextId();
  bool loaded();

 private:
  struct Store;
  // The list of that file, shared with every other holder of it.
  Store& store(const std::string& path);
  Store& settingsStore();
  static void putBack(const std::shared_ptr<Store>& s, const Entry& entry, size_t position);

  std::shared_ptr<Store> store_;
};

}  // namespace quorvane
