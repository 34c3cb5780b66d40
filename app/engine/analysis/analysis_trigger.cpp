/*
 * Turns a channel's value blocks into start positions and reads and writes the triggers as JSON
 * maps. A slope trigger walks through each value and keeps its arming and hold-off in members, so
 * blocks must arrive in stream order for a crossing at a block border to be found. The free-run
 * trigger needs only the block's position and length. The list hands out ids, appends triggers and
 * restores stored ones, while the factory reads a single trigger and is stricter about unknown
 * kinds.
 */
#include "app/engine/analysis/analysis_trigger.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/engine/analysis/saturate.h"
#include "app/model/number_text.h"

namespace quorvane {
namespace {

// rate x ms div 1000, truncating, the product formed first.
__int128 valuesIn(int64_t rate, int64_t milliseconds) { return static_cast<__int128>(rate) * milliseconds / 1000; }

}  // namespace

std::shared_ptr<AnalysisTrigger> AnalysisTrigger::copy() const { return std::make_shared<AnalysisTrigger>(); }

Json AnalysisTrigger::toIdentifierMap() const {
  Json map = Json::object();
  // type() is virtual, so the free-run trigger gets 1 from this same code.
  map["type"] = enumPosition(type());
  return map;
}

std::shared_ptr<AnalysisTrigger> TriggerFreeRun::copy() const { return std::make_shared<TriggerFreeRun>(); }

Json TriggerFreeRun::toIdentifierMap() const { return AnalysisTrigger::toIdentifierMap(); }

std::vector<int64_t> TriggerFreeRun::takeStarts(int64_t first, int64_t count) {
  std::vector<int64_t> starts;
  if (step < 1 || count < 0) return starts;
  // The sum is formed in 128 bits, so a position near the 64-bit limit cannot wrap and end the
  // loop wrongly. With step 256, nextStart 0, first 0 and count 600, the starts are 0 and 256; 512
  // waits until the stream reaches 768.
  const __int128 end = static_cast<__int128>(first) + count;
  while (end >= static_cast<__int128>(nextStart) + step) {
    starts.push_back(nextStart);
    // Checked before the addition because signed overflow is undefined.
    if (nextStart > std::numeric_limits<int64_t>::max() - step) break;
    nextStart += step;
  }
  return starts;
}

// The new object begins disarmed and with no hold-off, since armed and holdOffEnd keep their
// initial values. A setting added to the class must be added here too, or copies run with its
// default.
std::shared_ptr<AnalysisTrigger> AnalysisSlopeTrigger::copy() const {
  auto trigger = std::make_shared<AnalysisSlopeTrigger>(id);
  trigger->slope = slope;
  trigger->threshold = threshold;
  trigger->hysteresis = hysteresis;
  trigger->delay = delay;
  trigger->holding = holding;
  trigger->name = name;
  return trigger;
}

bool AnalysisSlopeTrigger::isSame(const AnalysisTrigger& other) const {
  const auto* slopeTrigger = dynamic_cast<const AnalysisSlopeTrigger*>(&other);
  // Only the id counts: two triggers with different thresholds but one id are the same. The cast
  // gives null for another kind, which answers false.
  return slopeTrigger && slopeTrigger->id == id;
}

Json AnalysisSlopeTrigger::toIdentifierMap() const {
  Json map = Json::object();
  map["type"] = enumPosition(TriggerType::slope);
  map["id"] = id;
  map["slope"] = enumPosition(slope);
  map["threshold"] = threshold;
  map["hysteresis"] = hysteresis;
  map["delay"] = delay;
  map["holding"] = holding;
  map["name"] = name;
  return map;
}

void AnalysisSlopeTrigger::fromMap(const Json& map) {
  json::asObject(map, "trigger");
  // Everything is read into locals first, so a missing key or a bad slope position throws before a
  // member has changed.
  auto readId = json::getInt(map, "id");
  auto slopePosition = json::getInt(map, "slope");
  auto readSlope = enumFromPosition<SlopeType>(slopePosition);
  if (!readSlope) throw JsonError("\"slope\": no slope at position " + std::to_string(slopePosition));
  auto readThreshold = json::getDouble(map, "threshold");
  auto readHysteresis = json::getDouble(map, "hysteresis");
  auto readDelay = json::getInt(map, "delay");
  auto readHolding = json::getInt(map, "holding");
  auto readName = json::getString(map, "name");
  id = readId;
  slope = *readSlope;
  threshold = readThreshold;
  hysteresis = readHysteresis;
  delay = readDelay;
  holding = readHolding;
  name = std::move(readName);
}

std::string AnalysisSlopeTrigger::getName(const AppLocalizations&) const { return toString(); }

// The fallback is built on each call and never stored, so an unnamed trigger is still saved with
// an empty name.
std::string AnalysisSlopeTrigger::toString() const { return name.empty() ? "Trigger " + std::to_string(id) : name; }

std::string AnalysisSlopeTrigger::getDescription(const AppLocalizations& l10n) const {
  std::string text(slope == SlopeType::Positive ? l10n.text("Positive Slope", "上升沿")
                                                : l10n.text("Negative Slope", "下降沿"));
  text += ", ";
  text += l10n.text("Threshold", "阈值");
  text += ": " + plainNumber(threshold) + ", ";
  text += l10n.text("Hysteresis", "迟滞");
  text += ": " + plainNumber(hysteresis) + ", ";
  text += l10n.text("Delay", "延迟");
  text += ": " + std::to_string(delay) + " ms, ";
  text += l10n.text("Holding", "保持");
  text += ": " + std::to_string(holding) + " ms";
  return text;
}

template <bool kPositive>
std::vector<int64_t> AnalysisSlopeTrigger::scan(const double* values, std::size_t count, int64_t first, int64_t rate) {
  std::vector<int64_t> positions;
  if (!values) return positions;
  // The hold-off lasts at least a tenth of a second. At 48000 values per second a holding of 1000
  // ms gives 48000 values, but 20 ms gives 960 and is raised to 4800. A negative holding ends at
  // the same minimum.
  const int64_t holdOff = saturate(std::max(valuesIn(rate, holding), static_cast<__int128>(rate / 10)));
  const int64_t delayValues = saturate(valuesIn(rate, delay));
  // Arming needs the signal to move back past the threshold by the hysteresis, so noise around the
  // threshold does not fire repeatedly. With threshold 0.5 and hysteresis 0.2, a rising trigger
  // arms below 0.3 and a falling one above 0.7.
  const double armLevel = kPositive ? threshold - hysteresis : threshold + hysteresis;
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t g = saturate(static_cast<__int128>(first) + static_cast<__int128>(i));
    // Values inside the hold-off are skipped before the arming test, so a dip during it does not
    // count. The signal must pass the arming level again afterwards.
    if (g <= holdOffEnd) continue;
    const double v = values[i];
    // An undefined value neither arms nor fires, and the state stays as the value before it left
    // it.
    if (std::isnan(v)) continue;
    if (armed) {
      // Firing includes the threshold itself, while arming below is strict. With a hysteresis of
      // 0, a value equal to the threshold can therefore fire but not arm.
      if (kPositive ? v >= threshold : v <= threshold) {
        positions.push_back(saturate(static_cast<__int128>(g) + delayValues));
        armed = false;
        // Counted from the crossing, not from the delayed position. A crossing at 1000 with a
        // hold-off of 48000 blocks values up to 49000, and 49001 is the first one looked at again.
        holdOffEnd = saturate(static_cast<__int128>(g) + holdOff);
      }
    } else if (kPositive ? v < armLevel : v > armLevel) {
      armed = true;
    }
  }
  return positions;
}

