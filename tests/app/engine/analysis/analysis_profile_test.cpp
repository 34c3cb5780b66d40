/*
 * Checks that an AnalysisProfile survives being saved, loaded, copied and changed by its settings.
 * The storage tests write JSON into the fixture's data directory, load it into a fresh profile and
 * compare the file text or the map from toMap, so key order and number kinds count as well as
 * values. Keys are read in their stored order up to the first bad one, which is why expected
 * results are built up to a given key. Triggers are shared objects: the selection and the
 * recording conditions point into the profile's own list, so several checks compare pointers.
 */
#include "app/engine/analysis/analysis_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/model/atomic_file.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The file a new profile writes, key by key in the stored order.
constexpr const char* kDefaultFile =
    R"({"calLen":0.5,"scopeLen":1.0,"avgMode":1,"avgNum":10,"freq":0,"lines":32768,"calcu":0,"fftwin":1,)"
    R"("fftSpec":0,"fftSpecUnit":2,"fftMaxBack":6.0,"triggers":{"nextId":1,"triggers":[]},"trigger":{"type":1},)"
    R"("cpbStart":"20","cpbEnd":"20k","cpbAvg":0,"cpbWeight":0,"cpbSpec":0,"fftValues":{"0":false,"6":false},)"
    R"("cpbValues":{},"fftCursors":[],"cpbCursors":[],"calStableTime":6.0,"calStableFreq":20.0,)"
    R"("calStableAmp":-40.0,"fftCalHp":2,"cpbMode":1,"recStartVib":{"type":0},"recStopVib":{"type":0},)"
    R"("recStartAc":{"type":0},"recStopAc":{"type":0},"valuePeakPeak":false})"
    "\n";

// The trigger must be added before the next one is created, because createTrigger only proposes
// the next free id and addTrigger uses it up. Two calls on a new profile therefore give ids 1 and
// 2. The returned pointer is the list's own object, ready to be selected or put into a condition.
std::shared_ptr<AnalysisSlopeTrigger> addSlope(AnalysisProfile& profile, const char* name, double threshold) {
  auto trigger = profile.triggers.createTrigger();
  trigger->setName(name);
  trigger->threshold = threshold;
  trigger->slope = SlopeType::Negative;
  trigger->delay = -25;
  trigger->holding = 250;
  profile.triggers.addTrigger(trigger);
  return trigger;
}

// Every field away from its default.
void fillEveryField(AnalysisProfile& p) {
  // The values must differ from the defaults and still be ones that load accepts, because the
  // round trip reads them back. A lines value of 1000, for instance, would stop the load at that
  // key.
  p.calLen = 0.25;
  p.scopeLen = 2.5;
  p.avgMode = AverageMode::PeakHold;
  p.avgNum = 4;
  p.freq = 12000;
  p.lines = 8192;
  p.calcu = CalculusType::doubleintegral;
  p.fftwin = WindowType::flatTop;
  p.fftSpec = SpectrumType::autoSpectrum;
  p.fftSpecUnit = SpectrumUnit::esd;
  p.fftMaxBack = 12.0;
  // The sum is 0.30000000000000004 in doubles, so the threshold only comes back equal if the file
  // keeps full precision.
  auto first = addSlope(p, "", 0.1 + 0.2);
  auto second = addSlope(p, "Hammer", -1.0);
  p.trigger = second;
  p.cpbStart = "31.5";
  p.cpbEnd = "8k";
  p.cpbAvg = CPBAverageMode::Slow;
  p.cpbWeight = AcousticWeightingMode::D;
  p.cpbSpec = SpectrumUnit::rmssd;
  // An entry that is missing from the map already counts as shown, so this adds a stored true
  // without changing what is visible, while the next line really hides a value.
  p.setValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::Peak, true);
  p.setValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::SoundLevel, false);
  // The index 3 does not reach the file; the round trip expects -1 in its place.
  p.fftCursors = {Cursor{159.2, "", -1}, Cursor{1e-7, "", 3}};
  p.cpbCursors = {Cursor{1000.0, "", -1}};
  p.calStableTime = 3.0;
  p.calStableFreq = 0.5;
  p.calStableAmp = -60.5;
  p.fftCalHp = HighPassFilter::fiftyHz;
  p.cpbMode = CPBMode::cpb11;
  // The start condition uses the first trigger and the stop condition the second, which is also
  // the selected one. Removing the second must then clear the stop condition and leave the start
  // condition alone.
  auto startVib = std::make_shared<RecordStarByTrigger>();
  startVib->trigger = first;
  startVib->refInput = 1;
  p.recStartVib = startVib;
  auto stopVib = std::make_shared<RecordStopByTrigger>();
  stopVib->trigger = second;
  stopVib->refInput = 2;
  p.recStopVib = stopVib;
  auto startAc = std::make_shared<RecordStartConditionAfterSeconds>();
  startAc->delay = 9;
  p.recStartAc = startAc;
  auto stopAc = std::make_shared<RecordStopByLength>();
  stopAc->len = 120;
  p.recStopAc = stopAc;
  p.valuePeakPeak = true;
}

