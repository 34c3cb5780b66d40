/*
 * Checks where triggers fire in a sample stream, how they are stored as JSON and how a list of
 * them keeps ids and membership. Positions are indexes into the whole stream, and a trigger
 * carries its armed flag and hold-off end from one block to the next, so the scans are repeated
 * with several block sizes and a far start index. Blocks must be fed in order to the same trigger,
 * and each scan begins with a new one. The map tests separate entries that are skipped from faults
 * that fail a read without changing the object.
 */
#include "app/engine/analysis/analysis_trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quorvane {
namespace {

using Positions = std::vector<int64_t>;

// The value is 4294967419, which would shrink to 123 if an index passed through 32 bits.
constexpr int64_t kBeyond32Bits = (int64_t{1} << 32) + 123;

// Feeds the values in blocks of the given size, as a stream beginning at first.
Positions scanInBlocks(AnalysisSlopeTrigger& trigger, const std::vector<double>& values, std::size_t blockSize,
                       int64_t first, int64_t rate) {
  Positions all;
  for (std::size_t start = 0; start < values.size(); start += blockSize) {
    std::size_t count = std::min(blockSize, values.size() - start);
    auto found = trigger.checkTrigger(values.data() + start, count, first + static_cast<int64_t>(start), rate);
    all.insert(all.end(), found.begin(), found.end());
  }
  return all;
}

// Takes the positions by value, so one expected list serves for several start indexes.
Positions offset(Positions positions, int64_t by) {
  for (auto& p : positions) p += by;
  return positions;
}

TEST(SlopeTriggerScan, SineFiresOncePerHoldOffWhateverTheBlockBorders) {
  // Amplitude 1, period 480 values at 48000 Hz. sin(2 pi 40/480) is 0.49999999999999994 in doubles,
  // so the first value at or above 0.5 is index 41; the hold-off of 48000 values then lets the
  // next rising crossing through only in the period after it.
  std::vector<double> sine(200000);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = std::sin(2 * std::numbers::pi * double(i) / 480.0);
  const Positions expected{41, 48521, 97001, 145481, 193961};
  // With blocks of 41 the first crossing, at index 41, is the first value of the second block, so
  // the trigger must still be armed from the block before. The first hold-off ends at 48041,
  // exactly on a crossing, but nothing has armed since, and the next one at 48521 fires.
  for (std::size_t blockSize : {std::size_t{200000}, std::size_t{1000}, std::size_t{333}, std::size_t{41}}) {
    for (int64_t first : {int64_t{0}, kBeyond32Bits}) {
      AnalysisSlopeTrigger trigger(1);
      EXPECT_EQ(scanInBlocks(trigger, sine, blockSize, first, 48000), offset(expected, first))
          << "block size " << blockSize << ", first " << first;
    }
  }
}

TEST(SlopeTriggerScan, Cases) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // A square wave -1, 1, -1, ... arms and fires on every pair once the hold-off allows it.
  std::vector<double> square(20000);
  // Even indexes hold -1 and arm, odd ones hold 1 and fire, so after a hold-off it takes one more
  // pair to fire again.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 == 0 ? -1.0 : 1.0;

