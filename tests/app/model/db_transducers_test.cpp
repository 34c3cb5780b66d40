/*
 * Exercises the stored transducer list through real files in a test data folder: loading, adding,
 * removing, saving edits, and what happens when the file or the disk is bad. Entries are shared
 * pointers, so a test edits one in place and then calls update() to save it. Several DbTransducers
 * objects in one process must see each other's changes, which is checked by pointer and by reading
 * the JSON back. The file holds a list and a nextId counter, and most failures are judged by both
 * staying as they were. The last tests cover Transducer alone: its names, units and map form.
 */
#include "app/model/db_transducers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "app/model/calibration_transducer.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "app/model/sensitivity.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/small_disk.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The id is left unset, at 0, until add() assigns one. Sensitivity is a double on purpose, as the
// reader turns down an integer there.
std::shared_ptr<Transducer> make(const std::string& model, double sensitivity = 100.0) {
  auto t = std::make_shared<Transducer>();
  t->manu = "maker";
  t->model = model;
  t->sn = "001";
  t->sensitivity = sensitivity;
  t->measure = "m/s^2";
  return t;
}

class DbTransducersTest : public testing::DataDirTest {
 protected:
  static std::string path() { return Preference::getTransducerListFile(); }
  // The temporary stream truncates the file and closes it at the end of the statement, so the text
  // is on disk before the next line reads it.
  static void put(const std::string& text) { std::ofstream(path()) << text; }
  // Needs the file to exist: the optional from readWholeFile is dereferenced unchecked.
  static Json fileJson() { return parseJson(*readWholeFile(path())); }
  // Counts the files set aside, recognised by ".bad-" in their names, next to the list in the data
  // folder.
  int badFiles() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dataDir()))
      n += e.path().filename().string().find(".bad-") != std::string::npos;
    return n;
  }
};

TEST_F(DbTransducersTest, MissingFileThenFirstAdd) {
  DbTransducers db;
  // A missing file is an ordinary empty list, so loaded() is true afterwards and numbering starts
  // at 1.
  EXPECT_TRUE(db.queryAll().empty());
  EXPECT_TRUE(db.loaded());
  ASSERT_TRUE(db.add(make("A1")));
  EXPECT_EQ(db.queryAll()[0]->id, 1);
  Json file = fileJson();
  EXPECT_EQ(file["nextId"], 2);
  EXPECT_EQ(file.begin().key(), "nextId");
  // 100.0 must be written with its fraction. Stored as 100 it would be an integer, and the next
  // load would refuse the entire file.
  EXPECT_TRUE(file["transducers"][0]["sensitivity"].is_number_float());
}

// Starts from a counter of 7 over an empty list, so the counter alone decides the id. Removing
// entry 7 does not lower it: the next add gets 8 and the file ends with nextId 9. A reused id
// would let an old link by id point at a different transducer.
TEST_F(DbTransducersTest, IdsContinueFromTheFileAndAreNeverReused) {
  put(R"({"nextId": 7, "transducers": []})");
  DbTransducers db;
  auto first = make("A1");
  ASSERT_TRUE(db.add(first));
  EXPECT_EQ(first->id, 7);
  EXPECT_EQ(fileJson()["nextId"], 8);
  ASSERT_TRUE(db.remove(first));
  auto second = make("A2");
  ASSERT_TRUE(db.add(second));
  EXPECT_EQ(second->id, 8);
  EXPECT_EQ(db.find(7), nullptr);
  EXPECT_EQ(db.find(8), second);

  DbTransducers other;
  ASSERT_EQ(other.queryAll().size(), 1u);
  EXPECT_EQ(other.queryAll()[0]->toMap(), second->toMap());
  EXPECT_EQ(other.nextId(), 9);
}

TEST_F(DbTransducersTest, UpdateSavesInPlaceEditsAndRefreshRereads) {
  DbTransducers db;
  auto t = make("A1");
  db.add(t);
  t->mark = "x";
  ASSERT_TRUE(db.update());
  DbTransducers other;
  EXPECT_EQ(other.find(1)->mark, "x");
  t->mark = "y";
  db.update();
  // refresh() is called on the other holder, not on the one that saved, so it must pick up a
  // change made elsewhere.
  other.refresh();
  EXPECT_EQ(other.find(1)->mark, "y");
}