std::vector<int64_t> AnalysisSlopeTrigger::checkTriggerPositive(const double* values, std::size_t count, int64_t first,
                                                                int64_t rate) {
  return scan<true>(values, count, first, rate);
}

std::vector<int64_t> AnalysisSlopeTrigger::checkTriggerNegative(const double* values, std::size_t count, int64_t first,
                                                                int64_t rate) {
  return scan<false>(values, count, first, rate);
}

std::vector<int64_t> AnalysisSlopeTrigger::checkTrigger(const double* values, std::size_t count, int64_t first,
                                                        int64_t rate) {
  return slope == SlopeType::Positive ? checkTriggerPositive(values, count, first, rate)
                                      : checkTriggerNegative(values, count, first, rate);
}

AnalysisTriggers::AnalysisTriggers() { builtIns.push_back(std::make_shared<TriggerFreeRun>()); }

std::shared_ptr<AnalysisTrigger> AnalysisTriggers::build(TriggerType type, int64_t nameId) {
  switch (type) {
    case TriggerType::freeRun: return std::make_shared<TriggerFreeRun>();
    case TriggerType::slope: return std::make_shared<AnalysisSlopeTrigger>(nameId);
    case TriggerType::none: break;
  }
  // Kind none gets the base object, so callers receive an object for each kind and need no null
  // check.
  return std::make_shared<AnalysisTrigger>();
}

std::shared_ptr<AnalysisSlopeTrigger> AnalysisTriggers::createTrigger() const {
  // The id is not reserved here. Two calls without an addTrigger between them give the same id.
  return std::make_shared<AnalysisSlopeTrigger>(nextId);
}

