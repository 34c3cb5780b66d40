/*
 * Keeps one settings object in memory and moves it to and from a JSON document. instance() creates
 * it with its defaults and loads the file over them, so settings that were not read keep their
 * defaults. load() has readMap() copy the keys into the members in a fixed order, and save() turns
 * the members back into a document with toMap() and queues it. The JsonFile behind both is chosen
 * by the current path, which is built from getAppDirectory() at each call. The static methods
 * place the other data files in the same folder and format dates.
 */
#include "app/model/preference.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/model/bx_frequency_corrections.h"
#include "app/model/number_text.h"
#include "app/model/store_file_names.h"

namespace quorvane {
namespace {

// A function-local static is made at first use, so the initialization order of other statics does
// not matter.
std::unique_ptr<Preference>& singleInstance() {
  static std::unique_ptr<Preference> instance;
  return instance;
}

std::function<std::string()>& documentsProvider() {
  static std::function<std::string()> provider;
  return provider;
}

// An unset and an empty HOME are treated alike: both give "./Documents", relative to the working
// directory.
std::string defaultDocumentsDirectory() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/Documents";
}

// The suffix brings its own slash, where storePath adds one. Both go through getAppDirectory, so
// asking for a path also tries to create the data folder.
std::string dataPath(std::string_view suffix) { return Preference::getAppDirectory() + std::string(suffix); }
std::string storePath(std::string_view name) { return Preference::getAppDirectory() + "/" + std::string(name); }

Json quantityMap(const PhysicalQuantity& q) {
  Json map = Json::object();
  map["v"] = q.v;
  map["u"] = q.u;
  return map;
}

PhysicalQuantity readQuantity(const Json& refs, std::string_view key) {
  const Json& map = json::getObject(refs, key);
  return {json::getDouble(map, "v"), json::getString(map, "u")};
}

}  // namespace

Preference& Preference::instance() {
  auto& instance = singleInstance();
  if (!instance) {
    instance = std::make_unique<Preference>();
    // The answer of load() is dropped: after a failure the object serves with its defaults and the
    // keys read so far.
    instance->load();
  }
  return *instance;
}

// References handed out by instance() before this call dangle afterwards.
void Preference::resetInstance() { singleInstance().reset(); }

JsonFile& Preference::file() {
  std::string path = getPreferenceFile();
  // The path is compared at each call, so a changed data folder gets a new JsonFile instead of a
  // save into the old folder.
  if (!file_ || file_->path() != path) file_.emplace(path, nullptr, kSettingsFileLimit);
  return *file_;
}

bool Preference::load() {
  JsonFile& f = file();
  auto read = f.read();
  if (read.status != JsonFile::ReadStatus::ok) return false;
  try {
    readMap(read.value);
    return true;
  } catch (const JsonError&) {
    // The read itself succeeded, so the JsonFile has to be told that the content was refused.
    f.markUnreadable();
    return false;
  }
}

void Preference::readMap(const Json& map) {
  json::asObject(map, "preference");
  if (const Json* refs = json::optObject(map, "levelRefs")) {
    auto acc = readQuantity(*refs, "acc");
    auto vel = readQuantity(*refs, "vel");
    auto dis = readQuantity(*refs, "dis");
    auto pre = readQuantity(*refs, "pre");
    // Assigned only after all four were read, so a broken entry cannot leave a mix of old and new
    // references.
    levelRefAcc = acc, levelRefVel = vel, levelRefDis = dis, levelRefPre = pre;
  }
  // Unlike the other keys, a missing one does not keep the current value but sets 4. The setter
  // also clamps and rebuilds numberFormat.
  setEffectDigitals(json::optInt(map, "digits").value_or(4));
  if (const Json* shown = json::optObject(map, "unitShown")) {
    auto acc = json::getString(*shown, "acc");
    auto vel = json::getString(*shown, "vel");
    auto dis = json::getString(*shown, "dis");
    auto force = json::getString(*shown, "force");
    auto pre = json::getString(*shown, "pre");
    // Optional, so a document without it still loads and keeps the current voltage unit.
    auto volt = json::optString(*shown, "volt");
    unitShownAcc = acc, unitShownVel = vel, unitShownDis = dis, unitShownForce = force, unitShownPre = pre;
    if (volt) unitShownVolt = *volt;
  }
  if (auto rate = json::optInt(map, "defSampleFreq")) {
    // A stored rate outside the default list falls back to its first entry.
    const auto& rates = BXFrequencyCorrections::defaultSampleFrequencys();
    defSampleFreq = std::find(rates.begin(), rates.end(), *rate) != rates.end() ? *rate : rates.front();
  }
  if (auto position = json::optInt(map, "defSampleFormat")) {
    auto format = enumFromPosition<SampleFormat>(*position);
    if (!format) throw JsonError("\"defSampleFormat\": no sample format at position " + std::to_string(*position));
    defSampleFormat = *format;
  }
  if (auto v = json::optBool(map, "showChsSeparately")) showChsSeparately = *v;
  if (auto v = json::optBool(map, "wakelock")) wakelock = *v;
  if (auto v = json::optBool(map, "firstRun")) firstRun = *v;
  if (const Json* axis = json::optObject(map, "fftAxisX")) {
    // Read into a copy: if fromMap throws midway, the current axis stays whole.
    AxisSetting read = fftAxisX;
    read.fromMap(*axis);
    fftAxisX = read;
  }
  if (const Json* axis = json::optObject(map, "fftAxisY")) {
    AxisSetting read = fftAxisY;
    read.fromMap(*axis);
    fftAxisY = read;
  }
  if (auto v = json::optBool(map, "showValuesSmall")) showValuesSmall = *v;
  if (auto v = json::optString(map, "wavExportFormat")) wavExportFormat = *v;
}

