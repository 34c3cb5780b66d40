/*
 * Checks the conditions that decide at which raw frame a recording starts or stops, along with
 * their JSON form and their English and Chinese descriptions. check takes a block's frame count
 * and first frame, the frame to look from, the raw rate, the values of the inputs and their rate,
 * and returns a raw frame position or -1 for no fire. Trigger conditions work on a private copy of
 * their trigger, which startWorking makes and which carries its state from one block to the next.
 * The factories create conditions by type or read them back from maps, refusing malformed ones.
 */
#include "app/engine/analysis/record_condition.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/engine/analysis/record_condition_names.h"

namespace quorvane {
namespace {

// Raw frames at 48000 Hz, the reference input's values at 12000 Hz: one value per four frames.
constexpr int64_t kRaw = 48000;
constexpr int64_t kValueRate = 12000;
constexpr int64_t kBlockFrames = 4800;
// Must stay kBlockFrames * kValueRate / kRaw, here 4800 * 12000 / 48000 = 1200, or the values no
// longer span the frames the tests claim for them.
constexpr int64_t kBlockValues = 1200;
constexpr int64_t kFar = int64_t{1} << 33;  // frames; positions pass 2^32 as well

// The resting value 0.4 of the test blocks lies under the threshold but within the hysteresis, so
// it neither arms nor fires the trigger. Only a deep dip such as 0.0 arms it, and a later value of
// at least 0.5 fires it.
std::shared_ptr<AnalysisSlopeTrigger> slopeTrigger(int64_t id = 1) {
  auto trigger = std::make_shared<AnalysisSlopeTrigger>(id);
  trigger->threshold = 0.5;
  trigger->hysteresis = 0.2;
  return trigger;
}

// A block of values that arms at armAt (0.0) and crosses 1.0 at fireAt; -1 leaves that out.
SharedSamples block(int64_t armAt, int64_t fireAt, double rest = 0.4) {
  std::vector<double> values(kBlockValues, rest);
  if (armAt >= 0) values[static_cast<std::size_t>(armAt)] = 0.0;
  if (fireAt >= 0) values[static_cast<std::size_t>(fireAt)] = 1.0;
  return makeSamples(std::move(values));
}

template <typename Condition>
std::shared_ptr<Condition> watching(std::shared_ptr<AnalysisTrigger> trigger, int64_t refInput = 0) {
  auto condition = std::make_shared<Condition>();
  condition->trigger = std::move(trigger);
  condition->refInput = refInput;
  // Comes after the trigger is assigned, because the working copy is made here; a trigger assigned
  // later would not be watched.
  condition->startWorking();
  return condition;
}

TEST(RecordTriggerCondition, FirePositionsAtAValueRateBelowTheRawRate) {
  // Input 0 arms at value 60 and crosses at value 100. Input 1 rests at 0.4 throughout, so it
  // stays quiet.
  const ChannelValues inputs{block(60, 100), block(-1, -1)};
  struct Case {
    const char* name;
    // Raw frame at which the block begins. With 4800 the block starts at value 4800 / 4 = 1200,
    // the crossing is value 1300, and 1300 * 4 = 5200 is the frame returned.
    int64_t received;
    // Raw frame to look from. Values before it are skipped and cannot even arm the trigger, which
    // is why starting just behind value 60 loses the crossing at 100.
    int64_t from;
    // Index into the sensor's inputs. One that is negative or past the end gives no fire instead
    // of an access outside the list.
    int64_t refInput;
    int64_t expected;  // -1: no fire
  };
  const Case cases[] = {
      // The whole list: p0 = received / 4, the crossing at value 100 is frame received + 400.
      {"from the block's first frame", 4800, 4800, 0, 4800 + 400},
      {"past 2^32 frames", kFar, kFar, 0, kFar + 400},
      // From inside the block: offset (5000 - 4800) / 4 = 50 values, before the arming value 60.
      {"from inside the block before the crossing", 4800, 5000, 0, 4800 + 400},
      {"from inside the block past 2^32", kFar, kFar + 200, 0, kFar + 400},
      // Offset 61: the trigger is never armed in what it sees.
      {"from behind the arming value", 4800, 4800 + 61 * 4, 0, -1},
      {"from behind the block", 4800, 4800 + kBlockFrames, 0, -1},
      {"an earlier from counts as the block's start", 4800, 100, 0, 4800 + 400},
      {"the quiet input never fires", 4800, 4800, 1, -1},
      {"an input the sensor lacks never fires", 4800, 4800, 2, -1},
      {"an input far beyond the sensor's never fires", 4800, 4800, 5, -1},
      {"a negative input never fires", 4800, 4800, -3, -1},
  };
  for (const auto& c : cases) {
    // A fresh condition for each case, since check changes the state of the working trigger and
    // one case could otherwise leave it armed for the next.
    auto start = watching<RecordStarByTrigger>(slopeTrigger(), c.refInput);
    EXPECT_EQ(start->check(kBlockFrames, c.received, c.from, kRaw, inputs, kValueRate), c.expected) << c.name;
    auto stop = watching<RecordStopByTrigger>(slopeTrigger(), c.refInput);
    EXPECT_EQ(stop->check(kBlockFrames, c.received, c.from, kRaw, inputs, kValueRate), c.expected) << c.name;
  }
}

// The first block arms the trigger with its last value and the second crosses with its first, so
// neither block could fire alone. Only a state kept between the two calls gives the expected
// position.
TEST(RecordTriggerCondition, WorkingTriggerKeepsItsStateAcrossBlocks) {
  auto condition = watching<RecordStarByTrigger>(slopeTrigger());
  std::vector<double> armsAtTheEnd(kBlockValues, 0.4);
  armsAtTheEnd.back() = 0.0;
  std::vector<double> firesFirst(kBlockValues, 0.4);
  // Exactly the threshold, which is enough to fire.
  firesFirst.front() = 0.5;
  EXPECT_EQ(condition->check(kBlockFrames, kFar, kFar, kRaw, {makeSamples(armsAtTheEnd)}, kValueRate), -1);
  EXPECT_EQ(condition->check(kBlockFrames, kFar + kBlockFrames, kFar + kBlockFrames, kRaw, {makeSamples(firesFirst)},
                             kValueRate),
            kFar + kBlockFrames);
  // The stored trigger was not touched: only the working copy fired.
  auto& stored = dynamic_cast<AnalysisSlopeTrigger&>(*condition->trigger);
  EXPECT_FALSE(stored.armed);
  // -1 is the value from before any fire. Because the stored trigger stays as configured, a
  // condition can be saved or copied while its recording is running.
  EXPECT_EQ(stored.holdOffEnd, -1);
}

TEST(RecordTriggerCondition, TriggersThatCannotPlaceAStart) {
  // Arms at value 0 and crosses at value 100, so a plain slope trigger would fire at frame 4800 +
  // 400. Any other result below comes from the kind of trigger or its state.
  const ChannelValues inputs{block(0, 100)};
  auto negativeDelay = slopeTrigger();
  // Far enough back to move the fire position before frame 0. It is reported as 0, since a
  // negative position would be mistaken for no fire.
  negativeDelay->delay = -60000;
  struct Case {
    const char* name;
    std::shared_ptr<AnalysisTrigger> trigger;
    // Whether startWorking is called. Without it the condition has a trigger but no working copy,
    // and it behaves as if no trigger were set.
    bool working;
    int64_t start;
    int64_t stop;
  };
  const Case cases[] = {
      {"no trigger: start with the block, never stop", nullptr, true, 4800, -1},
      {"free run: start at once, never stop", std::make_shared<TriggerFreeRun>(), true, 4800, -1},
      {"the none trigger never fires", std::make_shared<AnalysisTrigger>(), true, -1, -1},
      {"assigned after the start, without a working copy", slopeTrigger(), false, 4800, -1},
      {"a fire position before the stream's start counts as frame 0", negativeDelay, true, 0, 0},
  };
  for (const auto& c : cases) {
    auto start = std::make_shared<RecordStarByTrigger>();
    auto stop = std::make_shared<RecordStopByTrigger>();
    start->trigger = stop->trigger = c.trigger;
    // The comma keeps both calls under the if, so start and stop are always in the same state.
    if (c.working) start->startWorking(), stop->startWorking();
    // Where there is no trigger to wait for, start and stop part ways: a recording begins at once
    // with frame 4800, but it is not ended, as that would cut it off as soon as it began.
    EXPECT_EQ(start->check(kBlockFrames, 4800, 4800, kRaw, inputs, kValueRate), c.start) << c.name;
    EXPECT_EQ(stop->check(kBlockFrames, 4800, 4800, kRaw, inputs, kValueRate), c.stop) << c.name;
  }

  // Nothing to look at, or no rate to place a position with: no fire, no division by zero.
  for (const auto& [values, raw, valueRate] :
       std::vector<std::tuple<ChannelValues, int64_t, int64_t>>{{{}, kRaw, kValueRate},
                                                                {{nullptr}, kRaw, kValueRate},
                                                                {{makeSamples({})}, kRaw, kValueRate},
                                                                {inputs, 0, kValueRate},
                                                                {inputs, kRaw, 0}}) {
    auto condition = watching<RecordStopByTrigger>(slopeTrigger());
    // With usable values and rates this block would fire at frame 400, so -1 shows that the
    // missing values or the zero rate stopped the search.
    EXPECT_EQ(condition->check(kBlockFrames, 0, 0, raw, values, valueRate), -1);
  }
}

TEST(RecordConditions, TimedAndUserConditions) {
  const ChannelValues inputs{block(0, 100)};
  RecordStartConditionAfterSeconds after;
  EXPECT_EQ(after.delay, 6);
  // The position may lie far beyond the block: 6 * 48000 = 288000 against a block of 4800 frames.
  // A caller has to compare it with its own position and not read it as an event inside this
  // block.
  EXPECT_EQ(after.check(kBlockFrames, 0, 0, kRaw, inputs, kValueRate), 6 * kRaw);
  EXPECT_EQ(after.check(kBlockFrames, kFar, kFar, kRaw, inputs, kValueRate), kFar + 6 * kRaw);
  RecordStopByLength length;
  EXPECT_EQ(length.len, 30);
  // Differing values for the block's start and the frame to look from show that the length is
  // counted from the latter. At 8000 Hz, 30 s are 240000 raw frames, and the value rate plays no
  // part.
  EXPECT_EQ(length.check(kBlockFrames, kFar, kFar + 7, 8000, inputs, kValueRate), kFar + 7 + 30 * 8000);
  length.len = std::numeric_limits<int64_t>::max();  // hand-edited: saturates rather than overflowing
  EXPECT_EQ(length.check(kBlockFrames, 0, 5, kRaw, inputs, kValueRate), std::numeric_limits<int64_t>::max());
  // Frame 0 however far the stream has run, unlike the free run trigger, which gives the block's
  // own frame. Stopping by the user answers -1, so it never ends a recording by itself.
  EXPECT_EQ(RecordStartByUser().check(kBlockFrames, kFar, kFar, kRaw, inputs, kValueRate), 0);
  EXPECT_EQ(RecordStopByUser().check(kBlockFrames, kFar, kFar, kRaw, inputs, kValueRate), -1);
}

TEST(RecordConditionMaps, WrittenAndReadBack) {
  auto trigger = slopeTrigger(4);
  // The trigger's own output is inserted into the expected text, so this test checks the
  // condition's keys without depending on the fields of a slope trigger.
  const std::string triggerText = dumpJson(trigger->toIdentifierMap());
  auto byTrigger = std::make_shared<RecordStarByTrigger>();
  byTrigger->trigger = trigger;
  byTrigger->refInput = 1;
  auto after = std::make_shared<RecordStartConditionAfterSeconds>();
  after->delay = 12;
  auto stopByTrigger = std::make_shared<RecordStopByTrigger>();
  stopByTrigger->trigger = std::make_shared<TriggerFreeRun>();
  stopByTrigger->refInput = 2;
  auto length = std::make_shared<RecordStopByLength>();
  length->len = 45;
  auto stopWithoutTrigger = std::make_shared<RecordStopByTrigger>();  // the input chosen before the trigger
  stopWithoutTrigger->refInput = 2;

  // Texts are compared as strings, so the order of the keys counts as well as their values. A
  // missing trigger is written as null, not left out.
  const std::pair<std::shared_ptr<RecordStartCondition>, std::string> starts[] = {
      {std::make_shared<RecordStartByUser>(), R"({"type":0})"},
      {byTrigger, R"({"type":1,"trigger":)" + triggerText + R"(,"refInput":1})"},
      {std::make_shared<RecordStarByTrigger>(), R"({"type":1,"trigger":null,"refInput":0})"},
      {after, R"({"type":2,"delay":12})"},
  };
  for (const auto& [condition, text] : starts) {
    EXPECT_EQ(dumpJson(condition->toMap()), text);
    // Reading the text and writing it again must give the same text, which would expose a key that
    // is written but not read.
    auto read = RecordStartConditionFactory::fromMap(parseJson(text));
    EXPECT_EQ(read->type(), condition->type());
    EXPECT_EQ(dumpJson(read->toMap()), text);
  }
  // The type numbers do not line up with those of the start conditions: 1 is a fixed length here
  // but a trigger there, and a trigger here is 2. A map must go to the factory of its own side.
  const std::pair<std::shared_ptr<RecordStopCondition>, std::string> stops[] = {
      {std::make_shared<RecordStopByUser>(), R"({"type":0})"},
      {length, R"({"type":1,"len":45})"},
      {stopByTrigger, R"({"type":2,"trigger":{"type":1},"refInput":2})"},
      {stopWithoutTrigger, R"({"type":2,"trigger":null,"refInput":2})"},
  };
  for (const auto& [condition, text] : stops) {
    EXPECT_EQ(dumpJson(condition->toMap()), text);
    auto read = RecordStopConditionFactory::fromMap(parseJson(text));
    EXPECT_EQ(read->type(), condition->type());
    EXPECT_EQ(dumpJson(read->toMap()), text);
  }

  // Both trigger conditions keep their input without a trigger. A stop condition without a trigger
  // needs no input, so one of another kind there is passed over rather than failing the profile.
  const std::pair<std::string, int64_t> stopInputs[] = {
      {R"({"type":2,"trigger":null,"refInput":1})", 1},
      {R"({"type":2,"refInput":3})", 3},
      {R"({"type":2,"trigger":null})", 0},
      {R"({"type":2,"trigger":null,"refInput":"1"})", 0},
      {R"({"type":2,"trigger":null,"refInput":1.5})", 0},
      {R"({"type":2,"trigger":null,"refInput":18446744073709551615})", 0},
  };
  // Strings, fractions and 2^64 - 1, which does not fit int64_t, all leave the default input 0. A
  // usable number is kept even when the trigger key is absent.
  for (const auto& [text, refInput] : stopInputs) {
    // The cast to a reference throws if the factory built another class, so it checks the type as
    // well.
    EXPECT_EQ(dynamic_cast<RecordStopByTrigger&>(*RecordStopConditionFactory::fromMap(parseJson(text))).refInput,
              refInput)
        << text;
  }
  const auto startNoTrigger = parseJson(R"({"type":1,"trigger":null,"refInput":1})");
  EXPECT_EQ(dynamic_cast<RecordStarByTrigger&>(*RecordStartConditionFactory::fromMap(startNoTrigger)).refInput, 1);
  // The none trigger reads back as no trigger; missing optional keys keep the defaults.
  auto none = RecordStartConditionFactory::fromMap(parseJson(R"({"type":1,"trigger":{"type":0}})"));
  // The none trigger is therefore not preserved by reading: a condition that never fired becomes
  // one that starts with the block.
  EXPECT_EQ(dynamic_cast<RecordStarByTrigger&>(*none).trigger, nullptr);
  EXPECT_EQ(
      dynamic_cast<RecordStartConditionAfterSeconds&>(*RecordStartConditionFactory::fromMap(parseJson(R"({"type":2})")))
          .delay,
      6);
  EXPECT_EQ(dynamic_cast<RecordStopByLength&>(*RecordStopConditionFactory::fromMap(parseJson(R"({"type":1})"))).len,
            30);
}

// Numbers are not converted: a type of 1.0 or "0" is refused, as are unknown types and a map
// without a type. The texts are all well-formed JSON, so the error comes from their content.
TEST(RecordConditionMaps, MalformedMapsFail) {
  // A start condition refuses a refInput of the wrong kind even without a trigger, where a stop
  // condition would pass over it.
  for (const char* bad :
       {R"({})", R"({"type":null})", R"({"type":3})", R"({"type":-1})", R"({"type":"0"})", R"({"type":1.0})", R"([0])",
        R"({"type":1,"trigger":5})", R"({"type":1,"trigger":{"type":9}})", R"({"type":1,"trigger":{"type":2,"id":1}})",
        R"({"type":1,"refInput":"1"})", R"({"type":2,"delay":6.0})"}) {
    EXPECT_THROW(RecordStartConditionFactory::fromMap(parseJson(bad)), JsonError) << bad;
  }
  // Once a trigger is present, the stop condition needs a whole-number refInput; leaving it out is
  // an error and does not select input 0.
  for (const char* bad : {R"({})", R"({"type":3})", R"({"type":1,"len":"30"})", R"({"type":2,"trigger":{"type":1}})",
                          R"({"type":2,"trigger":{"type":1},"refInput":1.0})", R"({"type":2,"trigger":[]})"}) {
    EXPECT_THROW(RecordStopConditionFactory::fromMap(parseJson(bad)), JsonError) << bad;
  }
}

// Conditions made by type carry the defaults that reading falls back on: a delay of 6, a length of
// 30, input 0 and no trigger.
TEST(RecordConditions, FactoriesAndCopies) {
  EXPECT_EQ(RecordStartConditionFactory::create(RecordStartConditionType::startByUser)->type(),
            RecordStartConditionType::startByUser);
  EXPECT_EQ(dumpJson(RecordStartConditionFactory::create(RecordStartConditionType::startByTrigger)->toMap()),
            R"({"type":1,"trigger":null,"refInput":0})");
  EXPECT_EQ(dumpJson(RecordStartConditionFactory::create(RecordStartConditionType::startAfterSeconds)->toMap()),
            R"({"type":2,"delay":6})");
  EXPECT_EQ(RecordStopConditionFactory::create(RecordStopConditionType::stopByUser)->type(),
            RecordStopConditionType::stopByUser);
  EXPECT_EQ(dumpJson(RecordStopConditionFactory::create(RecordStopConditionType::fixedLength)->toMap()),
            R"({"type":1,"len":30})");
  EXPECT_EQ(dumpJson(RecordStopConditionFactory::create(RecordStopConditionType::stopByTrigger)->toMap()),
            R"({"type":2,"trigger":null,"refInput":0})");

  auto original = watching<RecordStopByTrigger>(slopeTrigger(), 3);
  auto copy = original->copy();
  auto& copied = dynamic_cast<RecordStopByTrigger&>(*copy);
  // Changing the trigger through one condition therefore shows in the other, as only the pointer
  // is copied.
  EXPECT_EQ(copied.trigger, original->trigger) << "the copy refers to the same trigger object";
  EXPECT_EQ(copied.refInput, 3);
  // The original has a working copy, since watching called startWorking, but it is not handed on.
  // A copy has to be started itself before it can watch.
  EXPECT_EQ(copied.workingTrigger, nullptr);
}

// Inputs are shown counting from 1, so refInput 2 reads as 3. A trigger without a name shows its
// id, as in "Trigger 3", and neither that nor a given name is translated, while the free run
// trigger's text is.
TEST(RecordConditionNames, EnglishAndChineseDescriptions) {
  AppLocalizationsEn en;
  AppLocalizationsZh zh;
  auto named = slopeTrigger(8);
  named->setName("Hammer");
  // startWorking is not called here, so the descriptions have to come from the stored trigger and
  // work for a condition that has not been started.
  auto startBy = [](std::shared_ptr<AnalysisTrigger> trigger, int64_t refInput) {
    auto condition = std::make_shared<RecordStarByTrigger>();
    condition->trigger = std::move(trigger);
    condition->refInput = refInput;
    return condition;
  };
  auto stopBy = [](std::shared_ptr<AnalysisTrigger> trigger, int64_t refInput) {
    auto condition = std::make_shared<RecordStopByTrigger>();
    condition->trigger = std::move(trigger);
    condition->refInput = refInput;
    return condition;
  };
  auto after = std::make_shared<RecordStartConditionAfterSeconds>();
  auto length = std::make_shared<RecordStopByLength>();
  // Differs from the default of 30, so the text must come from the field.
  length->len = 10;

  struct StartCase {
    std::shared_ptr<RecordStartCondition> condition;
    const char* english;
    const char* chinese;
  };
  const StartCase starts[] = {
      {std::make_shared<RecordStartByUser>(), "Start by User", "立即开始"},
      {startBy(slopeTrigger(3), 0), "Start by Trigger: Trigger 3, 1", "触发开始: Trigger 3, 1"},
      {startBy(named, 2), "Start by Trigger: Hammer, 3", "触发开始: Hammer, 3"},
      {startBy(std::make_shared<TriggerFreeRun>(), 1), "Start by Trigger: Free Run, 2", "触发开始: 自由运行, 2"},
      {startBy(std::make_shared<AnalysisTrigger>(), 0), "Start by Trigger: Never used empty trigger, 1",
       "触发开始: Never used empty trigger, 1"},
      {startBy(nullptr, 0), "Start by Trigger: --, 1", "触发开始: --, 1"},
      {after, "Delay: 6 s", "延时: 6 s"},
  };
  // Each condition is described in both languages from the same object, so only the localizations
  // passed in can make the difference.
  for (const auto& c : starts) {
    EXPECT_EQ(getRecordStartConditionDescription(en, *c.condition), c.english);
    EXPECT_EQ(getRecordStartConditionDescription(zh, *c.condition), c.chinese);
  }
  struct StopCase {
    std::shared_ptr<RecordStopCondition> condition;
    const char* english;
    const char* chinese;
  };
  const StopCase stops[] = {
      {std::make_shared<RecordStopByUser>(), "Stop by User", "手动停止"},
      {length, "Fix Length: 10 s", "固定长度: 10 s"},
      {stopBy(named, 1), "Stop by Trigger: Hammer, 2", "触发停止: Hammer, 2"},
      {stopBy(std::make_shared<TriggerFreeRun>(), 0), "Stop by Trigger: Free Run, 1", "触发停止: 自由运行, 1"},
      {stopBy(nullptr, 0), "Stop by Trigger: --, 1", "触发停止: --, 1"},
  };
  for (const auto& c : stops) {
    EXPECT_EQ(getRecordStopConditionDescription(en, *c.condition), c.english);
    EXPECT_EQ(getRecordStopConditionDescription(zh, *c.condition), c.chinese);
  }
}

}  // namespace
}  // namespace quorvane