// The path comes from Preference and the directory from the base fixture; the first test pins the
// two together, and keptAside relies on that when it searches dataDir().
class AnalysisProfileTest : public testing::DataDirTest {
 protected:
  std::string path() const { return Preference::getAnalysisProfilePath(); }
  // A missing file yields a text that no expected content equals, so a comparison fails with a
  // readable message.
  std::string fileText() const { return readWholeFile(path()).value_or("<no file>"); }
  // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper; the
  // calling test goes on.
  void writeFile(const std::string& text) const { ASSERT_TRUE(writeFileAtomically(path(), text)); }
  // A directory is listed in no particular order, so callers may rely on the number of names, and
  // on the first one only when there is exactly one.
  std::vector<fs::path> keptAside() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dataDir())) {
      if (entry.path().filename().string().starts_with("analysis.json.bad-")) names.push_back(entry.path());
    }
    return names;
  }
};

// The text comparison also fixes how numbers are written, such as 1.0 for scopeLen but 1 for
// avgMode. A new key or a changed default needs the same change in kDefaultFile.
TEST_F(AnalysisProfileTest, ANewProfileWritesEveryKeyInOrderWithItsKind) {
  AnalysisProfile profile;
  ASSERT_TRUE(profile.save());
  EXPECT_EQ(fileText(), kDefaultFile);
  EXPECT_EQ(path(), (dataDir() / "analysis.json").string());
}

TEST_F(AnalysisProfileTest, EveryFieldRoundTripsByteForByte) {
  AnalysisProfile written;
  fillEveryField(written);
  ASSERT_TRUE(written.save());
  const std::string first = fileText();

  // Saving the loaded profile again and comparing the texts finds any value that changes its kind
  // or its digits on the way through load.
  AnalysisProfile read;
  ASSERT_TRUE(read.load()) << read.lastError();
  EXPECT_TRUE(read.loaded);
  ASSERT_TRUE(read.save());
  EXPECT_EQ(fileText(), first);
  EXPECT_EQ(read.toMap(), written.toMap());

  // The selected trigger and the conditions' triggers are the list's own members again.
  ASSERT_EQ(read.triggers.triggers.size(), 2u);
  // Equal settings would not be enough here. If load left a separate object in the selection,
  // later edits to the listed trigger would not reach it.
  EXPECT_EQ(read.trigger, read.triggers.triggers[1]);
  EXPECT_EQ(dynamic_cast<RecordStarByTrigger&>(*read.recStartVib).trigger, read.triggers.triggers[0]);
  EXPECT_EQ(dynamic_cast<RecordStopByTrigger&>(*read.recStopVib).trigger, read.triggers.triggers[1]);
  EXPECT_EQ(read.triggers.nextId, 3);
  EXPECT_EQ(read.fftCursors[1].x, 1e-7);
  EXPECT_EQ(read.fftCursors[1].index, -1) << "only x is stored";
  EXPECT_TRUE(read.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::Peak));
  EXPECT_FALSE(read.isValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::SoundLevel));
}

// What a load that fails at `key` leaves: the keys before it as stored, the others as defaults.
Json loadedUpTo(const Json& stored, const std::string& key) {
  AnalysisProfile defaults;
  Json expected = defaults.toMap();
  // A second map gives the key order, so the loop never walks the map it is changing, and being a
  // named object it outlives the range built from it.
  const Json order = defaults.toMap();
  for (const auto& [name, value] : order.items()) {
    // With "avgNum" as the key, calLen, scopeLen and avgMode are taken as stored, and avgNum and
    // everything after it stay at the defaults.
    if (name == key) break;
    if (stored.contains(name)) expected[name] = stored.at(name);
  }
  return expected;
}