// The keys must match those readMap looks up. numberFormat is left out because it is derived from
// digits, and chartWidth is not stored either.
Json Preference::toMap() const {
  Json map = Json::object();
  Json refs = Json::object();
  refs["acc"] = quantityMap(levelRefAcc);
  refs["vel"] = quantityMap(levelRefVel);
  refs["dis"] = quantityMap(levelRefDis);
  refs["pre"] = quantityMap(levelRefPre);
  map["levelRefs"] = std::move(refs);
  map["digits"] = digits;
  Json shown = Json::object();
  shown["acc"] = unitShownAcc;
  shown["vel"] = unitShownVel;
  shown["dis"] = unitShownDis;
  shown["force"] = unitShownForce;
  shown["pre"] = unitShownPre;
  shown["volt"] = unitShownVolt;
  map["unitShown"] = std::move(shown);
  map["defSampleFreq"] = defSampleFreq;
  map["defSampleFormat"] = enumPosition(defSampleFormat);
  map["showChsSeparately"] = showChsSeparately;
  map["wakelock"] = wakelock;
  map["firstRun"] = firstRun;
  map["fftAxisX"] = fftAxisX.toMap();
  map["fftAxisY"] = fftAxisY.toMap();
  map["showValuesSmall"] = showValuesSmall;
  map["wavExportFormat"] = wavExportFormat;
  return map;
}

// The document is built here, before queueing, so later edits of the members are not part of this
// save.
FileWriteResult Preference::save(JsonFile::WriteDone done) { return file().queueWrite(toMap(), 2, std::move(done)); }

void Preference::setEffectDigitals(int64_t n) {
  // 12 becomes 8 and the pattern "%.8G"; 1 becomes 3 and "%.3G".
  digits = std::clamp(n, kMinDigits, kMaxDigits);
  numberFormat = "%." + std::to_string(digits) + "G";
}

std::string Preference::format(double x) const {
  // Clamped again because digits is a public member that can be set without the setter.
  return formatG(x, static_cast<int>(std::clamp(digits, kMinDigits, kMaxDigits)), true);
}

std::string Preference::getShownUnitByType(std::string_view category) const {
  if (category == "acceleration") return unitShownAcc;
  if (category == "velocity") return unitShownVel;
  if (category == "displacement") return unitShownDis;
  if (category == "pressure") return unitShownPre;
  if (category == "force") return unitShownForce;
  if (category == "voltage") return unitShownVolt;
  return "";
}

std::string Preference::formatRecordTime(const LocalDateTime& t) { return formatDate(t) + " " + formatTime(t); }

std::string Preference::formatDate(const LocalDateTime& t) {
  return formatInt(t.year, 4) + "-" + formatInt(t.month, 2) + "-" + formatInt(t.day, 2);
}

std::string Preference::formatTime(const LocalDateTime& t) {
  return formatInt(t.hour, 2) + ":" + formatInt(t.minute, 2) + ":" + formatInt(t.second, 2);
}

std::string Preference::concatString(const std::vector<std::string>& texts) {
  std::string result;
  for (const auto& text : texts) {
    // The separator depends on the result so far, not on the position: "a" and "b" give "a, b",
    // and empty texts at the start add nothing.
    if (!result.empty()) result += ", ";
    result += text;
  }
  return result;
}

std::string Preference::getAppDirectory() {
  std::string directory;
  if (const char* overridden = std::getenv("QUORVANE_DATA_DIR"); overridden && *overridden) {
    directory = overridden;
  } else {
    const auto& provider = documentsProvider();
    directory = (provider ? provider() : defaultDocumentsDirectory()) + "/quorvane";
  }
  std::error_code ec;
  // With an error_code a failed creation does not throw; the path is returned either way, and
  // using it will show the failure.
  std::filesystem::create_directories(directory, ec);
  return directory;
}

std::string Preference::getPreferenceFile() { return storePath(kPreferenceFileName); }
std::string Preference::getRecordListFile() { return storePath(kRecordListFileName); }
std::string Preference::getRecordDirectory() { return dataPath("/records"); }
std::string Preference::getAnalysisProfilePath() { return storePath(kAnalysisFileName); }
std::string Preference::getSensorSourcesFile() { return storePath(kSensorListFileName); }
std::string Preference::getCalibrationScheduleListFile() { return storePath(kScheduleListFileName); }
std::string Preference::getTransducerListFile() { return storePath(kTransducerListFileName); }

std::string Preference::getRecordFilePath(const std::string& name) {
  if (std::filesystem::path(name).is_absolute()) return name;
  return (std::filesystem::path(getRecordDirectory()) / name).string();
}

void Preference::setDocumentsDirectoryProvider(std::function<std::string()> provider) {
  documentsProvider() = std::move(provider);
}

}  // namespace quorvane