  struct Case {
    const char* name;
    SlopeType slope;
    double threshold;
    int64_t delay;
    int64_t holding;
    int64_t rate;
    std::vector<double> values;
    std::size_t blockSize;
    Positions expected;  // relative to the first index
  };
  // Hysteresis is left at its default of 0.2, so a positive threshold of 0.5 arms only below 0.3:
  // in the row that begins at 0.9 the value 0.4 does not arm, 0.2 does and 0.6 fires. Holding is
  // in milliseconds with a floor of a tenth of a second; 250 ms at 8000 Hz is 2000 values, so
  // firing at 1 blocks up to 2001, 2002 arms and 2003 fires.
  const Case cases[] = {
      // Fires at 1; the hold-off of max(0, 4800) values ends at 4801; 4802 arms, 4803 fires.
      {"holding 0 at 48000 Hz keeps a tenth of a second",
       SlopeType::Positive,
       0.5,
       0,
       0,
       48000,
       square,
       20000,
       {1, 4803, 9605, 14407, 19209}},
      {"holding 0 at 8000 Hz keeps 800 values",
       SlopeType::Positive,
       0.5,
       0,
       0,
       8000,
       square,
       777,
       {1,     803,   1605,  2407,  3209,  4011,  4813,  5615,  6417,  7219,  8021,  8823, 9625,
        10427, 11229, 12031, 12833, 13635, 14437, 15239, 16041, 16843, 17645, 18447, 19249}},
      {"holding 250 ms at 8000 Hz",
       SlopeType::Positive,
       0.5,
       0,
       250,
       8000,
       square,
       20000,
       {1, 2003, 4005, 6007, 8009, 10011, 12013, 14015, 16017, 18019}},
      {"delay 500 ms at 48000 Hz reports the crossing plus 24000",
       SlopeType::Positive,
       0.5,
       500,
       1000,
       48000,
       {0.0, 0.6},
       2,
       {24001}},
      {"a negative delay reports before the crossing", SlopeType::Positive, 0.5, -10, 1000, 1000, {0.0, 0.6}, 2, {-9}},
      {"armed by the last value of a block, fired by the first of the next",
       SlopeType::Positive,
       0.5,
       0,
       1000,
       48000,
       {0.0, 0.5},
       1,
       {1}},
      {"a signal that begins beyond the threshold fires only after crossing back",
       SlopeType::Positive,
       0.5,
       0,
       1000,
       48000,
       {0.9, 0.9, 0.4, 0.9, 0.2, 0.49, 0.6},
       3,
       {6}},
      {"the value that arms cannot fire in the same step", SlopeType::Positive, 0.5, 0, 1000, 48000, {0.2}, 1, {}},
      {"not a number neither arms nor fires", SlopeType::Positive, 0.5, 0, 1000, 48000, {nan, 0.0, nan, 1.0}, 4, {3}},
      {"negative slope arms above -0.3 and fires at or below -0.5",
       SlopeType::Negative,
       -0.5,
       0,
       1000,
       48000,
       {-0.31, -0.29, -0.49, -0.5},
       2,
       {3}},
      {"negative slope does not fire on a rising edge",
       SlopeType::Negative,
       -0.5,
       0,
       1000,
       48000,
       {-0.9, 0.0, 0.5, 0.9},
       4,
       {}},
  };
  for (const auto& c : cases) {
    for (int64_t first : {int64_t{0}, kBeyond32Bits}) {
      // A new trigger for each start index, since leftover hold-off from the run before would
      // suppress firing.
      AnalysisSlopeTrigger trigger(1);
      trigger.slope = c.slope;
      trigger.threshold = c.threshold;
      trigger.delay = c.delay;
      trigger.holding = c.holding;
      EXPECT_EQ(scanInBlocks(trigger, c.values, c.blockSize, first, c.rate), offset(c.expected, first))
          << c.name << ", first " << first;
    }
  }
}

TEST(SlopeTriggerScan, SettingsFromAHandEditedFileSaturateInsteadOfOverflowing) {
  AnalysisSlopeTrigger trigger(1);
  trigger.delay = std::numeric_limits<int64_t>::max();
  trigger.holding = std::numeric_limits<int64_t>::max();
  const double values[] = {0.0, 1.0, 0.0, 1.0};
  // The crossing at the second value fires, and its position plus the delay stops at the largest
  // 64-bit number. The hold-off end stops there too, so the second rise at the fourth value is
  // ignored. A wrapped sum would turn negative and let it fire.
  EXPECT_EQ(trigger.checkTriggerPositive(values, 4, kBeyond32Bits, 48000),
            Positions{std::numeric_limits<int64_t>::max()});
  EXPECT_EQ(trigger.holdOffEnd, std::numeric_limits<int64_t>::max());
}

TEST(SlopeTrigger, CopyKeepsTheSettingsAndDropsTheFiringState) {
  AnalysisSlopeTrigger trigger(4);
  trigger.slope = SlopeType::Negative;
  trigger.threshold = -1.5;
  trigger.hysteresis = 0.25;
  trigger.delay = -20;
  trigger.holding = 300;
  trigger.setName("Impact");
  const double values[] = {0.0, -2.0, 0.0};
  // At 1000 Hz a millisecond is one value. The 0.0 arms, -2.0 at index 1 fires, the delay moves
  // the report to -19 and the hold-off runs to 1 + 300 = 301.
  ASSERT_EQ(trigger.checkTriggerNegative(values, 3, 0, 1000), Positions{1 - 20});
  ASSERT_EQ(trigger.holdOffEnd, 301);

  auto copy = trigger.copy();
  ASSERT_EQ(copy->type(), TriggerType::slope);
  const auto& slope = dynamic_cast<const AnalysisSlopeTrigger&>(*copy);
  EXPECT_EQ(slope.toIdentifierMap(), trigger.toIdentifierMap());
  EXPECT_FALSE(slope.armed);
  // The value -1 is that of a trigger which has not fired, so the copy is not held off by the
  // source's past.
  EXPECT_EQ(slope.holdOffEnd, -1);
  EXPECT_TRUE(slope.isSame(trigger));
}