// The two entries differ in the point that matters: 10.0 is a float, 100 an integer. One bad entry
// rejects the good one as well, and nextId falls back to 1, not the stored 3. The add that follows
// writes a new list, so the old text has to survive in a file of its own.
TEST_F(DbTransducersTest, IntegerSensitivityFailsTheWholeLoadAndTheFileSurvivesTheNextAdd) {
  const char* text = R"({"nextId": 3, "transducers": [
      {"name": "", "manu": "m", "model": "A1", "sn": "1", "mark": "", "sensitivity": 10.0, "input": "mV", "measure": "g", "id": 1, "calibrate": null},
      {"name": "", "manu": "m", "model": "A2", "sn": "2", "mark": "", "sensitivity": 100, "input": "mV", "measure": "g", "id": 2, "calibrate": null}]})";
  put(text);
  DbTransducers db;
  EXPECT_FALSE(db.loadFromFile(path()));
  EXPECT_TRUE(db.queryAll().empty());
  EXPECT_EQ(db.nextId(), 1);
  ASSERT_TRUE(db.add(make("B1")));
  EXPECT_EQ(badFiles(), 1);
  for (const auto& e : fs::directory_iterator(dataDir())) {
    if (e.path().filename().string().find(".bad-") != std::string::npos) {
      EXPECT_EQ(*readWholeFile(e.path().string()), text);
    }
  }
}

