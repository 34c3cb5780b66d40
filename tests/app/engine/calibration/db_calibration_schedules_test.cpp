// The schedule store over schedules.json: the built-in schedules, damaged files kept aside, the
// store operations, the file read by an independent JSON reader, and failed writes.
#include "app/engine/calibration/db_calibration_schedules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/unprivileged.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Compact, with the line break every file of the JSON layer ends with.
const std::string kBuiltIns =
    R"({"nextId":5,"schedules":[)"
    R"({"name":"Vibration 1g @ 159.2Hz","unit":"g","id":1,"specU":2,"items":[{"freq":159.2,"amp":1.0}]},)"
    R"({"name":"Acoustic 114dB @ 250Hz","unit":"dB","id":2,"specU":1,"items":[{"freq":250.0,"amp":114.0}]},)"
    R"({"name":"Acoustic 94dB @ 1kHz","unit":"dB","id":3,"specU":1,"items":[{"freq":1000.0,"amp":94.0}]},)"
    R"({"name":"Acoustic 114dB @ 1kHz","unit":"dB","id":4,"specU":1,"items":[{"freq":1000.0,"amp":114.0}]}]})"
    "\n";

// Exercises the schedule store against a real file in a temporary data folder. The store keeps its
// list in memory and writes the file on add, update and remove, so most tests change one store and
// then open a second one to see what reached the disk. Files are compared as raw text, both for
// the exact output and for damaged files that must survive under another name. The list hands out
// shared objects, which makes it matter whether a schedule belongs to the store or to another one.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScheduleStoreTest : public testing::DataDirTest {
 protected:
  fs::path file() const { return Preference::getCalibrationScheduleListFile(); }
  // The temporary stream is closed when the statement ends, so a store opened next sees the
  // complete text.
  void put(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string stored() const { return readText(file()); }
  // The contents of the files kept aside.
  std::vector<std::string> keptAside() const {
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(dataDir())) {
      // Only the start of the name is matched, and what follows bad- is left open. Folder order is
      // unspecified, so comparing the list works for at most one kept file.
      if (entry.path().filename().string().starts_with("schedules.json.bad-")) kept.push_back(readText(entry.path()));
    }
    return kept;
  }
  static std::vector<std::string> names(const std::vector<DbCalibrationSchedules::Entry>& list) {
    std::vector<std::string> n;
    for (const auto& s : list) n.push_back(s->name);
    return n;
  }
  // A file of two user schedules, points out of order, one point without a level.
  void putUserFile() {
    // Ids 7 and 8 with a next id of 9 let the tests tell the user's schedules from the built-ins,
    // which have 1 to 4.
    put(R"({"nextId":9,"schedules":[)"
        R"({"name":"A","unit":"g","id":7,"specU":2,"items":[{"freq":1000.0,"amp":1.0},{"freq":80.0,"amp":0.5},{"freq":40.0}]},)"
        R"({"name":"B","unit":"dB","id":8,"specU":1,"items":[{"freq":1000.0,"amp":94.0}]}]})");
  }
};

TEST_F(ScheduleStoreTest, WithoutAFileTheBuiltInsAreListedAndWritten) {
  DbCalibrationSchedules store;
  const auto list = store.queryAll();
  EXPECT_EQ(names(list), (std::vector<std::string>{"Vibration 1g @ 159.2Hz", "Acoustic 114dB @ 250Hz",
                                                   "Acoustic 94dB @ 1kHz", "Acoustic 114dB @ 1kHz"}));
  EXPECT_EQ(list[1]->specU, SpectrumUnit::rms);
  // The built-ins take ids 1 to 4, so the first schedule a user adds gets 5.
  EXPECT_EQ(store.nextId, 5);
  EXPECT_TRUE(store.loaded);
  EXPECT_EQ(stored(), kBuiltIns);
  EXPECT_TRUE(keptAside().empty()) << "nothing was there to keep";
}

TEST_F(ScheduleStoreTest, DamagedFilesAreKeptAsideAndReplacedByTheBuiltIns) {
  const std::string whole = kBuiltIns;  // a whole file of the layer ends with a line break
  // The cases run from broken JSON to valid JSON of the wrong shape or type. One bad value is
  // enough to have the whole file set aside, not just the schedule it is in.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"torn", whole.substr(0, whole.size() / 2)},
      {"integer frequency", R"({"nextId":2,"schedules":[{"name":"X","items":[{"freq":10,"amp":1.0}]}]})"},
      {"spectrum unit 6", R"({"nextId":2,"schedules":[{"name":"X","specU":6}]})"},
      {"no next id", R"({"schedules":[]})"},
      {"real next id", R"({"nextId":2.0,"schedules":[]})"},
      {"schedules not a list", R"({"nextId":2,"schedules":{}})"},
      {"element not an object", R"({"nextId":2,"schedules":[1]})"},
      {"top level a list", R"([])"},
      {"not text", std::string("\x00\xff\x12", 3)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the kept file of the case before, so that the list below holds just this one.
    for (const auto& entry : fs::directory_iterator(dataDir())) fs::remove(entry.path());
    put(c.text);
    DbCalibrationSchedules store;
    EXPECT_EQ(store.queryAll().size(), 4u);
    EXPECT_EQ(store.nextId, 5);
    EXPECT_EQ(stored(), kBuiltIns);
    // The empty file counts too: it is kept as one empty text, whereas a missing file leaves
    // nothing aside.
    EXPECT_EQ(keptAside(), std::vector<std::string>{c.text}) << "the old file, byte for byte";
  }
}