TEST(SlopeTrigger, NamesAndDescriptions) {
  AppLocalizationsEn en;
  AppLocalizationsZh zh;
  AnalysisSlopeTrigger trigger(7);
  // Without a name of its own the trigger is called by its id; once set, the name is used as it is
  // in either language.
  EXPECT_EQ(trigger.getName(en), "Trigger 7");
  EXPECT_EQ(trigger.toString(), "Trigger 7");
  EXPECT_EQ(trigger.getDescription(en),
            "Positive Slope, Threshold: 0.5, Hysteresis: 0.2, Delay: 0 ms, Holding: 1000 ms");
  EXPECT_EQ(trigger.getDescription(zh), "上升沿, 阈值: 0.5, 迟滞: 0.2, 延迟: 0 ms, 保持: 1000 ms");

  trigger.setName("Hammer");
  trigger.slope = SlopeType::Negative;
  trigger.threshold = 1.0;
  // The description prints enough digits to tell this from 0.3, and a whole threshold keeps its
  // ".0". A holding of 0 is shown as 0 ms, although the scan still applies its minimum.
  trigger.hysteresis = 0.1 + 0.2;
  trigger.delay = -5;
  trigger.holding = 0;
  EXPECT_EQ(trigger.getName(zh), "Hammer");
  EXPECT_EQ(trigger.getDescription(en),
            "Negative Slope, Threshold: 1.0, Hysteresis: 0.30000000000000004, Delay: -5 ms, Holding: 0 ms");
  EXPECT_EQ(trigger.getDescription(zh), "下降沿, 阈值: 1.0, 迟滞: 0.30000000000000004, 延迟: -5 ms, 保持: 0 ms");
}

TEST(FreeRunTrigger, FramesBackToBackOnceComplete) {
  TriggerFreeRun trigger;
  trigger.step = 32768;
  Positions starts;
  // A start is handed out only when its whole frame has arrived. The block at 30000 ends at 36000
  // and is the first to reach past 32768, so the list stays empty until then.
  for (int64_t first = 0; first < 36000; first += 6000) {
    EXPECT_TRUE(starts.empty()) << "before block at " << first;
    starts = trigger.takeStarts(first, 6000);
  }
  EXPECT_EQ(starts, Positions{0});
  // The second frame ends at 65536, inside the block from 60000 to 66000, and start 0 is not
  // reported twice.
  for (int64_t first = 36000; first < 66000; first += 6000) {
    auto more = trigger.takeStarts(first, 6000);
    starts.insert(starts.end(), more.begin(), more.end());
  }
  EXPECT_EQ(starts, (Positions{0, 32768}));

  TriggerFreeRun late;
  late.step = 1000;
  late.nextStart = kBeyond32Bits;
  // The 2500 values hold two whole frames of 1000; the remaining 500 are not enough for a third
  // start.
  EXPECT_EQ(late.takeStarts(kBeyond32Bits, 2500), (Positions{kBeyond32Bits, kBeyond32Bits + 1000}));

  TriggerFreeRun unset;  // a copy no analyzer has set up
  EXPECT_TRUE(unset.takeStarts(0, 100000).empty());
  EXPECT_EQ(trigger.copy()->type(), TriggerType::freeRun);
  EXPECT_EQ(dynamic_cast<const TriggerFreeRun&>(*trigger.copy()).nextStart, 0);
}

// Used both as input and as expected output, which works because the next test fixes the map's
// exact text separately.
Json slopeMap(int64_t id, const char* name) {
  AnalysisSlopeTrigger trigger(id);
  trigger.setName(name);
  return trigger.toIdentifierMap();
}

TEST(TriggerMaps, SlopeTriggerMapKeepsKeyOrderAndKinds) {
  AnalysisSlopeTrigger trigger(3);
  EXPECT_EQ(dumpJson(trigger.toIdentifierMap()),
            R"({"type":2,"id":3,"slope":0,"threshold":0.5,"hysteresis":0.2,"delay":0,"holding":1000,"name":""})");
  EXPECT_EQ(dumpJson(AnalysisTrigger().toIdentifierMap()), R"({"type":0})");
  EXPECT_EQ(dumpJson(TriggerFreeRun().toIdentifierMap()), R"({"type":1})");
}

