#include "app/engine/sensor/db_sensor_source_file.h"

#include <algorithm>
#include <limits>

#include "app/model/db_transducers.h"
#include "app/model/preference.h"

namespace quorvane {

JsonFile& DBSensorSourceFile::file() {
  std::string path = Preference::getSensorSourcesFile();
  if (!file_ || file_->path() != path) file_ = std::make_unique<JsonFile>(path);
  return *file_;
}

void DBSensorSourceFile::makesureLoaded() {
  if (loaded_) return;
  loadFromFile();
  loaded_ = true;
}

namespace {

// The id an entry text holds, when it holds one at all.
int64_t storedId(const std::string& text) {
  try {
    return json::optInt(parseJson(text), "databaseId").value_or(0);
  } catch (const JsonError&) {
    return 0;
  }
}

}  // namespace

bool DBSensorSourceFile::loadFromFile() {
  JsonFile& f = file();
  auto read = f.read();
  if (read.status != JsonFile::ReadStatus::ok) return false;
  auto complete = readDocument(read.value);
  if (!complete) {
    f.markUnreadable();
    return false;
  }
  loaded_ = true;
  return *complete;
}

std::optional<bool> DBSensorSourceFile::readDocument(const Json& document) {
  int64_t storedNextId = 0;
  std::vector<std::string> texts;
  try {
    storedNextId = json::getInt(document, "nextId");
    for (const Json& item : json::getArray(document, "sensors")) texts.push_back(json::asString(item, "sensors"));
  } catch (const JsonError&) {
    return std::nullopt;
  }
  DbTransducers transducers;
  std::vector<Entry> entries;
  std::vector<std::string> unreadable;
  int64_t largestId = 0;
  for (auto& text : texts) {
    auto source = std::make_shared<SensorSource>();
    try {
      source->fromJson(text);
      source->loadTransducersFromDB(transducers);
      largestId = std::max(largestId, source->databaseId);
      entries.push_back(std::move(source));
    } catch (const std::exception&) {
      largestId = std::max(largestId, storedId(text));
      unreadable.push_back(std::move(text));
    }
  }
  // A next id at or below a stored one would give two sensors the same id.
  nextId = largestId < std::numeric_limits<int64_t>::max() ? std::max(storedNextId, largestId + 1) : storedNextId;
  sensors = std::move(entries);
  unreadable_ = std::move(unreadable);
  return unreadable_.empty();
}

Json DBSensorSourceFile::document() const {
  Json list = Json::array();
  for (const auto& source : sensors) list.push_back(source->toJson());
  for (const auto& text : unreadable_) list.push_back(text);
  Json root = Json::object();
  root["nextId"] = nextId;
  root["sensors"] = std::move(list);
  return root;
}

FileWriteResult DBSensorSourceFile::saveToFile() {
  Json root;
  try {
    root = document();
  } catch (const JsonError& e) {
    return FileWriteResult::failure(std::string("Cannot write the sensor list: ") + e.what());
  }
  return file().write(root, -1);
}

FileWriteResult DBSensorSourceFile::save(SensorSource& source) {
  makesureLoaded();
  if (source.databaseId != 0) {
    Entry entry = findById(source.databaseId);
    if (!entry) return FileWriteResult::failure(kNotFoundWhileUpdate);
    if (entry.get() != &source) entry->copy(source);
  } else {
    if (nextId == std::numeric_limits<int64_t>::max()) {
      return FileWriteResult::failure("The sensor list has no id left to give");
    }
    auto entry = std::make_shared<SensorSource>();
    entry->copy(source);
    entry->databaseId = source.databaseId = nextId++;
    sensors.push_back(std::move(entry));
  }
  return saveToFile();
}

DBSensorSourceFile::Entry DBSensorSourceFile::findById(int64_t id) {
  makesureLoaded();
  for (const auto& entry : sensors) {
    if (entry->databaseId == id) return entry;
  }
  return nullptr;
}

bool DBSensorSourceFile::query(SensorSource& source) {
  makesureLoaded();
  for (const auto& entry : sensors) {
    if (entry->manufacture != source.manufacture || entry->product != source.product || entry->sn != source.sn ||
        entry->deviceType != source.deviceType) {
      continue;
    }
    source.setReadableName(entry->readableName());
    source.databaseId = entry->databaseId;
    std::vector<InputChannel> inputs;
    inputs.reserve(entry->inputs.size());
    for (const auto& stored : entry->inputs) {
      InputChannel input;
      input.sensitivity = stored.sensitivity.makeCopy();
      input.enabled = stored.enabled;
      inputs.push_back(std::move(input));
    }
    source.inputs = std::move(inputs);
    return true;
  }
  return false;
}

std::vector<DBSensorSourceFile::Entry>& DBSensorSourceFile::loadAllSensorSources() {
  makesureLoaded();
  return sensors;
}

void DBSensorSourceFile::refresh() {
  sensors.clear();
  unreadable_.clear();
  loaded_ = false;
  makesureLoaded();
}

}  // namespace quorvane