// A file that cannot be used goes aside, whole, the moment it is read, and is told once; the
// list then starts afresh without a second word.
TEST_F(DbTransducersTest, AnUnusableFileIsKeptAsideAndToldAsItIsRead) {
  struct Heard {
    std::string path, keptAs, why;
  };
  std::vector<Heard> heard;
  // Collects every report, so the size of heard tells how often the listener was called as well as
  // what it was told.
  setKeptAsideListener([&](const std::string& path, const std::string& keptAs, const UserText& why) {
    heard.push_back({path, keptAs, why.en});
  });
  const std::pair<const char*, std::string> cases[] = {
      {"cut short", R"({"nextId": 2, "transducers": [{"name": )"},
      {"an integer sensitivity",
       R"({"nextId": 2, "transducers": [{"name": "", "manu": "m", "model": "A2", "sn": "2", "mark": "",)"
       R"( "sensitivity": 100, "input": "mV", "measure": "g", "id": 1, "calibrate": null}]})"},
      {"a map for the list", R"({"nextId": 1, "transducers": {}})"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    // Empties the folder between cases, since the exact count of set-aside files below would
    // otherwise include those of the case before.
    for (const auto& e : fs::directory_iterator(dataDir())) fs::remove_all(e.path());
    heard.clear();
    put(text);
    {
      // queryAll() triggers the load, so the report has to be there before anything is saved.
      DbTransducers db;
      EXPECT_TRUE(db.queryAll().empty());
      ASSERT_EQ(heard.size(), 1u) << "told as it is read, not at the next save";
      EXPECT_EQ(heard[0].path, path());
      EXPECT_FALSE(heard[0].why.empty());
      EXPECT_FALSE(fs::exists(path()));
      ASSERT_EQ(badFiles(), 1);
      EXPECT_EQ(fs::path(heard[0].keptAs).parent_path(), fs::path(path()).parent_path());
      EXPECT_EQ(readWholeFile(heard[0].keptAs).value_or("<none>"), text) << "kept byte for byte";

      // A refresh and a second holder both meet a path with no file now. That must count as an
      // empty list, not as another unusable file.
      db.refresh();
      DbTransducers other;
      EXPECT_TRUE(other.queryAll().empty());
      ASSERT_TRUE(db.add(make("B1")));
      EXPECT_EQ(db.queryAll()[0]->id, 1);
      EXPECT_EQ(heard.size(), 1u) << "nothing more to tell";
      EXPECT_EQ(badFiles(), 1);
    }
    // Built after the first holders are gone, to show that the list written after the mishap can
    // be read without a report.
    DbTransducers reread;
    ASSERT_EQ(reread.queryAll().size(), 1u);
    EXPECT_EQ(heard.size(), 1u);
  }
  // The listener holds a reference to the local vector heard, so it must be taken off before that
  // vector is destroyed.
  setKeptAsideListener(nullptr);
}

TEST_F(DbTransducersTest, MalformedFilesLoadNothing) {
  // Each text breaks one demand: complete JSON, an object at the top, an integer nextId (1.0 is a
  // float), nextId present, a list of transducers, an object per entry, and the full set of fields
  // in an entry.
  const char* bad[] = {"{",
                       "[]",
                       R"({"nextId": 1.0, "transducers": []})",
                       R"({"transducers": []})",
                       R"({"nextId": 1, "transducers": {}})",
                       R"({"nextId": 1, "transducers": [5]})",
                       R"({"nextId": 1, "transducers": [{"name": "x"}]})"};
  for (const char* text : bad) {
    put(text);
    DbTransducers db;
    EXPECT_FALSE(db.loadFromFile(path())) << text;
    EXPECT_TRUE(db.queryAll().empty());
  }
}

TEST_F(DbTransducersTest, FailedSaveIsTheAnswer) {
  DbTransducers db;
  // Loading comes first, while the folder still exists, so that the failure below comes from the
  // save.
  db.makesureLoaded();
  fs::remove_all(dataDir());
  // A regular file where the folder should be makes the save fail even for root, whom read-only
  // permissions would not stop.
  std::ofstream(dataDir().string()) << "not a folder";
  EXPECT_FALSE(db.add(make("A1")));
  // Puts a folder back at the path, so the test ends with a data directory in place as it began.
  fs::remove(dataDir());
  fs::create_directory(dataDir());
}

// A delete whose save meets a full disk puts the entry back where it was, so a save made once
// there is room writes it: at once without a writer, and on the writer with a save of the list
// without it queued after the failed one, before that failure is heard.
TEST_F(DbTransducersTest, ADeleteThatCannotBeSavedPutsTheEntryBackAndALaterSaveKeepsIt) {
  struct Case {
    const char* what;
    bool writer;
  };
  for (const Case& c : {Case{"no writer", false}, Case{"a later save queued meanwhile", true}}) {
    SCOPED_TRACE(c.what);
    const std::string folder = dataDir().string();
    const std::string filler = folder + "/filler";
    // The callback reports through check rather than gtest macros, and its outcome comes back as a
    // number: 0 when the checks held, kNoSmallDisk when no such disk could be mounted. The 64k
    // limit makes the disk quick to fill.
    const int answer = testing::onSmallDisk(folder, "64k", [&](testing::ChildChecks& check) {
      DbTransducers db;
      auto a = make("A1"), b = make("B1"), other = make("C1");
      for (const auto& t : {a, b, other}) check(static_cast<bool>(db.add(t)), "added " + t->model);
      // Read before the disk is filled, as the reference for the failed save without a writer.
      const std::string before = *readWholeFile(path());
      if (!check(testing::fillToLastBlock(filler), "the rest of the disk is taken")) return;
      // Declared before the writer, which uses it, and so destroyed after it. The writer is
      // optional because the first case must run with none set as current.
      testing::ManualScheduler scheduler;
      std::optional<FileWriter> writer;
      if (c.writer) {
        writer.emplace(scheduler);
        FileWriter::setCurrent(&*writer);
      }
      std::vector<FileWriteResult> heard;
      // Without a writer the callback has run by the time remove returns. With one, the result
      // waits until the scheduler is run, which leaves room for another save in between.
      db.remove(b, [&](const FileWriteResult& r) { heard.push_back(r); });
      if (c.writer) {
        // Written and failed, not yet heard; then, with room again, a save of the list as it now
        // is (without the entry), which succeeds.
        writer->waitIdle();
        fs::remove(filler);
        check(static_cast<bool>(db.update()), "the later save is queued");
        // Lets the pending results be heard. The queued save wrote A1 and C1, then the delete's
        // failure puts B1 back in memory, so the list has to be written once more for the file to
        // hold A1, B1, C1 as checked below.
        testing::settleWriter(*writer, scheduler);
        // Clears the global pointer before the local writer it points to is destroyed.
        FileWriter::setCurrent(nullptr);
      }
      check(heard.size() == 1 && !heard[0].ok, "the delete's failure is heard");
      if (!heard.empty()) check(heard[0].told().en == "No space left on device", "told: " + heard[0].told().en);
      // Compares pointers and order: B1 must return as the same object, between A1 and C1, not as
      // a copy at the end.
      check(db.queryAll() == std::vector<DbTransducers::Entry>{a, b, other}, "the entry is back where it was");
      if (!c.writer) {
        check(*readWholeFile(path()) == before, "the file is as it was");
        fs::remove(filler);
        // The edit goes in after the entry is back, so finding 7.5 in the file proves that the
        // later save wrote this object and that the old contents did not simply remain.
        b->sensitivity = 7.5;
        check(static_cast<bool>(db.update()), "the save with room");
      }
      const Json stored = fileJson();
      check(stored["transducers"].size() == 3, "the file holds all three: " + stored.dump());
      if (stored["transducers"].size() == 3) {
        check(stored["transducers"][1]["model"] == "B1", "in its place");
        if (!c.writer) check(stored["transducers"][1]["sensitivity"] == 7.5, "with the later edit");
      }
      // A fresh holder must hand out the very same object, not an equal one.
      DbTransducers::Entry back = DbTransducers().find(b->id);
      check(back == b, "every holder finds it");
    });
    if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

TEST_F(DbTransducersTest, SensitivityTheReaderRefusesIsRefusedBeforeAnythingIsWritten) {
  DbTransducers db;
  ASSERT_TRUE(db.add(make("A1")));
  const std::string before = *readWholeFile(path());
  // Infinity and NaN have no form in JSON, and -0.0 compares equal to zero. The refusal must come
  // before an id is given out: the entry keeps id 0 and the counter stays at 2.
  for (double bad : {0.0, -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    auto entry = make("B1", bad);
    auto result = db.add(entry);
    EXPECT_FALSE(result) << bad;
    EXPECT_NE(result.error.find("sensitivity"), std::string::npos) << result.error;
    EXPECT_EQ(entry->id, 0) << bad;
    EXPECT_EQ(db.queryAll().size(), 1u) << bad;
    EXPECT_EQ(db.nextId(), 2) << bad;
  }
  // An entry edited in place to 0 is not saved either; the stored list stays loadable.
  db.queryAll()[0]->sensitivity = 0.0;
  EXPECT_FALSE(db.update());
  // C1 itself is valid. It is refused because a save writes the whole list, which still contains
  // the entry edited to 0.
  EXPECT_FALSE(db.add(make("C1")));
  EXPECT_EQ(*readWholeFile(path()), before);
  db.queryAll()[0]->sensitivity = 5.0;
  ASSERT_TRUE(db.update());
  ASSERT_TRUE(db.loadFromFile(path()));
  EXPECT_EQ(db.queryAll()[0]->sensitivity, 5.0);
}

TEST_F(DbTransducersTest, CalibrationWithAZeroPointSurvivesTheReload) {
  DbTransducers db;
  auto entry = make("A1");
  entry->calibrate = std::make_shared<CalibrationResult>();
  entry->calibrate->refUnit = "mV";
  // The point with 0.0 as its second value has no calibrated sensitivity, the other has one. The
  // empty result must not make the stored calibration unreadable or get the point dropped, so a
  // load and a save have to reproduce the same JSON.
  entry->calibrate->items = {{159.2, 0.0, 10.0}, {1000.0, 0.5, 1.0}};
  ASSERT_TRUE(db.add(entry));
  Json stored = fileJson()["transducers"][0]["calibrate"];
  ASSERT_TRUE(stored.is_object());
  ASSERT_TRUE(db.loadFromFile(path()));
  auto back = db.find(1);
  ASSERT_NE(back->calibrate, nullptr);
  EXPECT_FALSE(back->calibrate->getCalibratedSensitivity(0).has_value());
  EXPECT_TRUE(back->calibrate->getCalibratedSensitivity(1).has_value());
  ASSERT_TRUE(db.update());
  EXPECT_EQ(fileJson()["transducers"][0]["calibrate"], stored);
}

TEST_F(DbTransducersTest, TwoHoldersDoNotLoseEachOthersChanges) {
  DbTransducers first;
  DbTransducers second;
  first.makesureLoaded();
  second.makesureLoaded();  // both loaded the same empty file
  auto a = make("A1");
  auto b = make("B1");
  ASSERT_TRUE(first.add(a));
  ASSERT_TRUE(second.add(b));
  // If each holder worked from its own copy of the empty list, both entries would get id 1 and the
  // second save would erase the first entry.
  EXPECT_NE(a->id, b->id);
  ASSERT_EQ(fileJson()["transducers"].size(), 2u);
  EXPECT_EQ(fileJson()["nextId"], 3);
  a->mark = "edited";
  ASSERT_TRUE(first.update());
  // This save goes through the holder that did not make the edit, so it would write the old mark
  // if the two did not share their entries.
  ASSERT_TRUE(second.remove(b));
  Json file = fileJson();
  ASSERT_EQ(file["transducers"].size(), 1u);
  EXPECT_EQ(file["transducers"][0]["mark"], "edited");
  // Pointer equality: the second holder finds the object the first one added.
  EXPECT_EQ(second.find(a->id), a);
}

TEST_F(DbTransducersTest, NextIdIsRaisedPastTheLargestStoredId) {
  const char* entry = R"({"name": "", "manu": "m", "model": "A1", "sn": "1", "mark": "", "sensitivity": 10.0,
      "input": "mV", "measure": "g", "id": %ID%, "calibrate": null})";
  // Builds the file as text, with ids put in as strings, so that negative and 64-bit limit values
  // reach the reader exactly as written. The 4 is the length of %ID%.
  auto withIds = [&](const std::string& nextId, std::vector<std::string> ids) {
    std::string text = R"({"nextId": )" + nextId + R"(, "transducers": [)";
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string one = entry;
      one.replace(one.find("%ID%"), 4, ids[i]);
      text += (i ? "," : "") + one;
    }
    return text + "]}";
  };
  struct Case {
    std::string nextId;
    std::vector<std::string> ids;
    // The larger of the stored nextId and the largest id plus one, but at least 1. With nextId 3
    // and ids 1 and 5 it is 6; with nextId 9 and id 2 it stays 9; with nextId 0 and id -3 it is 1.
    int64_t expected;
  } cases[] = {
      {"3", {"1", "5"}, 6}, {"5", {"5"}, 6}, {"9", {"2"}, 9}, {"-4", {}, 1}, {"0", {"-3"}, 1},
  };
  for (const auto& c : cases) {
    put(withIds(c.nextId, c.ids));
    DbTransducers db;
    ASSERT_TRUE(db.loadFromFile(path())) << c.nextId;
    EXPECT_EQ(db.nextId(), c.expected) << c.nextId;
    auto added = make("N1");
    ASSERT_TRUE(db.add(added));
    EXPECT_EQ(added->id, c.expected) << c.nextId;
  }

  // No id is left past the largest one: the list still reads, an add is refused with a reason.
  for (const auto& c : std::vector<Case>{{"9223372036854775807", {"1"}, 0}, {"1", {"9223372036854775807"}, 0}}) {
    // 9223372036854775807 is the largest int64_t. As nextId it could not be raised after use, and
    // as a stored id it has no successor, so either way one more add would overflow.
    put(withIds(c.nextId, c.ids));
    DbTransducers db;
    ASSERT_EQ(db.queryAll().size(), 1u) << c.nextId;
    const std::string before = *readWholeFile(path());
    auto added = make("N1");
    auto result = db.add(added);
    EXPECT_FALSE(result) << c.nextId;
    EXPECT_NE(result.error.find("id"), std::string::npos) << result.error;
    EXPECT_EQ(db.queryAll().size(), 1u);
    EXPECT_EQ(*readWholeFile(path()), before);
    // The list is full, not damaged, so the file must stay where it is.
    EXPECT_EQ(badFiles(), 0);
  }
}

TEST_F(DbTransducersTest, LinksAreResolvedByIdAndDropWhenTheEntryIsGone) {
  DbTransducers db;
  auto t = make("A1");
  db.add(t);
  CalibrationTransducer link;
  // A copy with the same id but a different address, so the pointer comparison below shows that
  // the link was redirected to the database's own object.
  link.transducer = std::make_shared<Transducer>(*t);  // as read from a stored sensor
  link.updateTransducerFromDatabase(db);
  EXPECT_EQ(link.transducer, t);
  Sensitivity s;
  s.transducer = link;
  db.remove(t);
  // Goes through Sensitivity this time, which must pass the update on to the link inside it. The
  // id is no longer found, so the link is dropped instead of keeping the removed entry alive.
  s.updateTransducersFromDB(db);
  EXPECT_FALSE(s.transducer->linked());
}

TEST(Transducer, NamesAndTexts) {
  Transducer t;
  t.model = "A1";
  t.sn = "001";
  EXPECT_EQ(t.name(), "A1-001");
  t.mark = "x";
  EXPECT_EQ(t.name(), "A1-001-x");
  // Setting the name that would be derived anyway stores nothing, so the shown name goes on
  // following model, sn and mark. A different name is stored and wins over them.
  t.setName("A1-001-x");
  EXPECT_EQ(t.storedName(), "");
  t.setName("left arm");
  EXPECT_EQ(t.name(), "left arm");
  t.manu = "maker";
  // The identifier ignores the chosen name "left arm" and is built from the maker and the derived
  // name.
  EXPECT_EQ(t.identifier(), "maker-A1-001-x");
  t.sensitivity = 100;
  t.input = "mV";
  t.measure = "m/s^2";
  // A measure containing a slash is put in brackets here, so that mV/(m/s^2) is not read as two
  // divisions. unit() joins the parts without brackets, and a plain "g" needs none.
  EXPECT_EQ(t.sensitivityString(), "100.0 mV/(m/s^2)");
  EXPECT_EQ(t.label(), "left arm (100.0 mV/(m/s^2))");
  EXPECT_EQ(t.unit(), "mV/m/s^2");
  t.measure = "g";
  EXPECT_EQ(t.encapseMeasureUnit(), "g");
}

TEST(Transducer, MeasureTypes) {
  EXPECT_EQ(Transducer::getMeasureType("g"), TransducerMeasureType::accelerate);
  EXPECT_EQ(Transducer::getMeasureType("dB"), TransducerMeasureType::pressure);
  EXPECT_EQ(Transducer::getMeasureType("kV"), TransducerMeasureType::voltage);
  // An unknown unit does not fail: it counts as voltage.
  EXPECT_EQ(Transducer::getMeasureType("furlong"), TransducerMeasureType::voltage);
  EXPECT_EQ(Transducer::getMeasureType("mm/s"), TransducerMeasureType::velocity);
  EXPECT_EQ(Transducer::getMeasureType("g*s^2"), TransducerMeasureType::displacement);
  EXPECT_EQ(Transducer::getMeasureType("Lbf"), TransducerMeasureType::force);
  Transducer t;
  struct Case {
    TransducerMeasureType type;
    const char* unit;
  } cases[] = {{TransducerMeasureType::accelerate, "m/s^2"}, {TransducerMeasureType::velocity, "m/s"},
               {TransducerMeasureType::displacement, "m"},   {TransducerMeasureType::force, "N"},
               {TransducerMeasureType::pressure, "Pa"},      {TransducerMeasureType::voltage, "mV"}};
  for (const auto& c : cases) {
    // The type is not kept separately but read back from the unit, so each unit that
    // setMeasureType chooses must map to the type it was chosen for.
    t.setMeasureType(c.type);
    EXPECT_EQ(t.measure, c.unit);
    EXPECT_EQ(t.measureType(), c.type);
  }
  EXPECT_EQ(enumText(TransducerMeasureType::accelerate), "TransducerMeasureType.accelerate");
  EXPECT_EQ(enumText(TransducerInputMode::voltage), "TransducerInputMode.voltage");
}

TEST(Transducer, MapRoundTripAndKeyOrder) {
  Transducer t;
  t.setName("arm");
  t.manu = "m";
  t.sensitivity = 10.5;
  t.id = 12;
  t.calibrate = std::make_shared<CalibrationResult>();
  Json map = t.toMap();
  std::vector<std::string> keys;
  for (const auto& item : map.items()) keys.push_back(item.key());
  // The order is not alphabetical, so this holds as long as toMap inserts the keys in this
  // sequence and Json keeps insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "manu", "model", "sn", "mark", "sensitivity", "input", "measure",
                                            "id", "calibrate"}));
  Transducer back;
  back.fromMap(map);
  EXPECT_EQ(back.toMap(), map);
  EXPECT_EQ(back.storedName(), "arm");

  Json broken = map;
  broken["calibrate"] = Json::object();  // an unreadable calibration is dropped, not fatal
  back.fromMap(broken);
  EXPECT_EQ(back.calibrate, nullptr);
  // Calibrate is left out of this list because it alone may be unreadable without failing the
  // load. Each round starts from a fresh copy, so exactly one key is missing at a time.
  for (const char* key : {"name", "manu", "model", "sn", "mark", "sensitivity", "input", "measure", "id"}) {
    Json missing = map;
    missing.erase(key);
    EXPECT_THROW(back.fromMap(missing), JsonError) << key;
  }
}

}  // namespace
}  // namespace quorvane