TEST(TriggerMaps, SlopeTriggerFromMapRefusesMissingKeysAndWrongKinds) {
  const Json good =
      parseJson(R"({"type":2,"id":9,"slope":1,"threshold":-0.25,"hysteresis":0.5,"delay":-3,"holding":40,"name":"x"})");
  AnalysisSlopeTrigger read(0);
  read.fromMap(good);
  EXPECT_EQ(read.toIdentifierMap(), good);

  struct Case {
    const char* key;
    Json value;  // null removes the key
  };
  // Whole numbers and floating-point numbers are not interchanged: id 1.0 and threshold 1 are both
  // refused.
  const Case bad[] = {{"id", nullptr}, {"id", 1.0},          {"slope", 2},         {"slope", -1},
                      {"slope", 0.0},  {"threshold", 1},     {"threshold", "0.5"}, {"hysteresis", nullptr},
                      {"delay", 2.5},  {"holding", nullptr}, {"name", nullptr},    {"name", 5}};
  for (const auto& c : bad) {
    Json map = good;
    if (c.value.is_null()) {
      map.erase(c.key);
    } else {
      map[c.key] = c.value;
    }
    AnalysisSlopeTrigger trigger(1);
    const Json before = trigger.toIdentifierMap();
    EXPECT_THROW(trigger.fromMap(map), JsonError) << c.key << " = " << c.value;
    // The name is read from the same map as the id, so a bad name must not leave the new id
    // behind. A failed read changes none of the stored settings.
    EXPECT_EQ(trigger.toIdentifierMap(), before) << "changed by a failed read of " << c.key;
  }
}

TEST(TriggerMaps, FactoryFromIdentifierMap) {
  // No type, a null type and type 0 all mean no trigger and give a null pointer. A type that is
  // unknown or of the wrong kind throws instead, as does a slope map lacking its keys.
  EXPECT_EQ(AnalysisTriggerFactory::fromIdentifierMap(parseJson("{}")), nullptr);
  EXPECT_EQ(AnalysisTriggerFactory::fromIdentifierMap(parseJson(R"({"type":null})")), nullptr);
  EXPECT_EQ(AnalysisTriggerFactory::fromIdentifierMap(parseJson(R"({"type":0})")), nullptr);
  auto freeRun = AnalysisTriggerFactory::fromIdentifierMap(parseJson(R"({"type":1})"));
  ASSERT_NE(freeRun, nullptr);
  EXPECT_EQ(freeRun->type(), TriggerType::freeRun);
  auto slope = AnalysisTriggerFactory::fromIdentifierMap(slopeMap(5, "five"));
  ASSERT_NE(slope, nullptr);
  EXPECT_EQ(slope->toIdentifierMap(), slopeMap(5, "five"));

  for (const char* bad :
       {R"({"type":5})", R"({"type":-1})", R"({"type":"1"})", R"({"type":1.0})", R"([1])", R"({"type":2,"id":1})"}) {
    EXPECT_THROW(AnalysisTriggerFactory::fromIdentifierMap(parseJson(bad)), JsonError) << bad;
  }
}

TEST(TriggerList, FromMapSkipsUnusableElementsAndAppends) {
  // An entry with a missing key costs only itself; its neighbours are still read. The type 2.5 is
  // passed over like 7 and -1, but the 1.5 in the next test, which lies between the known types,
  // fails the whole read.
  Json broken = slopeMap(2, "two");
  broken.erase("name");
  Json list = Json::array({slopeMap(1, "one"), broken, slopeMap(3, "three"), parseJson(R"({"name":"no type"})"),
                           parseJson(R"({"type":null})"), parseJson(R"({"type":7})"), parseJson(R"({"type":-1})"),
                           parseJson(R"({"type":2.5})"), parseJson(R"({"type":1})")});
  Json map = Json::object();
  map["nextId"] = 12;
  map["triggers"] = list;

  AnalysisTriggers triggers;
  auto existing = triggers.createTrigger();
  triggers.addTrigger(existing);
  // Reading adds to what is there and does not merge by id: the existing trigger and "one" both
  // have id 1, and both stay in the list.
  triggers.fromMap(map);
  EXPECT_EQ(triggers.nextId, 12);
  ASSERT_EQ(triggers.triggers.size(), 4u);
  EXPECT_EQ(triggers.triggers[0], existing);
  EXPECT_EQ(triggers.triggers[1]->toIdentifierMap(), slopeMap(1, "one"));
  EXPECT_EQ(triggers.triggers[2]->toIdentifierMap(), slopeMap(3, "three"));
  EXPECT_EQ(triggers.triggers[3]->type(), TriggerType::freeRun);
  ASSERT_EQ(triggers.builtIns.size(), 1u);

  // A next id at or below a stored id is raised past it, so a new trigger gets an id of its own.
  AnalysisTriggers stale;
  stale.fromMap(
      parseJson(R"({"nextId":2,"triggers":[)" + dumpJson(slopeMap(5, "")) + "," + dumpJson(slopeMap(3, "")) + "]}"));
  // The highest stored id decides, not the last one: with 5 and then 3 stored, the next id becomes
  // 5 + 1 = 6.
  EXPECT_EQ(stale.nextId, 6);
  EXPECT_EQ(stale.createTrigger()->id, 6);

  AnalysisTriggers fromNothing;
  fromNothing.fromMap(parseJson(R"({"nextId":null,"triggers":null})"));
  EXPECT_EQ(fromNothing.nextId, 1);
  EXPECT_TRUE(fromNothing.triggers.empty());
}