TEST_F(AnalysisProfileTest, ALoadKeepsWhatWasReadBeforeTheFirstBadValue) {
  AnalysisProfile full;
  fillEveryField(full);
  full.cpbMode = CPBMode::cpb13;  // so the band cases below can use 1/3-octave labels
  const Json stored = full.toMap();

  struct Case {
    const char* key;     // the value changed
    Json value;          // null removes the key
    const char* failAt;  // the first key not taken
  };
  const Case cases[] = {
      {"scopeLen", nullptr, "scopeLen"},
      {"calLen", 1, "calLen"},
      {"avgMode", 3, "avgMode"},
      {"avgNum", 0, "avgNum"},
      {"freq", -1, "freq"},
      {"lines", 1000, "lines"},
      {"lines", -32768, "lines"},
      {"lines", int64_t{1} << 21, "lines"},
      {"lines", 32768.0, "lines"},
      {"calcu", 5, "calcu"},
      {"fftwin", -1, "fftwin"},
      {"fftSpec", 2, "fftSpec"},
      {"fftSpecUnit", 6, "fftSpecUnit"},
      {"fftMaxBack", 0.0, "fftMaxBack"},
      {"fftMaxBack", 1e300, "fftMaxBack"},
      {"calLen", -0.5, "calLen"},
      {"triggers", parseJson(R"({"nextId":3,"triggers":[7]})"), "triggers"},
      {"trigger", parseJson(R"({"type":1.5})"), "trigger"},
      {"trigger", parseJson(R"({"type":"2"})"), "trigger"},
      {"cpbStart", "7", "cpbStart"},
      {"cpbEnd", 20000, "cpbEnd"},
      {"cpbAvg", 2, "cpbAvg"},
      {"cpbWeight", 5, "cpbWeight"},
      {"cpbSpec", -2, "cpbSpec"},
      {"fftValues", Json::array(), "fftValues"},
      {"fftCursors", parseJson(R"([{"x":1}])"), "fftCursors"},
      {"calStableAmp", -40, "calStableAmp"},
      {"fftCalHp", 5, "fftCalHp"},
      {"cpbMode", 0, "cpbMode"},  // 31.5 ... 8k lie in 1/1 octave too, but "20" would not
      {"cpbMode", 2, "cpbMode"},
      {"recStartVib", parseJson(R"({"type":3})"), "recStartVib"},
      {"recStopVib", parseJson(R"({"type":2,"trigger":{"type":1}})"), "recStopVib"},
      {"recStartAc", parseJson(R"({"type":2,"delay":"9"})"), "recStartAc"},
      {"recStopAc", parseJson(R"({"len":30})"), "recStopAc"},
      {"valuePeakPeak", 1, "valuePeakPeak"},
  };
  for (const auto& c : cases) {
    Json changed = stored;
    if (c.value.is_null()) {
      changed.erase(c.key);
    } else {
      changed[c.key] = c.value;
    }
    // The start "20" is a valid 1/3-octave label and cpbStart is read before cpbMode, so the
    // conflict only shows when the octave mode arrives. That is why cpbMode is the failing key.
    if (std::string(c.key) == "cpbMode" && c.value == 0) {
      changed["cpbStart"] = "20";
    }
    writeFile(dumpJson(changed));
    AnalysisProfile profile;
    EXPECT_FALSE(profile.load()) << c.key << " = " << c.value;
    // The flag tells that a load took place, not that it succeeded; the result and lastError
    // report the failure.
    EXPECT_TRUE(profile.loaded);
    EXPECT_NE(profile.lastError(), "");
    // Built from the changed map, not from stored, so that the "20" set above is expected among
    // the keys already taken.
    Json expected = loadedUpTo(changed, c.failAt);
    EXPECT_EQ(dumpJson(profile.toMap()), dumpJson(expected)) << c.key << " = " << c.value;
  }
}

