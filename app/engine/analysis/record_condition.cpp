/*
 * Answers, block by block, at which raw frame a recording starts or stops, and turns the
 * conditions into JSON and back. The user, delay and length kinds need no channel values, while
 * both trigger kinds hand the search to RecordTriggerWatch::firstFrame. That search looks at
 * workingTrigger alone, so startWorking() has to run before a trigger condition is checked. The
 * factories read "type", create the matching kind with its defaults and then let it read its own
 * fields.
 */
#include "app/engine/analysis/record_condition.h"

#include <algorithm>
#include <limits>

#include "app/engine/analysis/saturate.h"

namespace quorvane {
namespace {

// position x to / from, truncating toward zero; the product is formed first.
int64_t convert(int64_t position, int64_t to, int64_t from) {
  // Frame 1001 at 48000 Hz becomes 1001 * 100 / 48000 = 2 at a value rate of 100, and 2 converts
  // back to 960, so a round trip can land earlier than it began. The divisor must not be zero;
  // firstFrame checks both rates before it calls this.
  return saturate(static_cast<__int128>(position) * to / from);
}

// From frame 1000 at 48000 Hz, 6 seconds give 1000 + 288000 = 289000. Product and sum are both
// formed in 128 bits, so a huge stored number of seconds saturates.
int64_t afterSeconds(int64_t fromFrame, int64_t rawRate, int64_t seconds) {
  return saturate(static_cast<__int128>(fromFrame) + static_cast<__int128>(rawRate) * seconds);
}

Json typeMap(int64_t position) {
  Json map = Json::object();
  map["type"] = position;
  return map;
}

template <typename Type>
Type readType(const Json& map) {
  json::asObject(map, "condition");
  auto position = json::getInt(map, "type");
  // A position that matches no enumerator throws instead of falling back to a default kind.
  auto type = enumFromPosition<Type>(position);
  if (!type) throw JsonError("\"type\": no condition at position " + std::to_string(position));
  return *type;
}

// Without a trigger object in the map the result is null, and both fromMap methods assign it, so
// reading such a map also clears a trigger set earlier.
std::shared_ptr<AnalysisTrigger> readTrigger(const Json& map) {
  const Json* trigger = json::optObject(map, "trigger");
  return trigger ? AnalysisTriggerFactory::fromIdentifierMap(*trigger) : nullptr;
}

}  // namespace

Json RecordStartCondition::toMap() const { return typeMap(enumPosition(type())); }

Json RecordStopCondition::toMap() const { return typeMap(enumPosition(type())); }

// The search runs on a copy so that whatever checkTrigger changes in the trigger stays out of the
// profile's object. Calling this again drops the previous copy.
void RecordTriggerWatch::startWorking() { workingTrigger = trigger ? trigger->copy() : nullptr; }

// Maps the part of the block from fromFrame on to value positions, runs the slope trigger over it
// and maps the first fire position back to raw frames.
int64_t RecordTriggerWatch::firstFrame(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                                       const ChannelValues& channelValues, int64_t valueRate) {
  // The cast gives null for a missing working trigger as well as for another kind, so only a slope
  // trigger can fire here. The rate checks protect the divisions in convert().
  auto* slope = dynamic_cast<AnalysisSlopeTrigger*>(workingTrigger.get());
  if (!slope || channelValues.empty() || rawRate <= 0 || valueRate <= 0) return -1;
  // A condition stored with another sensor may name an input this one lacks: it never fires.
  if (refInput < 0 || refInput >= static_cast<int64_t>(channelValues.size())) return -1;
  const SharedSamples& values = channelValues[static_cast<std::size_t>(refInput)];
  if (!values || values->empty()) return -1;
  const auto length = static_cast<int64_t>(values->size());

  // A fromFrame that lies before this block is pulled up to its first frame, because the block
  // holds no earlier values.
  const int64_t from = std::max(fromFrame, receivedFrames);
  int64_t offset = 0;
  int64_t p0 = 0;
  if (from == receivedFrames) {
    p0 = convert(receivedFrames, valueRate, rawRate);
  } else if (from < saturate(static_cast<__int128>(receivedFrames) + blockFrames)) {
    // With 48000 raw frames and 6000 values per second, receivedFrames 4800 and from 5600, the
    // offset is 800 * 6000 / 48000 = 100 and p0 is 700.
    offset = convert(from - receivedFrames, valueRate, rawRate);
    // The number of values need not match blockFrames, so the offset is checked against the real
    // length before it moves the data pointer.
    if (offset < 0 || offset >= length) return -1;
    p0 = convert(from, valueRate, rawRate);
  } else {
    // The search begins at or after the end of this block, so a later block has to answer.
    return -1;
  }
  // p0 places the first value passed on the stream's own scale, and the fire positions are read on
  // that scale too, which is why no offset is added back afterwards.
  auto positions =
      slope->checkTrigger(values->data() + offset, static_cast<std::size_t>(length - offset), p0, valueRate);
  if (positions.empty()) return -1;
  // Clamping to 0 keeps a fire position before the stream's start from being taken for the -1 that
  // means no fire.
  return convert(std::max<int64_t>(positions.front(), 0), rawRate, valueRate);
}

// refInput is written even without a trigger, so an input chosen first survives saving.
void RecordTriggerWatch::writeTo(Json& map) const {
  map["trigger"] = trigger ? trigger->toIdentifierMap() : Json(nullptr);
  map["refInput"] = refInput;
}

std::shared_ptr<RecordStartCondition> RecordStartByUser::copy() const { return std::make_shared<RecordStartByUser>(); }

int64_t RecordStarByTrigger::check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                                   const ChannelValues& channelValues, int64_t valueRate) {
  // No trigger, or the free-run trigger (which has no frame length here): start at once.
  if (!workingTrigger || workingTrigger->type() == TriggerType::freeRun) return fromFrame;
  // A trigger that is neither free-run nor a slope trigger gets -1 here and so never starts the
  // recording.
  return firstFrame(blockFrames, receivedFrames, fromFrame, rawRate, channelValues, valueRate);
}