TEST_F(ScheduleStoreTest, ReadsSkipsIncompletePointsSortsAndResultsNeverReachTheFile) {
  putUserFile();
  DbCalibrationSchedules store;
  const auto list = store.queryAll();
  ASSERT_EQ(names(list), (std::vector<std::string>{"A", "B"}));
  // Of 1000, 80 and 40 Hz the last has no level, which leaves 80 and 1000 after sorting.
  ASSERT_EQ(list[0]->items.size(), 2u) << "the point without a level is skipped";
  EXPECT_EQ(list[0]->items[0].freq, 80.0);
  EXPECT_EQ(list[0]->items[1].freq, 1000.0);
  EXPECT_EQ(store.nextId, 9);
  EXPECT_TRUE(keptAside().empty());

  // Written into the store's own object, so the result is in the list at the moment update saves
  // it. 0.49 occurs nowhere else in the file, which makes a text search enough.
  list[0]->items[0].result = 0.49;
  ASSERT_TRUE(store.update(*list[0]));
  EXPECT_EQ(stored().find("0.49"), std::string::npos);
  DbCalibrationSchedules again;
  EXPECT_EQ(again.queryAll()[0]->items[0].result, 0.0);
}

TEST_F(ScheduleStoreTest, CreateAddUpdateRemove) {
  putUserFile();
  {
    DbCalibrationSchedules store;
    // create only prepares an object. Its name already uses the next id, but its own id stays 0
    // until add assigns one.
    auto created = store.create();
    EXPECT_EQ(created->name, "Schedule 9");
    EXPECT_EQ(created->id, 0);
    EXPECT_EQ(created->unit, "");
    EXPECT_EQ(created->specU, SpectrumUnit::amplitude);
    EXPECT_TRUE(created->items.empty());
    EXPECT_EQ(store.queryAll().size(), 2u) << "not added";
    created->unit = "g";
    created->add(159.2, 0.5);
    // add gives the schedule id 9, moves the next id on to 10 and saves the file that the second
    // store below reads.
    ASSERT_TRUE(store.add(created));
    EXPECT_EQ(created->id, 9);
    EXPECT_EQ(store.nextId, 10);
    // Compares pointers: the caller and the list share one object, so later edits by the caller
    // show in the list.
    EXPECT_EQ(store.queryAll().back(), created) << "the object itself";
  }
  // Another store's object: the stored schedule with its id becomes a copy, results cleared.
  DbCalibrationSchedules editor;
  // Loaded by a separate store, so this object has id 9 but is not the one the store below holds.
  auto edited = editor.queryAll()[2];
  ASSERT_EQ(edited->name, "Schedule 9");
  edited->name = "Half g";
  edited->items[0].result = 0.51;
  DbCalibrationSchedules store;
  ASSERT_TRUE(store.update(*edited));
  auto stored = store.queryAll()[2];
  // update must not adopt a foreign object; otherwise the name changed below would slip into the
  // list without a save.
  EXPECT_NE(stored, edited);
  EXPECT_EQ(stored->name, "Half g");
  EXPECT_EQ(stored->items[0].result, 0.0);
  edited->name = "changed later";
  EXPECT_EQ(store.queryAll()[2]->name, "Half g");
  EXPECT_EQ(DbCalibrationSchedules().queryAll()[2]->name, "Half g");

  // An id that is not stored changes nothing, but the file is written.
  CalibrationSchedule never;
  never.name = "never added";
  // With the old file gone, the names read back can only come from the write that update makes.
  fs::remove(file());
  ASSERT_TRUE(store.update(never));
  EXPECT_EQ(names(DbCalibrationSchedules().queryAll()), (std::vector<std::string>{"A", "B", "Half g"}));
  ASSERT_TRUE(store.remove(never));
  EXPECT_EQ(store.queryAll().size(), 3u);

  // Remove by identity, then by id.
  ASSERT_TRUE(store.remove(*store.queryAll()[0]));
  ASSERT_TRUE(store.remove(*edited));
  EXPECT_EQ(names(DbCalibrationSchedules().queryAll()), (std::vector<std::string>{"B"}));
}

