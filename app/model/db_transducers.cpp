#include "app/model/db_transducers.h"

#include <algorithm>

#include "app/model/preference.h"

namespace quorvane {

void DbTransducers::makesureLoaded() {
  if (loaded_) return;
  syncWithFile(true);
  loaded_ = true;
}

std::vector<DbTransducers::Entry>& DbTransducers::queryAll() {
  makesureLoaded();
  return transducers_;
}

DbTransducers::Entry DbTransducers::find(int64_t id) {
  makesureLoaded();
  for (const auto& entry : transducers_) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

FileWriteResult DbTransducers::add(Entry entry) {
  makesureLoaded();
  entry->id = nextId_++;
  transducers_.push_back(std::move(entry));
  return saveToFile(Preference::getTransducerListFile());
}

FileWriteResult DbTransducers::update() {
  makesureLoaded();
  return saveToFile(Preference::getTransducerListFile());
}

FileWriteResult DbTransducers::remove(const Entry& entry) {
  makesureLoaded();
  transducers_.erase(std::remove(transducers_.begin(), transducers_.end(), entry), transducers_.end());
  return saveToFile(Preference::getTransducerListFile());
}

void DbTransducers::refresh() {
  transducers_.clear();
  loaded_ = false;
  makesureLoaded();
}

bool DbTransducers::syncWithFile(bool load) {
  std::string path = Preference::getTransducerListFile();
  return load ? loadFromFile(path) : static_cast<bool>(saveToFile(path));
}

JsonFile& DbTransducers::file(const std::string& path) {
  if (!file_ || file_->path() != path) file_.emplace(path);
  return *file_;
}

bool DbTransducers::loadFromFile(const std::string& path) {
  JsonFile& f = file(path);
  auto read = f.read();
  if (read.status != JsonFile::ReadStatus::ok) return false;
  try {
    int64_t nextId = json::getInt(read.value, "nextId");
    std::vector<Entry> entries;
    for (const Json& map : json::getArray(read.value, "transducers")) {
      auto entry = std::make_shared<Transducer>();
      entry->fromMap(json::asObject(map, "transducers"));
      entries.push_back(std::move(entry));
    }
    nextId_ = nextId;
    transducers_ = std::move(entries);
    return true;
  } catch (const JsonError&) {
    f.markUnreadable();
    return false;
  }
}

FileWriteResult DbTransducers::saveToFile(const std::string& path) {
  Json list = Json::array();
  for (const auto& entry : transducers_) list.push_back(entry->toMap());
  Json document = Json::object();
  document["nextId"] = nextId_;
  document["transducers"] = std::move(list);
  return file(path).write(document);
}

}  // namespace quorvane