std::shared_ptr<RecordStartCondition> RecordStarByTrigger::copy() const {
  // The copy needs its own startWorking() before its trigger counts; until then its check()
  // answers fromFrame at once.
  auto condition = std::make_shared<RecordStarByTrigger>();
  condition->trigger = trigger;
  condition->refInput = refInput;
  return condition;
}

Json RecordStarByTrigger::toMap() const {
  Json map = RecordStartCondition::toMap();
  writeTo(map);
  return map;
}

void RecordStarByTrigger::fromMap(const Json& map) {
  // Both values are read before either member changes, so a read that throws leaves the condition
  // as it was. Without "refInput" the current input stays.
  auto readTriggerValue = readTrigger(map);
  auto readRefInput = json::optInt(map, "refInput");
  trigger = std::move(readTriggerValue);
  if (readRefInput) refInput = *readRefInput;
}

// The answer does not depend on the block, so it can lie beyond the frames received so far, and it
// stays the same only while fromFrame and rawRate do.
int64_t RecordStartConditionAfterSeconds::check(int64_t, int64_t, int64_t fromFrame, int64_t rawRate,
                                                const ChannelValues&, int64_t) {
  return afterSeconds(fromFrame, rawRate, delay);
}

std::shared_ptr<RecordStartCondition> RecordStartConditionAfterSeconds::copy() const {
  auto condition = std::make_shared<RecordStartConditionAfterSeconds>();
  condition->delay = delay;
  return condition;
}

Json RecordStartConditionAfterSeconds::toMap() const {
  Json map = RecordStartCondition::toMap();
  map["delay"] = delay;
  return map;
}

void RecordStartConditionAfterSeconds::fromMap(const Json& map) {
  // A map without "delay" keeps the current value, which is 6 seconds for a condition fresh from
  // the factory.
  if (auto value = json::optInt(map, "delay")) delay = *value;
}

std::shared_ptr<RecordStopCondition> RecordStopByUser::copy() const { return std::make_shared<RecordStopByUser>(); }

// From frame 0 at 48000 Hz the default 30 seconds stop the recording at frame 1440000.
int64_t RecordStopByLength::check(int64_t, int64_t, int64_t fromFrame, int64_t rawRate, const ChannelValues&, int64_t) {
  return afterSeconds(fromFrame, rawRate, len);
}