TEST_F(ScheduleStoreTest, TwoSchedulesWithOneIdAndANextIdBelowTheStoredIds) {
  // Loading accepts duplicate ids and a next id that is too low; the file is not treated as
  // damaged.
  put(R"({"nextId":2,"schedules":[{"name":"first","id":5},{"name":"second","id":5}]})");
  DbCalibrationSchedules store;
  CalibrationSchedule change;
  change.id = 5;
  change.name = "changed";
  ASSERT_TRUE(store.update(change));
  // Only the first schedule with the id is changed, and the removal below takes the first match in
  // the same way.
  EXPECT_EQ(names(store.queryAll()), (std::vector<std::string>{"changed", "second"}));
  ASSERT_TRUE(store.remove(change));
  EXPECT_EQ(names(store.queryAll()), (std::vector<std::string>{"second"}));
  // A new schedule never takes a stored schedule's id.
  auto added = store.create();
  ASSERT_TRUE(store.add(added));
  // The highest stored id is 5, so the new one is 6 and not the 2 from the file.
  EXPECT_EQ(added->id, 6);
}

TEST_F(ScheduleStoreTest, FileReadsBackThroughAnIndependentReader) {
  {
    DbCalibrationSchedules store;
    store.queryAll();
    // Follows the four built-ins, so it becomes Schedule 5 with id 5 and sits at index 4 in the
    // script.
    auto user = store.create();
    user->unit = "m/s^2";
    user->specU = SpectrumUnit::esd;
    // Values at both ends of the range, which have to come back as exactly the same doubles after
    // two writers and two readers.
    user->add(0.1, 1e-8);
    user->add(40000.0, 123456.789);
    ASSERT_TRUE(store.add(user));
  }
  // Python writes what it read back in its own spelling (40000.0, 1e-08); the store reads that.
  const std::string script =
      "import json,sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "assert type(d['nextId']) is int and d['nextId'] == 6\n"
      "s = d['schedules'][4]\n"
      "assert list(s) == ['name', 'unit', 'id', 'specU', 'items'], list(s)\n"
      "assert (s['name'], s['unit'], s['id'], s['specU']) == ('Schedule 5', 'm/s^2', 5, 5), s\n"
      "assert s['items'] == [{'freq': 0.1, 'amp': 1e-08}, {'freq': 40000.0, 'amp': 123456.789}], s\n"
      "assert all(type(i[k]) is float for x in d['schedules'] for i in x['items'] for k in ('freq', 'amp'))\n"
      "s['items'].append({'freq': 20.0, 'amp': 2.5})\n"
      "json.dump(d, open(sys.argv[1], 'w'))\n";
  const fs::path scriptPath = dataDir() / "check.py";
  std::ofstream(scriptPath) << script;
  // Any failed assert in the script gives a nonzero status. Python also rewrites the file with a
  // 20 Hz point added last, out of order.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptPath.string() + " " + file().string()).c_str()), 0);

  DbCalibrationSchedules store;
  const auto list = store.queryAll();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_TRUE(keptAside().empty());
  ASSERT_EQ(list[4]->items.size(), 3u);
  EXPECT_EQ(list[4]->items[0].freq, 0.1);
  EXPECT_EQ(list[4]->items[0].amp, 1e-8);
  // The appended point moves between 0.1 and 40000 Hz, which puts 123456.789 at index 2.
  EXPECT_EQ(list[4]->items[1].freq, 20.0) << "sorted on reading";
  EXPECT_EQ(list[4]->items[2].amp, 123456.789);
}

TEST_F(ScheduleStoreTest, FailedWriteIsReportedAndTheFileStaysWhole) {
  putUserFile();
  const std::string before = stored();
  const fs::path folder = dataDir();
  // Permission bits do not hold back root, so the read-only folder can only cause a failure in a
  // run without those rights. The function returns its complaint as text, and an empty text means
  // success.
  EXPECT_EQ(testing::runUnprivileged(folder,
                                     [&]() -> std::string {
                                       DbCalibrationSchedules store;
                                       if (store.queryAll().size() != 2) return "the file did not load";
                                       ::chmod(folder.c_str(), 0555);
                                       // The folder is read-only just for this call: loading comes
                                       // before it, and write access is restored before any of the
                                       // checks can return.
                                       auto result = store.add(store.create());
                                       ::chmod(folder.c_str(), 0755);
                                       if (result) return "the write into a read-only folder succeeded";
                                       if (result.error.empty()) return "the failure has no reason";
                                       // A failed write does not undo the change in memory: the
                                       // two loaded schedules and the added one remain in the
                                       // list.
                                       if (store.queryAll().size() != 3) return "the list lost the change";
                                       return "";
                                     }),
            "");
  EXPECT_EQ(stored(), before);

  // A level that cannot be written as JSON is reported too, and the file stays as it was.
  DbCalibrationSchedules store;
  auto broken = store.create();
  // JSON has no spelling for infinity, so this fails while the text is made and not at the disk.
  broken->add(100.0, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(store.add(broken));
  // The old content must still be there, which rules out emptying the file before the new text is
  // known to be valid.
  EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace quorvane