void AnalysisTriggers::addTrigger(std::shared_ptr<AnalysisTrigger> trigger) {
  if (!trigger) return;
  // The id advances for whatever kind is added and stops at the largest value instead of
  // overflowing.
  if (nextId < std::numeric_limits<int64_t>::max()) ++nextId;
  triggers.push_back(std::move(trigger));
}

void AnalysisTriggers::removeTrigger(const AnalysisTrigger* trigger) {
  // Compares addresses, so a copy with the same id removes nothing. The built-in list is not
  // touched.
  std::erase_if(triggers, [trigger](const auto& member) { return member.get() == trigger; });
}

bool AnalysisTriggers::contains(const AnalysisTrigger* trigger) const {
  auto isIt = [trigger](const auto& member) { return member.get() == trigger; };
  return trigger &&
         (std::any_of(builtIns.begin(), builtIns.end(), isIt) || std::any_of(triggers.begin(), triggers.end(), isIt));
}

std::shared_ptr<AnalysisTrigger> AnalysisTriggers::containsSame(const AnalysisTrigger& trigger) const {
  // The built-in list comes first, so a free-run trigger read from a map resolves to the shared
  // built-in object.
  for (const auto* list : {&builtIns, &triggers}) {
    for (const auto& member : *list) {
      if (member && member->isSame(trigger)) return member;
    }
  }
  return nullptr;
}

Json AnalysisTriggers::toMap() const {
  Json list = Json::array();
  for (const auto& trigger : triggers) list.push_back(trigger->toIdentifierMap());
  Json map = Json::object();
  map["nextId"] = nextId;
  map["triggers"] = std::move(list);
  return map;
}

void AnalysisTriggers::fromMap(const Json& map) {
  json::asObject(map, "triggers");
  // Without a stored "nextId" the current one stays. Both it and the new triggers are held in
  // locals until the whole map has been read, so a throw leaves the list as it was.
  int64_t readNextId = nextId;
  if (auto value = json::optInt(map, "nextId")) readNextId = *value;
  std::vector<std::shared_ptr<AnalysisTrigger>> read;
  if (const Json* list = json::optArray(map, "triggers")) {
    for (const Json& element : *list) {
      json::asObject(element, "triggers element");
      if (!json::has(element, "type")) continue;
      const Json& typeValue = element["type"];
      if (!typeValue.is_number()) throw JsonError("\"type\": expected a number");
      const double position = typeValue.get<double>();
      // The negated test also catches NaN, for which both comparisons are false. A position of 7
      // is skipped here, whereas the factory throws for it.
      if (!(position >= 0 && position <= 2)) continue;
      auto type = enumFromPosition<TriggerType>(json::asInt(typeValue, "type"));
      // A slope trigger has id 0 only until its own map is read just below.
      auto trigger = build(*type);
      if (auto* slopeTrigger = dynamic_cast<AnalysisSlopeTrigger*>(trigger.get())) {
        try {
          slopeTrigger->fromMap(element);
        } catch (const JsonError&) {
          continue;
        }
      }
      read.push_back(std::move(trigger));
    }
  }
  nextId = readNextId;
  // Appends without comparing, so reading the same map twice lists its triggers twice.
  triggers.insert(triggers.end(), read.begin(), read.end());
  // A hand-edited or older list may hold an id at or above its next id: new triggers must not
  // share an id with a stored one, or selections and conditions would find the wrong trigger.
  for (const auto& trigger : triggers) {
    const auto* slope = dynamic_cast<const AnalysisSlopeTrigger*>(trigger.get());
    // With a next id of 3 and stored ids 2 and 7, the next id becomes 8. An id at the largest
    // value is passed over because adding 1 would overflow.
    if (slope && slope->id >= nextId && slope->id < std::numeric_limits<int64_t>::max()) nextId = slope->id + 1;
  }
}

std::shared_ptr<AnalysisTrigger> AnalysisTriggerFactory::fromIdentifierMap(const Json& map) {
  json::asObject(map, "trigger");
  auto position = json::optInt(map, "type");
  if (!position) return nullptr;
  auto type = enumFromPosition<TriggerType>(*position);
  if (!type) throw JsonError("\"type\": no trigger kind at position " + std::to_string(*position));
  switch (*type) {
    case TriggerType::none: return nullptr;
    case TriggerType::freeRun: return std::make_shared<TriggerFreeRun>();
    case TriggerType::slope: break;
  }
  // The id 0 is replaced by fromMap. If that throws, the error reaches the caller and the
  // unfinished trigger is released.
  auto trigger = std::make_shared<AnalysisSlopeTrigger>(0);
  trigger->fromMap(map);
  return trigger;
}

}  // namespace quorvane