TEST(TriggerList, StructuralFaultsFailTheWholeReadAndChangeNothing) {
  const std::string good = dumpJson(slopeMap(1, "one"));
  for (const std::string& bad :
       std::vector<std::string>{R"({"nextId":2.0})", R"({"nextId":"2"})", R"({"nextId":5,"triggers":{}})",
                                R"({"nextId":5,"triggers":[)" + good + R"(,3]})",
                                R"({"nextId":5,"triggers":[)" + good + R"(,{"type":"2"}]})",
                                R"({"nextId":5,"triggers":[)" + good + R"(,{"type":1.5}]})", R"([])"}) {
    // A good entry stands before the bad one in several of these texts, so an empty list
    // afterwards shows that nothing is added until the entire map has been read.
    AnalysisTriggers triggers;
    EXPECT_THROW(triggers.fromMap(parseJson(bad)), JsonError) << bad;
    EXPECT_EQ(triggers.nextId, 1) << bad;
    EXPECT_TRUE(triggers.triggers.empty()) << bad;
  }
}

TEST(TriggerList, MembershipIdsAndRoundTrip) {
  AnalysisTriggers triggers;
  auto first = triggers.createTrigger();
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(triggers.nextId, 1) << "createTrigger leaves the list alone";
  triggers.addTrigger(first);
  auto second = triggers.createTrigger();
  second->setName("second");
  triggers.addTrigger(second);
  triggers.removeTrigger(first.get());
  // Adding ids 1 and 2 moved nextId to 3, and a removal does not move it back, so an old reference
  // to id 1 cannot meet a new trigger.
  EXPECT_EQ(triggers.createTrigger()->id, 3) << "ids are not reused after a removal";
  EXPECT_FALSE(triggers.contains(first.get()));
  EXPECT_TRUE(triggers.contains(second.get()));
  EXPECT_TRUE(triggers.contains(triggers.builtIns[0].get()));

  auto copy = second->copy();
  dynamic_cast<AnalysisSlopeTrigger&>(*copy).threshold = 9.0;
  // contains asks for the very same object, while containsSame finds the listed trigger even
  // though the copy's threshold was changed. The slope trigger with id 1 finds nothing because
  // that one was removed.
  EXPECT_FALSE(triggers.contains(copy.get()));
  EXPECT_EQ(triggers.containsSame(*copy), second);
  EXPECT_EQ(triggers.containsSame(TriggerFreeRun()), triggers.builtIns[0]);
  EXPECT_EQ(triggers.containsSame(AnalysisTrigger()), nullptr);
  EXPECT_EQ(triggers.containsSame(AnalysisSlopeTrigger(1)), nullptr);

  // Built-in triggers belong to the list for lookups but are not written out.
  EXPECT_EQ(dumpJson(triggers.toMap()), R"({"nextId":3,"triggers":[)" + dumpJson(second->toIdentifierMap()) + "]}");
  AnalysisTriggers read;
  read.fromMap(triggers.toMap());
  EXPECT_EQ(read.toMap(), triggers.toMap());

  EXPECT_EQ(AnalysisTriggers::build(TriggerType::none)->type(), TriggerType::none);
  EXPECT_EQ(AnalysisTriggers::build(TriggerType::freeRun)->type(), TriggerType::freeRun);
  auto built = AnalysisTriggers::build(TriggerType::slope, 6);
  // A dynamic_cast to a reference throws on a wrong type, so an unexpected kind fails the test and
  // never yields a null pointer.
  EXPECT_EQ(dynamic_cast<AnalysisSlopeTrigger&>(*built).id, 6);
}

}  // namespace
}  // namespace quorvane