std::shared_ptr<RecordStopCondition> RecordStopByLength::copy() const {
  auto condition = std::make_shared<RecordStopByLength>();
  condition->len = len;
  return condition;
}

Json RecordStopByLength::toMap() const {
  Json map = RecordStopCondition::toMap();
  map["len"] = len;
  return map;
}

void RecordStopByLength::fromMap(const Json& map) {
  if (auto value = json::optInt(map, "len")) len = *value;
}

int64_t RecordStopByTrigger::check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                                   const ChannelValues& channelValues, int64_t valueRate) {
  // No trigger, or the free-run trigger: the recording never stops by itself.
  if (!workingTrigger || workingTrigger->type() == TriggerType::freeRun) return -1;
  return firstFrame(blockFrames, receivedFrames, fromFrame, rawRate, channelValues, valueRate);
}

std::shared_ptr<RecordStopCondition> RecordStopByTrigger::copy() const {
  auto condition = std::make_shared<RecordStopByTrigger>();
  condition->trigger = trigger;
  condition->refInput = refInput;
  return condition;
}

Json RecordStopByTrigger::toMap() const {
  Json map = RecordStopCondition::toMap();
  writeTo(map);
  return map;
}

void RecordStopByTrigger::fromMap(const Json& map) {
  auto readTriggerValue = readTrigger(map);
  int64_t readRefInput = refInput;
  if (json::has(map, "trigger")) {
    // Read outside the try, so with a trigger a bad input fails the whole read, whereas the start
    // condition treats the input as optional.
    readRefInput = json::getInt(map, "refInput");
  } else if (json::has(map, "refInput")) {
    // The input the user chose before choosing a trigger. Without a trigger nothing depends on
    // it, so a value of another kind is passed over as it always was.
    try {
      readRefInput = json::getInt(map, "refInput");
    } catch (const JsonError&) {
    }
  }
  // Assigned last, after everything that can throw, so a failed read changes neither member.
  trigger = std::move(readTriggerValue);
  refInput = readRefInput;
}

std::shared_ptr<RecordStartCondition> RecordStartConditionFactory::create(RecordStartConditionType type) {
  switch (type) {
    case RecordStartConditionType::startByTrigger: return std::make_shared<RecordStarByTrigger>();
    case RecordStartConditionType::startAfterSeconds: return std::make_shared<RecordStartConditionAfterSeconds>();
    case RecordStartConditionType::startByUser: break;
  }
  // Reached for startByUser and for a value outside the enumeration, so the result is never null.
  return std::make_shared<RecordStartByUser>();
}

std::shared_ptr<RecordStartCondition> RecordStartConditionFactory::fromMap(const Json& map) {
  auto condition = create(readType<RecordStartConditionType>(map));
  // fromMap is not part of the base interface, so the concrete kind is found by cast. A new kind
  // with fields of its own needs a line here, or its stored fields are ignored.
  if (auto* byTrigger = dynamic_cast<RecordStarByTrigger*>(condition.get())) byTrigger->fromMap(map);
  if (auto* after = dynamic_cast<RecordStartConditionAfterSeconds*>(condition.get())) after->fromMap(map);
  return condition;
}

std::shared_ptr<RecordStopCondition> RecordStopConditionFactory::create(RecordStopConditionType type) {
  switch (type) {
    case RecordStopConditionType::fixedLength: return std::make_shared<RecordStopByLength>();
    case RecordStopConditionType::stopByTrigger: return std::make_shared<RecordStopByTrigger>();
    case RecordStopConditionType::stopByUser: break;
  }
  return std::make_shared<RecordStopByUser>();
}

std::shared_ptr<RecordStopCondition> RecordStopConditionFactory::fromMap(const Json& map) {
  auto condition = create(readType<RecordStopConditionType>(map));
  // A by-user condition has no fields, matches neither cast and is returned as created.
  if (auto* byTrigger = dynamic_cast<RecordStopByTrigger*>(condition.get())) byTrigger->fromMap(map);
  if (auto* length = dynamic_cast<RecordStopByLength*>(condition.get())) length->fromMap(map);
  return condition;
}

}  // namespace quorvane
