#include "app/engine/sensor/db_sensor_source_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "app/model/db_transducers.h"
#include "app/model/json_pieces.h"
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
  if (read.status == JsonFile::ReadStatus::missing) return false;
  if (read.status != JsonFile::ReadStatus::ok) {
    // A list cut short (or damaged further on) still holds the sensors written before the damage.
    if (read.reason == JsonFile::kNotJson) {
      ReadEntries before = readEntries(entryTextsBeforeDamage(read.text), nextIdOfDamaged(read.text));
      const size_t kept = before.sensors.size();
      // The ids after the damage lie in the kept copy; none of them is given again.
      const bool raised = before.nextId > nextId;
      nextId = std::max(nextId, before.nextId);
      if (kept > 0 || raised) {
        // Only what read whole is taken; the rest, the cut entry among it, lies in the kept copy.
        sensors = std::move(before.sensors);
        unreadable_.clear();
        loaded_ = true;
      }
      keepAsideAndWriteBack(
          kept == 0 ? JsonFile::kNotJson
                    : fillText(kept == 1 ? TextPair{"it is not valid JSON; the one sensor that reads whole "
                                                    "before the damage is still in use",
                                                    "它不是有效的 JSON；损坏处之前完整的 1 个传感器仍在使用"}
                                         : TextPair{"it is not valid JSON; the %1 sensors that read whole "
                                                    "before the damage are still in use",
                                                    "它不是有效的 JSON；损坏处之前完整的 %1 个传感器仍在使用"},
                               {kept}),
          kept > 0 || raised);
    } else {
      f.keepUnreadableAside(true);
    }
    return false;
  }
  auto complete = readDocument(read.value);
  if (!complete) {
    f.markUnreadable();
    f.keepUnreadableAside(true);
    return false;
  }
  loaded_ = true;
  if (!*complete) {
    const size_t refused = unreadable_.size();
    const size_t all = refused + sensors.size();
    const bool someRead = !sensors.empty();
    keepAsideAndWriteBack(
        !someRead ? JsonFile::kContentRefused
                  : fillText(refused == 1 ? TextPair{"one of its %2 sensors is not in the form the program "
                                                     "stores; the others are still in use",
                                                     "其中 %2 个传感器中有 1 个不是程序存储的格式；其余仍在使用"}
                                          : TextPair{"%1 of its %2 sensors are not in the form the program "
                                                     "stores; the others are still in use",
                                                     "其中 %2 个传感器中有 %1 个不是程序存储的格式；其余仍在使用"},
                             {refused, all}),
        someRead);
  }
  return *complete;
}

void DBSensorSourceFile::keepAsideAndWriteBack(UserText why, bool writeBack) {
  JsonFile& f = file();
  f.markUnreadable(std::move(why));
  // When it cannot go aside it stays as it was, and a save tries again before replacing it.
  if (!f.keepUnreadableAside(true)) return;
  // What could not be read lies in the kept copy, byte for byte.
  unreadable_.clear();
  if (!writeBack) return;
  saveToFile([](const FileWriteResult& written) {
    if (!written)
      std::fprintf(stderr, "The sensors read from the damaged list could not be written back: %s\n",
                   written.error.c_str());
  });
}

std::vector<std::string> DBSensorSourceFile::entryTextsBeforeDamage(std::string_view text) {
  std::vector<std::string> texts;
  bool stillList = true;  // a non-text element ends what is taken as the list
  JsonListReader list{"sensors",
                      [&] {
                        texts.clear();
                        stillList = true;
                      },
                      [&](Json&& element) {
                        if (stillList && element.is_string()) {
                          texts.push_back(element.get<std::string>());
                        } else {
                          stillList = false;
                        }
                      }};
  // A quote after the end closes an entry whose text was cut just before its own closing quote
  // (a list cut by a few bytes); it is taken when its own JSON text is whole.
  int piece = 0;
  try {
    (void)parseJson(
        [&]() -> std::string_view {
          switch (piece++) {
            case 0: return text;
            case 1: return "\"";
            default: return {};
          }
        },
        &list);
  } catch (const JsonError&) {
    // Expected: the text is damaged; what was whole before the damage is taken.
  }
  return texts;
}

int64_t DBSensorSourceFile::nextIdOfDamaged(std::string_view text) {
  // A number after `key`, its closing quote (escaped inside an entry's text) and a colon; a
  // number the damage cut short still counts, as the least the whole one was.
  auto numbersAfter = [text](std::string_view key, auto&& take) {
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
      size_t p = at + key.size();
      if (p < text.size() && text[p] == '\\') ++p;
      if (p >= text.size() || text[p] != '"') continue;
      ++p;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\n' || text[p] == '\t' || text[p] == '\r')) ++p;
      if (p >= text.size() || text[p] != ':') continue;
      ++p;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\n' || text[p] == '\t' || text[p] == '\r')) ++p;
      int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data() + p, text.data() + text.size(), value);
      if (error == std::errc() && end != text.data() + p) take(value);
    }
  };
  int64_t next = 1;
  numbersAfter("\"nextId", [&](int64_t stored) { next = std::max(next, stored); });
  numbersAfter("databaseId", [&](int64_t id) {
    if (id < std::numeric_limits<int64_t>::max()) next = std::max(next, id + 1);
  });
  return next;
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
  ReadEntries read = readEntries(std::move(texts), storedNextId);
  nextId = read.nextId;
  sensors = std::move(read.sensors);
  unreadable_ = std::move(read.unreadable);
  return unreadable_.empty();
}

DBSensorSourceFile::ReadEntries DBSensorSourceFile::readEntries(std::vector<std::string> texts, int64_t storedNextId) {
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
  const int64_t next =
      largestId < std::numeric_limits<int64_t>::max() ? std::max(storedNextId, largestId + 1) : storedNextId;
  return {std::move(entries), std::move(unreadable), next};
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

FileWriteResult DBSensorSourceFile::saveToFile(JsonFile::WriteDone done) {
  Json root;
  try {
    root = document();
  } catch (const JsonError& e) {
    FileWriteResult failed = FileWriteResult::failure(std::string("Cannot write the sensor list: ") + e.what());
    if (done) done(failed);
    return failed;
  }
  return file().queueWrite(root, -1, std::move(done));
}

FileWriteResult DBSensorSourceFile::save(SensorSource& source, JsonFile::WriteDone done) {
  makesureLoaded();
  auto refuse = [&done](FileWriteResult failed) {
    if (done) done(failed);
    return failed;
  };
  if (source.databaseId != 0) {
    Entry entry = findById(source.databaseId);
    if (!entry)
      return refuse(FileWriteResult::failure(kNotFoundWhileUpdate, {kNotFoundWhileUpdate, "更新时找不到该传感器"}));
    if (entry.get() != &source) entry->copy(source);
  } else {
    if (nextId == std::numeric_limits<int64_t>::max()) {
      return refuse(
          FileWriteResult::failure("The sensor list has no id left to give",
                                   {"the sensor list has no id left to give", "传感器列表已没有可分配的编号"}));
    }
    auto entry = std::make_shared<SensorSource>();
    entry->copy(source);
    entry->databaseId = source.databaseId = nextId++;
    sensors.push_back(std::move(entry));
  }
  return saveToFile(std::move(done));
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
