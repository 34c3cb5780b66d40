#include "app/model/db_transducers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include "app/model/preference.h"

namespace quorvane {

struct DbTransducers::Store {
  explicit Store(const std::string& path) : file(path) {}
  JsonFile file;
  int64_t nextId = 1;
  std::vector<Entry> transducers;
  bool loaded = false;
  int unheard = 0;  // saves queued whose outcome has not come back
};

namespace {

constexpr int64_t kNoIdLeft = std::numeric_limits<int64_t>::max();

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Lists by file; a list lives as long as one of its holders does.
template <typename Store>
std::map<std::string, std::weak_ptr<Store>>& registry() {
  static std::map<std::string, std::weak_ptr<Store>> stores;
  return stores;
}

std::string keyOf(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

DbTransducers::Store& DbTransducers::store(const std::string& path) {
  if (store_ && store_->file.path() == path) return *store_;
  std::lock_guard lock(registryMutex());
  auto& stores = registry<Store>();
  std::string key = keyOf(path);
  auto found = stores.find(key);
  std::shared_ptr<Store> shared = found != stores.end() ? found->second.lock() : nullptr;
  if (!shared) {
    std::erase_if(stores, [](const auto& item) { return item.second.expired(); });
    shared = std::make_shared<Store>(path);
    stores[key] = shared;
  }
  store_ = std::move(shared);
  return *store_;
}

DbTransducers::Store& DbTransducers::settingsStore() { return store(Preference::getTransducerListFile()); }

void DbTransducers::makesureLoaded() {
  Store& s = settingsStore();
  if (s.loaded) return;
  syncWithFile(true);
  s.loaded = true;
}

std::vector<DbTransducers::Entry>& DbTransducers::queryAll() {
  makesureLoaded();
  return settingsStore().transducers;
}

DbTransducers::Entry DbTransducers::find(int64_t id) {
  makesureLoaded();
  for (const auto& entry : settingsStore().transducers) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

namespace {

FileWriteResult refusal(const Transducer& entry, const std::string& why) {
  return FileWriteResult::failure("The transducer " + entry.name() + " cannot be stored: " + why);
}

// The first entry the list could not read back, with the reason.
std::optional<FileWriteResult> storeProblem(const std::vector<DbTransducers::Entry>& entries) {
  for (const auto& entry : entries) {
    if (auto why = entry->storeError()) return refusal(*entry, *why);
  }
  return std::nullopt;
}

}  // namespace

FileWriteResult DbTransducers::add(Entry entry, JsonFile::WriteDone done) {
  makesureLoaded();
  Store& s = settingsStore();
  auto refuse = [&done](FileWriteResult failed) {
    if (done) done(failed);
    return failed;
  };
  if (auto why = entry->storeError()) return refuse(refusal(*entry, *why));
  if (auto problem = storeProblem(s.transducers)) return refuse(*problem);
  if (s.nextId >= kNoIdLeft) return refuse(refusal(*entry, "the list has no id left to give"));
  entry->id = s.nextId++;
  s.transducers.push_back(std::move(entry));
  return saveToFile(s.file.path(), std::move(done));
}

FileWriteResult DbTransducers::update(JsonFile::WriteDone done) {
  makesureLoaded();
  return saveToFile(settingsStore().file.path(), std::move(done));
}

FileWriteResult DbTransducers::remove(const Entry& entry, JsonFile::WriteDone done) {
  makesureLoaded();
  Store& s = settingsStore();
  auto at = std::find(s.transducers.begin(), s.transducers.end(), entry);
  if (at == s.transducers.end()) return saveToFile(s.file.path(), std::move(done));
  const auto position = static_cast<size_t>(at - s.transducers.begin());
  s.transducers.erase(at);
  // A delete that did not reach the disk puts the entry back where it was, so that the list the
  // screens show and the next save writes is the one the file still holds.
  return saveToFile(s.file.path(), [stored = std::weak_ptr<Store>(store_), entry, position,
                                    done = std::move(done)](const FileWriteResult& written) {
    if (auto back = stored.lock(); back && !written) putBack(back, entry, position);
    if (done) done(written);
  });
}

void DbTransducers::putBack(const std::shared_ptr<Store>& s, const Entry& entry, size_t position) {
  // The list may have been read again meanwhile, from what the failed save was to write.
  auto& list = s->transducers;
  if (std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e == entry || e->id == entry->id; })) return;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())), entry);
  // A save queued after the failed one writes the list without the entry: one more, after it,
  // writes it back. Nobody asked for it, so only the log hears its failure.
  if (s->unheard == 0) return;
  DbTransducers holder;
  holder.store_ = s;
  holder.saveToFile(s->file.path(), [](const FileWriteResult& written) {
    if (!written) std::fprintf(stderr, "The transducer list could not be written back: %s\n", written.error.c_str());
  });
}

void DbTransducers::refresh() {
  Store& s = settingsStore();
  s.transducers.clear();
  s.loaded = false;
  makesureLoaded();
}

bool DbTransducers::syncWithFile(bool load) {
  std::string path = Preference::getTransducerListFile();
  return load ? loadFromFile(path) : static_cast<bool>(saveToFile(path));
}

bool DbTransducers::loadFromFile(const std::string& path) {
  Store& s = store(path);
  auto read = s.file.read();
  if (read.status == JsonFile::ReadStatus::missing) return false;
  // An unusable list goes aside, and is named to the user, when it is read rather than at the
  // next save: until then the screens would show no entries and say nothing.
  if (read.status != JsonFile::ReadStatus::ok) {
    s.file.keepUnreadableAside(true);
    return false;
  }
  try {
    int64_t nextId = json::getInt(read.value, "nextId");
    int64_t largestId = 0;
    std::vector<Entry> entries;
    const Json& list = json::getArray(read.value, "transducers");
    entries.reserve(list.size());
    for (const Json& map : list) {
      auto entry = std::make_shared<Transducer>();
      entry->fromMap(json::asObject(map, "transducers"));
      largestId = std::max(largestId, entry->id);
      entries.push_back(std::move(entry));
    }
    // A hand-edited next id at or below a stored one would give two entries the same id.
    s.nextId = std::max(nextId, largestId == kNoIdLeft ? kNoIdLeft : largestId + 1);
    s.transducers = std::move(entries);
    return true;
  } catch (const JsonError&) {
    s.file.markUnreadable();
    s.file.keepUnreadableAside(true);
    return false;
  }
}

FileWriteResult DbTransducers::saveToFile(const std::string& path, JsonFile::WriteDone done) {
  Store& s = store(path);
  if (auto problem = storeProblem(s.transducers)) {
    if (done) done(*problem);
    return *problem;
  }
  Json list = Json::array();
  for (const auto& entry : s.transducers) list.push_back(entry->toMap());
  Json document = Json::object();
  document["nextId"] = s.nextId;
  document["transducers"] = std::move(list);
  ++s.unheard;
  return s.file.queueWrite(document, 2,
                           [stored = std::weak_ptr<Store>(store_), done = std::move(done)](const FileWriteResult& r) {
                             if (auto s = stored.lock()) --s->unheard;
                             if (done) done(r);
                           });
}

int64_t DbTransducers::nextId() { return settingsStore().nextId; }

bool DbTransducers::loaded() { return settingsStore().loaded; }

}  // namespace quorvane
