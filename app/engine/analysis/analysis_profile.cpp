/*
 * Holds the analysis settings and moves them between memory and a JSON file. Loading assigns each
 * field as soon as its key is checked, so a bad key ends the load with the earlier fields already
 * changed; saving builds one map of the whole profile and queues it. The selected trigger and the
 * trigger-based record conditions are matched to objects of the trigger list by onTriggersChanged,
 * which runs after a load and before a save. Band limits are text labels whose order is their
 * position in the label list of cpbMode, so a change of mode or limits needs onCpbModeChanged or
 * updateCpbFreqs afterwards.
 */
#include "app/engine/analysis/analysis_profile.h"

#include <algorithm>
#include <iostream>

#include "app/model/bx_frequency_corrections.h"
#include "app/model/formatter.h"
#include "app/model/native_cpb_context.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"

namespace quorvane {
namespace {

// Owns the shared profile. Emptying the pointer destroys it, so references taken from instance()
// must not be used after resetInstance().
std::unique_ptr<AnalysisProfile>& sharedInstance() {
  static std::unique_ptr<AnalysisProfile> instance;
  return instance;
}

template <typename E>
E readEnum(const Json& map, std::string_view key) {
  auto position = json::getInt(map, key);
  auto value = enumFromPosition<E>(position);
  if (!value) {
    throw JsonError("\"" + std::string(key) + "\": " + std::to_string(position) + " is not a position of " +
                    std::string(EnumInfo<E>::typeName));
  }
  return *value;
}

// An absent key gives nullopt and lets the caller keep its value; a key that is present is still
// checked and can throw.
template <typename E>
std::optional<E> optEnum(const Json& map, std::string_view key) {
  if (!json::has(map, key)) return std::nullopt;
  return readEnum<E>(map, key);
}

[[noreturn]] void refuse(std::string_view key, const std::string& why) {
  throw JsonError("\"" + std::string(key) + "\": " + why);
}

// The range test is negated so that NaN is refused too. 0 is refused, max itself is accepted.
double readSeconds(const Json& map, std::string_view key, double max) {
  double value = json::getDouble(map, key);
  if (!(value > 0.0 && value <= max)) refuse(key, plainNumber(value) + " s is outside 0 ... " + plainNumber(max));
  return value;
}

int64_t readRange(const Json& map, std::string_view key, int64_t min, int64_t max) {
  int64_t value = json::getInt(map, key);
  if (value < min || value > max) {
    refuse(key, std::to_string(value) + " is outside " + std::to_string(min) + " ... " + std::to_string(max));
  }
  return value;
}

// n & (n - 1) clears the lowest set bit, so nothing is left when there was just one: 8 & 7 is 0,
// 12 & 11 is 8. 0 would pass the bit test, hence n > 0.
bool isPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The list keeps the mode's order. Without a label "8" find returns the end and the result is
// empty.
std::vector<std::string> availableLabels(CPBMode mode) {
  const auto& all = NativeCPBContext::getCenterFreqsAvailable(mode);
  auto from = std::find(all.begin(), all.end(), "8");
  return {from, all.end()};
}

bool contains(const std::vector<std::string>& labels, const std::string& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// JSON object keys are text, so the enum position is written as a string, which readValueMap
// parses back.
Json valueMap(const std::map<AnalysisValueType, bool>& values) {
  Json map = Json::object();
  for (const auto& [type, enabled] : values) map[std::to_string(enumPosition(type))] = enabled;
  return map;
}

// The map is emptied; entries with a key 0 ... 6 and a bool value are taken, others ignored.
void readValueMap(const Json& map, std::string_view key, std::map<AnalysisValueType, bool>& values) {
  const Json* stored = json::optObject(map, key);
  // Without a stored map the current entries stay. A stored empty object does clear them, and
  // isValueEnabled then answers true for every type.
  if (!stored) return;
  values.clear();
  for (const auto& [text, enabled] : stored->items()) {
    auto position = parseInteger(text);
    auto type = position ? enumFromPosition<AnalysisValueType>(*position) : std::nullopt;
    if (type && enabled.is_boolean()) values[*type] = enabled.get<bool>();
  }
}

// Only x is stored; readCursors fills the other members with "" and -1.
Json cursorList(const std::vector<Cursor>& cursors) {
  Json list = Json::array();
  for (const auto& cursor : cursors) {
    Json element = Json::object();
    element["x"] = cursor.x;
    list.push_back(std::move(element));
  }
  return list;
}

void readCursors(const Json& map, std::string_view key, std::vector<Cursor>& cursors) {
  const Json* stored = json::optArray(map, key);
  if (!stored) return;
  cursors.clear();
  for (const Json& element : *stored) {
    if (element.is_object() && element.contains("x"))
      cursors.push_back(Cursor{json::asDouble(element.at("x"), "x"), "", -1});
  }
}

}  // namespace

// The selected trigger shares the list's first built-in object, so triggers must be constructed
// before it, as the member order in the class ensures.
AnalysisProfile::AnalysisProfile()
    : trigger(triggers.builtIns.front()),
      recStartVib(std::make_shared<RecordStartByUser>()),
      recStopVib(std::make_shared<RecordStopByUser>()),
      recStartAc(std::make_shared<RecordStartByUser>()),
      recStopAc(std::make_shared<RecordStopByUser>()) {}

AnalysisProfile& AnalysisProfile::instance() {
  auto& instance = sharedInstance();
  if (!instance) instance = std::make_unique<AnalysisProfile>();
  // load() sets loaded before it reads, so a failed load is not repeated on the next call.
  if (!instance->loaded) instance->load();
  return *instance;
}

void AnalysisProfile::resetInstance() { sharedInstance().reset(); }

JsonFile& AnalysisProfile::file() {
  std::string path = Preference::getAnalysisProfilePath();
  // The object is kept between calls because the unreadable mark set in load() must still be there
  // when save() writes. A changed path starts a new one without that mark.
  if (!file_ || file_->path() != path) file_.emplace(path, nullptr, kSettingsFileLimit);
  return *file_;
}

void AnalysisProfile::reportFailure(std::string text) {
  lastError_ = std::move(text);
  std::cerr << "analysis profile: " << lastError_ << '\n';
}

bool AnalysisProfile::load() {
  loaded = true;
  lastError_.clear();
  JsonFile& f = file();
  auto read = f.read();
  bool complete = false;
  if (read.status == JsonFile::ReadStatus::missing) {
    reportFailure("no " + f.path());
  } else if (read.status == JsonFile::ReadStatus::unreadable) {
    reportFailure(f.path() + ": " + read.error);
  } else {
    try {
      readMap(read.value);
      complete = true;
    } catch (const JsonError& e) {
      // Reading the file succeeded and only its content was refused, so the mark has to be set
      // here for the next save to keep the old file aside.
      f.markUnreadable();
      reportFailure(f.path() + ": " + e.what());
    }
  }
  // Needed after a failure as well: a load cut short may have replaced the list but not yet the
  // triggers that refer to it.
  onTriggersChanged();
  return complete;
}

// Keys from "triggers" on may be absent and then leave their fields alone; those before it are
// read without such a test.
void AnalysisProfile::readMap(const Json& map) {
  json::asObject(map, "analysis profile");
  calLen = readSeconds(map, "calLen", kMaxWindowSeconds);
  scopeLen = readSeconds(map, "scopeLen", kMaxWindowSeconds);
  avgMode = readEnum<AverageMode>(map, "avgMode");
  avgNum = readRange(map, "avgNum", 1, kMaxAverages);
  freq = readRange(map, "freq", 0, kMaxRate);
  {
    int64_t value = readRange(map, "lines", 0, kMaxLines);
    // 0 is allowed but would fail the power-of-two test, so it skips it; 32768 passes, 48000 is
    // refused.
    if (value != 0 && !isPowerOfTwo(value)) refuse("lines", std::to_string(value) + " is not a power of two");
    lines = value;
  }
  calcu = readEnum<CalculusType>(map, "calcu");
  fftwin = readEnum<WindowType>(map, "fftwin");
  fftSpec = readEnum<SpectrumType>(map, "fftSpec");
  fftSpecUnit = readEnum<SpectrumUnit>(map, "fftSpecUnit");
  fftMaxBack = readSeconds(map, "fftMaxBack", kMaxFftBackSeconds);

  // The list comes first because the selected trigger is looked up among its members.
  if (json::has(map, "triggers")) triggers.fromMap(map.at("triggers"));
  readSelectedTrigger(map);

  if (json::has(map, "cpbStart")) {
    auto label = json::getString(map, "cpbStart");
    // cpbMode is read further down, so both labels are checked here against the mode held before,
    // cpb13 in a fresh profile, and again when a stored mode is read.
    if (!contains(cpbFreqsAvailable(), label)) refuse("cpbStart", "no band \"" + label + "\"");
    cpbStart = label;
  }
  if (json::has(map, "cpbEnd")) {
    auto label = json::getString(map, "cpbEnd");
    if (!contains(cpbFreqsAvailable(), label)) refuse("cpbEnd", "no band \"" + label + "\"");
    cpbEnd = label;
  }
  if (auto v = optEnum<CPBAverageMode>(map, "cpbAvg")) cpbAvg = *v;
  if (auto v = optEnum<AcousticWeightingMode>(map, "cpbWeight")) cpbWeight = *v;
  if (auto v = optEnum<SpectrumUnit>(map, "cpbSpec")) cpbSpec = *v;
  readValueMap(map, "fftValues", fftValues);
  readValueMap(map, "cpbValues", cpbValues);
  readCursors(map, "fftCursors", fftCursors);
  readCursors(map, "cpbCursors", cpbCursors);
  if (auto v = json::optDouble(map, "calStableTime")) calStableTime = *v;
  if (auto v = json::optDouble(map, "calStableFreq")) calStableFreq = *v;
  if (auto v = json::optDouble(map, "calStableAmp")) calStableAmp = *v;
  if (auto v = optEnum<HighPassFilter>(map, "fftCalHp")) fftCalHp = *v;
  if (auto mode = optEnum<CPBMode>(map, "cpbMode")) {
    // The bands read before must exist in the mode, or the band indexes would not.
    auto labels = availableLabels(*mode);
    if (!contains(labels, cpbStart) || !contains(labels, cpbEnd)) {
      refuse("cpbMode", "the bands " + cpbStart + " ... " + cpbEnd + " are not all in " + enumText(*mode));
    }
    cpbMode = *mode;
  }
  // fromMap is not given the trigger list, so a condition that refers to a trigger is tied to a
  // list member only by a later onTriggersChanged. load() makes that call; other callers of
  // readMap have to make it themselves.
  if (json::has(map, "recStartVib")) recStartVib = RecordStartConditionFactory::fromMap(map.at("recStartVib"));
  if (json::has(map, "recStopVib")) recStopVib = RecordStopConditionFactory::fromMap(map.at("recStopVib"));
  if (json::has(map, "recStartAc")) recStartAc = RecordStartConditionFactory::fromMap(map.at("recStartAc"));
  if (json::has(map, "recStopAc")) recStopAc = RecordStopConditionFactory::fromMap(map.at("recStopAc"));
  if (auto v = json::optBool(map, "valuePeakPeak")) valuePeakPeak = *v;
}

void AnalysisProfile::readSelectedTrigger(const Json& map) {
  if (!json::has(map, "trigger")) return;
  const Json& stored = map.at("trigger");
  if (!json::has(stored, "type")) return;
  const Json& typeValue = stored.at("type");
  if (!typeValue.is_number()) refuse("trigger", "\"type\": expected a number");
  const double position = typeValue.get<double>();
  // A number outside 0 ... 2, or NaN, is no error: the selection stays as it is. The test is on
  // the double, so a huge number never reaches asInt.
  if (!(position >= 0 && position <= 2)) return;
  auto type = enumFromPosition<TriggerType>(json::asInt(typeValue, "type"));
  auto read = AnalysisTriggers::build(*type);
  // Only a slope trigger reads stored details; another kind is compared as built. The local catch
  // makes a bad detail cost just the selection and not the rest of the load.
  try {
    if (auto* slope = dynamic_cast<AnalysisSlopeTrigger*>(read.get())) slope->fromMap(stored);
  } catch (const JsonError& e) {
    std::cerr << "analysis profile: selected trigger skipped: " << e.what() << '\n';
    return;
  }
  // The trigger built here serves only for the search. The list's own equal object is selected,
  // and without one the selection does not change.
  if (auto member = triggers.containsSame(*read)) trigger = member;
}

Json AnalysisProfile::toMap() const {
  Json map = Json::object();
  map["calLen"] = calLen;
  map["scopeLen"] = scopeLen;
  map["avgMode"] = enumPosition(avgMode);
  map["avgNum"] = avgNum;
  map["freq"] = freq;
  map["lines"] = lines;
  map["calcu"] = enumPosition(calcu);
  map["fftwin"] = enumPosition(fftwin);
  map["fftSpec"] = enumPosition(fftSpec);
  map["fftSpecUnit"] = enumPosition(fftSpecUnit);
  map["fftMaxBack"] = fftMaxBack;
  map["triggers"] = triggers.toMap();
  // trigger can be null, as copy() passes a null on; the first built-in is then written in its
  // place.
  map["trigger"] = trigger ? trigger->toIdentifierMap() : triggers.builtIns.front()->toIdentifierMap();
  map["cpbStart"] = cpbStart;
  map["cpbEnd"] = cpbEnd;
  map["cpbAvg"] = enumPosition(cpbAvg);
  map["cpbWeight"] = enumPosition(cpbWeight);
  map["cpbSpec"] = enumPosition(cpbSpec);
  map["fftValues"] = valueMap(fftValues);
  map["cpbValues"] = valueMap(cpbValues);
  map["fftCursors"] = cursorList(fftCursors);
  map["cpbCursors"] = cursorList(cpbCursors);
  map["calStableTime"] = calStableTime;
  map["calStableFreq"] = calStableFreq;
  map["calStableAmp"] = calStableAmp;
  map["fftCalHp"] = enumPosition(fftCalHp);
  map["cpbMode"] = enumPosition(cpbMode);
  // The four conditions are dereferenced here and in copy(), so none may be null. The constructor
  // fills them with the by-user kind.
  map["recStartVib"] = recStartVib->toMap();
  map["recStopVib"] = recStopVib->toMap();
  map["recStartAc"] = recStartAc->toMap();
  map["recStopAc"] = recStopAc->toMap();
  map["valuePeakPeak"] = valuePeakPeak;
  return map;
}

FileWriteResult AnalysisProfile::save(JsonFile::WriteDone done) {
  onTriggersChanged();
  // onTriggersChanged leaves a selection that has no equal in the list, so a deleted trigger is
  // replaced here before it can be written.
  if (!triggers.contains(trigger.get())) trigger = triggers.builtIns.front();
  // toMap() runs now, so edits made while the write is queued do not reach it.
  return file().queueWrite(
      toMap(), -1, [this, alive = std::weak_ptr<char>(alive_), done = std::move(done)](const FileWriteResult& r) {
        // The outcome may be heard after this profile is destroyed. alive expires together with
        // alive_, so the failure is recorded only while the profile exists, but done is called
        // either way.
        if (!r && !alive.expired()) reportFailure(r.error);
        if (done) done(r);
      });
}

void AnalysisProfile::copy(const AnalysisProfile& source) {
  calLen = source.calLen;
  avgMode = source.avgMode;
  avgNum = source.avgNum;
  freq = source.freq;
  lines = source.lines;
  calcu = source.calcu;
  fftwin = source.fftwin;
  fftSpec = source.fftSpec;
  fftSpecUnit = source.fftSpecUnit;
  fftMaxBack = source.fftMaxBack;
  scopeLen = source.scopeLen;
  // The trigger list is not taken along, so this object is no member of this profile's own list;
  // onTriggersChanged called here would search that list for an equal one.
  trigger = source.trigger ? source.trigger->copy() : nullptr;
  cpbStart = source.cpbStart;
  cpbEnd = source.cpbEnd;
  cpbAvg = source.cpbAvg;
  cpbWeight = source.cpbWeight;
  cpbSpec = source.cpbSpec;
  calStableTime = source.calStableTime;
  calStableFreq = source.calStableFreq;
  calStableAmp = source.calStableAmp;
  fftCalHp = source.fftCalHp;
  cpbMode = source.cpbMode;
  recStartVib = source.recStartVib->copy();
  recStopVib = source.recStopVib->copy();
  recStartAc = source.recStartAc->copy();
  recStopAc = source.recStopAc->copy();
  valuePeakPeak = source.valuePeakPeak;
}

// Answers with the list's object and not the candidate, which is how a trigger built separately
// from a file becomes shared with the list. A null candidate gives null.
std::shared_ptr<AnalysisTrigger> AnalysisProfile::verifyTrigger(
    const std::shared_ptr<AnalysisTrigger>& candidate) const {
  return candidate ? triggers.containsSame(*candidate) : nullptr;
}

// A missing match is treated in two ways: the selected trigger keeps its old object until save()
// replaces it, while a record condition's trigger becomes null.
void AnalysisProfile::onTriggersChanged() {
  if (auto member = verifyTrigger(trigger)) trigger = member;
  for (RecordStartCondition* start : {recStartVib.get(), recStartAc.get()}) {
    if (auto* byTrigger = dynamic_cast<RecordStarByTrigger*>(start))
      byTrigger->trigger = verifyTrigger(byTrigger->trigger);
  }
  for (RecordStopCondition* stop : {recStopVib.get(), recStopAc.get()}) {
    if (auto* byTrigger = dynamic_cast<RecordStopByTrigger*>(stop))
      byTrigger->trigger = verifyTrigger(byTrigger->trigger);
  }
}

std::vector<std::string> AnalysisProfile::cpbFreqsAvailable() const { return availableLabels(cpbMode); }

std::vector<double> AnalysisProfile::getCPBCenterFreqs() const {
  auto labels = cpbFreqsAvailable();
  auto start = std::find(labels.begin(), labels.end(), cpbStart);
  auto end = std::find(labels.begin(), labels.end(), cpbEnd);
  std::vector<double> centres;
  // Limits in reverse order give an empty result as well, unless updateCpbFreqs has exchanged
  // them. Past this test end points at a real label, so the loop may include it.
  if (start == labels.end() || end == labels.end() || end < start) return centres;
  // A label that does not parse counts as 0.0 instead of being dropped, which keeps one centre per
  // band in step with the labels.
  for (auto it = start; it <= end; ++it) centres.push_back(Formatter::parse(*it).value_or(0.0));
  return centres;
}

// Order is judged by position in the list, since the labels are text and "20k" would sort before
// "8". If either label is missing from the mode, both stay as they are.
void AnalysisProfile::updateCpbFreqs() {
  auto labels = cpbFreqsAvailable();
  auto start = std::find(labels.begin(), labels.end(), cpbStart);
  auto end = std::find(labels.begin(), labels.end(), cpbEnd);
  if (start != labels.end() && end != labels.end() && end < start) std::swap(cpbStart, cpbEnd);
}

// front() and back() need a mode with at least one label from "8" up. Each limit is tested alone,
// so one that the new mode also has is kept.
void AnalysisProfile::onCpbModeChanged() {
  auto labels = cpbFreqsAvailable();
  if (!contains(labels, cpbStart)) cpbStart = labels.front();
  if (!contains(labels, cpbEnd)) cpbEnd = labels.back();
}

bool AnalysisProfile::isValueEnabled(AnalyzerGroupType groupType, AnalysisValueType valueType) const {
  // Every group other than CPB uses the FFT map, here and in setValueEnabled.
  const auto& values = groupType == AnalyzerGroupType::CPB ? cpbValues : fftValues;
  auto it = values.find(valueType);
  return it == values.end() || it->second;
}

void AnalysisProfile::setValueEnabled(AnalyzerGroupType groupType, AnalysisValueType valueType, bool enabled) {
  (groupType == AnalyzerGroupType::CPB ? cpbValues : fftValues)[valueType] = enabled;
}

void AnalysisProfile::onSampleFrequencyChanged(int64_t rate) {
  freq = BXFrequencyCorrections::getProperFFTFrequency(rate, freq);
  // Only the two integrating settings are reset; any other calcu value is kept. The earlier choice
  // is not remembered, so a later rate that has the filter does not bring integration back.
  if (!BXFrequencyCorrections::isCalculusHighPassAvailable(rate) &&
      (calcu == CalculusType::integral || calcu == CalculusType::doubleintegral)) {
    calcu = CalculusType::none;
  }
}

}  // namespace quorvane