TEST_F(AnalysisProfileTest, OptionalKeysAndForgivingEntries) {
  AnalysisProfile full;
  fillEveryField(full);
  const Json stored = full.toMap();

  // Only the required keys: the rest keeps the defaults.
  Json required = Json::object();
  // These are the first eleven keys in stored order. The next one is "triggers", so the expected
  // result is that of a load stopping there, yet this load succeeds.
  for (const char* key : {"calLen", "scopeLen", "avgMode", "avgNum", "freq", "lines", "calcu", "fftwin", "fftSpec",
                          "fftSpecUnit", "fftMaxBack"}) {
    required[key] = stored.at(key);
  }
  writeFile(dumpJson(required));
  AnalysisProfile minimal;
  EXPECT_TRUE(minimal.load()) << minimal.lastError();
  EXPECT_EQ(dumpJson(minimal.toMap()), dumpJson(loadedUpTo(stored, "triggers")));

  // Value maps keep what they can use; cursors without x are skipped; a broken selected
  // trigger only skips the selection.
  Json forgiving = stored;
  // Only "0" is usable: "9" is no known value, "x" is no number and the 1 under "3" is not a
  // boolean.
  forgiving["fftValues"] = parseJson(R"({"0":true,"9":false,"x":true,"3":1})");
  // A cursor without x is dropped, but one whose x has the wrong kind, as in {"x":1} in the case
  // table above, fails the whole load.
  forgiving["fftCursors"] = parseJson(R"([{"y":1.0},{"x":2.5},7])");
  Json brokenSelection = stored.at("trigger");
  brokenSelection.erase("name");
  forgiving["trigger"] = brokenSelection;
  writeFile(dumpJson(forgiving));
  AnalysisProfile profile;
  EXPECT_TRUE(profile.load()) << profile.lastError();
  EXPECT_EQ(profile.fftValues, (std::map<AnalysisValueType, bool>{{AnalysisValueType::VibrationLevel, true}}));
  // The stored map replaces the default one, so the default false for this value is gone and the
  // missing entry counts as shown.
  EXPECT_TRUE(profile.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::MainAmplitude));
  ASSERT_EQ(profile.fftCursors.size(), 1u);
  EXPECT_EQ(profile.fftCursors[0].x, 2.5);
  EXPECT_EQ(profile.trigger, profile.triggers.builtIns[0]);
  EXPECT_EQ(profile.cpbEnd, "8k") << "the keys after the selection were read";

  // A selected trigger of a kind outside 0 ... 2 is passed over.
  forgiving["trigger"] = parseJson(R"({"type":7})");
  writeFile(dumpJson(forgiving));
  AnalysisProfile outside;
  EXPECT_TRUE(outside.load()) << outside.lastError();
  EXPECT_EQ(outside.trigger, outside.triggers.builtIns[0]);
}

TEST_F(AnalysisProfileTest, ATornFileIsKeptAsideAndTheDefaultsServe) {
  const std::string torn = R"({"calLen":0.25,"scopeLen":2.5,"avgMo)";
  writeFile(torn);
  // A neighbour in the same directory, which must stay as it is when the damaged file is moved.
  ASSERT_TRUE(writeFileAtomically((dataDir() / "preference.json").string(), "{\"digits\":5}\n"));

  AnalysisProfile profile;
  EXPECT_FALSE(profile.load());
  EXPECT_EQ(profile.calLen, 0.5);
  EXPECT_TRUE(keptAside().empty()) << "nothing moves before a save";
  ASSERT_TRUE(profile.save());
  auto aside = keptAside();
  ASSERT_EQ(aside.size(), 1u);
  // The old content is kept unchanged, including its broken end, while the regular path receives a
  // complete file.
  EXPECT_EQ(readWholeFile(aside[0].string()), torn);
  EXPECT_EQ(fileText(), kDefaultFile);
  EXPECT_EQ(readWholeFile((dataDir() / "preference.json").string()), "{\"digits\":5}\n");

  // A file refused at a value is kept as well, so the user's keys after it are not lost.
  const std::string refused =
      std::string(kDefaultFile).replace(std::string(kDefaultFile).find("\"avgMode\":1"), 11, "\"avgMode\":9");
  // This text is well-formed JSON that is refused only for avgMode 9. The replaced part,
  // "avgMode":1 with its quotes, is 11 characters long.
  writeFile(refused);
  AnalysisProfile second;
  EXPECT_FALSE(second.load());
  ASSERT_TRUE(second.save());
  // The file kept aside by the first save is still there, so the second must have been given
  // another name.
  EXPECT_EQ(keptAside().size(), 2u);
}

TEST_F(AnalysisProfileTest, SharedProfileLoadsOnceOnFirstUse) {
  AnalysisProfile stored;
  stored.calLen = 1.0;
  ASSERT_TRUE(stored.save());
  // Dropping the shared profile makes the next instance() call read the file just saved.
  AnalysisProfile::resetInstance();
  AnalysisProfile& shared = AnalysisProfile::instance();
  EXPECT_TRUE(shared.loaded);
  EXPECT_EQ(shared.calLen, 1.0);
  // The file still says 1.0, so a second load would bring that value back and the next check would
  // see it.
  shared.calLen = 0.25;
  EXPECT_EQ(AnalysisProfile::instance().calLen, 0.25) << "not loaded again";
  EXPECT_EQ(&AnalysisProfile::instance(), &shared);
  // Leaves no profile from this test's directory behind for later tests.
  AnalysisProfile::resetInstance();
}

TEST(AnalysisProfileCopy, CopiesTheSettingsAndKeepsItsOwnListsMapsAndCursors) {
  AnalysisProfile source;
  fillEveryField(source);
  auto* selected = dynamic_cast<AnalysisSlopeTrigger*>(source.trigger.get());
  ASSERT_NE(selected, nullptr);
  selected->armed = true;

  AnalysisProfile copy;
  copy.copy(source);
  Json expected = source.toMap();
  const AnalysisProfile defaults;
  // The expected map starts as the source's, then these five keys go back to the defaults, since
  // copy leaves the target's own containers alone. The copied selection is thus not a member of
  // the target's list.
  for (const char* kept : {"triggers", "fftValues", "cpbValues", "fftCursors", "cpbCursors"}) {
    expected[kept] = defaults.toMap().at(kept);
  }
  EXPECT_EQ(dumpJson(copy.toMap()), dumpJson(expected));
  EXPECT_FALSE(copy.loaded);

  ASSERT_NE(copy.trigger, source.trigger) << "a fresh trigger with its own firing state";
  EXPECT_TRUE(copy.trigger->isSame(*source.trigger));
  EXPECT_FALSE(dynamic_cast<AnalysisSlopeTrigger&>(*copy.trigger).armed);
  EXPECT_NE(copy.recStartVib, source.recStartVib);
  // The condition is a new object, but the trigger it refers to is still the one in the source's
  // list.
  EXPECT_EQ(dynamic_cast<RecordStarByTrigger&>(*copy.recStartVib).trigger,
            dynamic_cast<RecordStarByTrigger&>(*source.recStartVib).trigger);

  AnalysisProfile freeRun;
  AnalysisProfile freeRunCopy;
  dynamic_cast<TriggerFreeRun&>(*freeRun.trigger).nextStart = 4096;
  freeRunCopy.copy(freeRun);
  EXPECT_NE(freeRunCopy.trigger, freeRun.trigger);
  EXPECT_EQ(dynamic_cast<TriggerFreeRun&>(*freeRunCopy.trigger).nextStart, 0);
}

TEST_F(AnalysisProfileTest, RemovedTriggersLeaveTheSelectionAndTheConditions) {
  AnalysisProfile profile;
  fillEveryField(profile);
  // This pointer keeps the trigger alive after the list drops it, so it can still be passed to
  // verifyTrigger at the end.
  auto removed = profile.triggers.triggers[1];
  profile.triggers.removeTrigger(removed.get());
  ASSERT_TRUE(profile.save());
  // A removed selection falls back to the built-in free run, whereas a condition that used the
  // trigger ends up with none.
  EXPECT_EQ(profile.trigger, profile.triggers.builtIns[0]);
  EXPECT_EQ(dynamic_cast<RecordStopByTrigger&>(*profile.recStopVib).trigger, nullptr);
  EXPECT_EQ(dynamic_cast<RecordStarByTrigger&>(*profile.recStartVib).trigger, profile.triggers.triggers[0]);
  AnalysisProfile read;
  ASSERT_TRUE(read.load()) << read.lastError();
  EXPECT_EQ(dumpJson(read.toMap().at("trigger")), R"({"type":1})");

  // A copy of a listed trigger is taken back to the listed object.
  auto listed = profile.triggers.triggers[0];
  profile.trigger = listed->copy();
  // The copy is a different object with the same identity, and the listed original takes its place
  // in the selection.
  profile.onTriggersChanged();
  EXPECT_EQ(profile.trigger, listed);
  EXPECT_EQ(profile.verifyTrigger(nullptr), nullptr);
  EXPECT_EQ(profile.verifyTrigger(removed), nullptr);
}

TEST(AnalysisProfileBands, LabelsAndCentres) {
  AnalysisProfile profile;
  EXPECT_EQ(profile.cpbFreqsAvailable().size(), 35u);
  EXPECT_EQ(profile.cpbFreqsAvailable().front(), "8");
  EXPECT_EQ(profile.cpbFreqsAvailable().back(), profile.cpbEnd);

  profile.cpbMode = CPBMode::cpb11;
  profile.onCpbModeChanged();
  EXPECT_EQ(profile.cpbFreqsAvailable().size(), 12u);
  // The defaults "20" and "20k" are not octave labels, so the range moves to the first and last
  // labels of the new mode.
  EXPECT_EQ(profile.cpbStart, "8");
  EXPECT_EQ(profile.cpbEnd, "16k");
  EXPECT_EQ(profile.getCPBCenterFreqs(),
            (std::vector<double>{8, 16, 31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}));

  profile.cpbMode = CPBMode::cpb13;
  profile.cpbStart = "1k";
  profile.cpbEnd = "100";
  // A reversed range gives no bands until updateCpbFreqs swaps its ends. Both ends belong to the
  // range, so 100 to 1k yields eleven centres.
  EXPECT_TRUE(profile.getCPBCenterFreqs().empty());
  profile.updateCpbFreqs();
  EXPECT_EQ(profile.cpbStart, "100");
  EXPECT_EQ(profile.cpbEnd, "1k");
  EXPECT_EQ(profile.getCPBCenterFreqs(), (std::vector<double>{100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000}));
  profile.updateCpbFreqs();
  EXPECT_EQ(profile.cpbStart, "100") << "an ordered pair stays";
  profile.cpbStart = "12.5k";
  profile.cpbEnd = "12.5k";
  EXPECT_EQ(profile.getCPBCenterFreqs(), std::vector<double>{12500});
}

TEST(AnalysisProfileRates, SampleFrequencyChangeChoosesReachableRatesAndDropsIntegration) {
  struct Case {
    int64_t rate;
    int64_t freq;
    CalculusType calcu;
    int64_t expectedFreq;
    CalculusType expectedCalcu;
  };
  // A divided rate can be kept, as 48000 / 12000 = 4, but 44100 / 12000 = 3.675 and 11025 / 7350 =
  // 1.5 go back to the full rate. Even division is not sufficient: 9600 / 4800 = 2 also goes back.
  // Falling back does not by itself drop integration, as the 44100 row shows; the rows that start
  // from a freq of 0 lose it but keep differentiation.
  const Case cases[] = {
      {48000, 12000, CalculusType::integral, 12000, CalculusType::integral},
      {44100, 12000, CalculusType::doubleintegral, 44100, CalculusType::doubleintegral},
      {11025, 7350, CalculusType::none, 11025, CalculusType::none},
      {9600, 4800, CalculusType::diff, 9600, CalculusType::diff},
      {96000, 0, CalculusType::integral, 96000, CalculusType::none},
      {96000, 0, CalculusType::doubleintegral, 96000, CalculusType::none},
      {96000, 0, CalculusType::diff, 96000, CalculusType::diff},
      {96000, 0, CalculusType::doubleDiff, 96000, CalculusType::doubleDiff},
  };
  for (const auto& c : cases) {
    AnalysisProfile profile;
    profile.freq = c.freq;
    profile.calcu = c.calcu;
    profile.onSampleFrequencyChanged(c.rate);
    EXPECT_EQ(profile.freq, c.expectedFreq) << c.rate << " " << c.freq;
    EXPECT_EQ(profile.calcu, c.expectedCalcu) << c.rate << " " << enumText(c.calcu);
  }
}

TEST(AnalysisProfileValues, MissingEntriesCountAsShown) {
  AnalysisProfile profile;
  // The first two are hidden by the false entries a new FFT map holds. The CPB map starts empty,
  // so the same value is shown there, and each group keeps its own entries.
  EXPECT_FALSE(profile.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::VibrationLevel));
  EXPECT_FALSE(profile.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::MainAmplitude));
  EXPECT_TRUE(profile.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::RMS));
  EXPECT_TRUE(profile.isValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::VibrationLevel));
  profile.setValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::RMS, false);
  EXPECT_FALSE(profile.isValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::RMS));
  EXPECT_TRUE(profile.isValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::RMS));
}

}  // namespace
}  // namespace quorvane
