// The record list as stored in records.json: every field through a restart, the marks, the
// names and file names of renames, search, and what happens to the file on disk when it is torn
// or cannot be written.
#include "app/engine/record/db_record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/engine/record/wav_file.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/unprivileged.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Creates the folders on the way, then replaces any existing text of the file. The stream is a
// temporary, so it is flushed and closed when the statement ends and a test can read or load the
// file on the next line. Binary mode keeps the bytes exactly as given, which the torn-file and
// content comparisons rely on.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A time on one fixed day, so expected texts and differences can be worked out by hand. The last
// argument is in microseconds: 123000 is .123 s.
LocalDateTime at(int64_t h, int64_t m, int64_t s, int64_t micro = 0) { return {2024, 5, 1, h, m, s, micro}; }

// A two-channel entry without marks, running from 10:20:30.123 to 10:21:00.456789. It stands in no
// list and has no file on disk until a test calls addRecord or touchRecordFile, so a test can pair
// an entry with a missing file simply by leaving the second call out.
DbRecordFile::Entry makeRecord(const std::string& name, const std::string& dataFile) {
  CalibrationDigitalInput velumet;
  velumet.count = 40000;
  velumet.value = 1.0;
  velumet.unit = "m/s^2";
  CalibrationTransducer transducer;
  transducer.sens = 4078.86;
  transducer.left = "";
  transducer.right = "g";
  auto record =
      std::make_shared<DbRecord>(name, at(10, 20, 30, 123000), at(10, 21, 0, 456789), dataFile, "QA-100-QV1001",
                                 "Brelix-QA-100-QV1001", 48000, 2, SampleFormat::PCM24, std::vector{velumet, velumet},
                                 std::vector{transducer, transducer}, std::vector<DbRecord::Segment>{});
  record->createAt = at(10, 21, 1);
  return record;
}

// Both paths are asked of Preference at each call, so the tests look at the same list file and
// record folder as the DbRecordFile under test. Nothing is shared between DbRecordFile objects but
// the disk, which is why a second object in a test stands for a restart.
class RecordList : public testing::DataDirTest {
 protected:
  fs::path listFile() const { return Preference::getRecordListFile(); }
  fs::path recordDir() const { return Preference::getRecordDirectory(); }
  // A WAV stand-in in the record folder.
  void touchRecordFile(const std::string& name, const std::string& content = "RIFF") {
    // The content is a parameter so that, after a rename, a test can tell which file ended up
    // under a name. Plain text is enough where nobody reads the samples.
    writeText(recordDir() / name, content);
  }
};

// Marks go in at 300, 100, 200 and take the names Seg 1, Seg 2, Seg 3 in that order. Sorted by
// index they are stored as Seg 2 (100), Seg 3 (200), Seg 1 (300), with 4 as the next number. The
// inner block ends the first object's life, so the checks after it see only what reached the disk.
TEST_F(RecordList, EveryFieldAndTheMarkNumberComeBackAfterARestart) {
  {
    DbRecordFile db;
    auto record = makeRecord("Record 1", "20240501_102030_102100.wav");
    for (int64_t i : {300, 100, 200}) {
      // The name comes from the current number, which inserting does not advance.
      ASSERT_TRUE(record->insertSegment(
          std::make_shared<DbRecordSegment>(record->nextSegmentName(), static_cast<double>(i) / 48000.0, i)));
      // Without this step all three marks would be called Seg 1 and the stored nextSeg would still
      // be 1.
      record->updateNextSegId();
    }
    // The number is advanced before addRecord because addRecord is what saves: this way the 2 is
    // already in the text written for the first record.
    db.addNextRecordId();
    ASSERT_TRUE(db.addRecord(record));
  }
  // The stored text: compact, keys in their order, local times with milliseconds and
  // microseconds only when they are not zero, doubles with a fraction.
  const std::string text = testing::fileContent(listFile());
  EXPECT_NE(
      text.find(
          R"("start":"2024-05-01 10:20:30.123","stop":"2024-05-01 10:21:00.456789","createAt":"2024-05-01 10:21:01.000","dataFile")"),
      std::string::npos)
      << text;
  // Index 100 at 48000 samples a second gives 100 / 48000 = 0.00208333... s. This mark leads the
  // stored array although it was inserted second, so the order by index is already settled when
  // the list is written.
  EXPECT_NE(text.find(R"("nextSeg":4,"segments":[{"name":"Seg 2","time":0.0020833333333333333,"index":100})"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with(R"({"nextId":2,"records":[{"name":"Record 1","start")")) << text;

  // A new object starts empty and reads the file at queryAllRecords, so every value below has gone
  // through the stored text.
  DbRecordFile again;
  auto& records = again.queryAllRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(again.nextId, 2);
  const DbRecord& r = *records[0];
  EXPECT_EQ(r.name, "Record 1");
  EXPECT_EQ(r.start, at(10, 20, 30, 123000));
  EXPECT_EQ(r.stop, at(10, 21, 0, 456789));
  EXPECT_EQ(r.createAt, at(10, 21, 1));
  EXPECT_EQ(r.dataFile, "20240501_102030_102100.wav");
  EXPECT_EQ(r.metaFile, "");
  EXPECT_EQ(r.sensorName, "QA-100-QV1001");
  EXPECT_EQ(r.sensorId, "Brelix-QA-100-QV1001");
  EXPECT_EQ(r.freq, 48000);
  EXPECT_EQ(r.chs, 2);
  EXPECT_EQ(r.format, SampleFormat::PCM24);
  ASSERT_EQ(r.velumets.size(), 2u);
  EXPECT_EQ(r.velumets[1].count, 40000);
  EXPECT_EQ(r.velumets[1].unit, "m/s^2");
  ASSERT_EQ(r.transducers.size(), 2u);
  EXPECT_EQ(r.transducers[0].sens, 4078.86);
  EXPECT_EQ(r.transducers[0].right, "g");
  // The next name is built from the stored number and not from the count of marks, so a deleted
  // mark's name need not be given out again after a restart.
  EXPECT_EQ(r.nextSegmentName(), "Seg 4");
  ASSERT_EQ(r.segments.size(), 3u);
  EXPECT_EQ(r.segments[0]->index, 100);
  EXPECT_EQ(r.segments[0]->name, "Seg 2");
  EXPECT_EQ(r.segments[2]->name, "Seg 1");
  // 10:21:00.456789 less 10:20:30.123 is 30.333789 s; the microseconds of both ends survive the
  // round trip.
  EXPECT_EQ(r.recordLength(), std::chrono::microseconds(30'333'789));
}

// The index is the key of a mark: insertion places it by index, and a second mark at the same
// index is refused. The range ends A and B hold marks and not positions, so their positions have
// to be right again after a delete.
TEST_F(RecordList, MarksStaySortedAndRangeMarksFollowDeletes) {
  auto record = makeRecord("r", "r.wav");
  auto m100 = std::make_shared<DbRecordSegment>("a", 1.0, 100);
  auto m300 = std::make_shared<DbRecordSegment>("c", 3.0, 300);
  auto m200 = std::make_shared<DbRecordSegment>("b", 2.0, 200);
  ASSERT_TRUE(record->insertSegment(m100));
  ASSERT_TRUE(record->insertSegment(m300));
  EXPECT_TRUE(record->insertSegment(m200));
  // Another name and another time do not help: index 200 is taken, so the insert answers false and
  // the list stays as it was.
  EXPECT_FALSE(record->insertSegment(std::make_shared<DbRecordSegment>("twice", 2.5, 200)));
  EXPECT_EQ(record->segments, (std::vector{m100, m200, m300}));

  record->rangeA = m200;
  record->rangeB = m300;
  EXPECT_EQ(record->rangeAIndex(), 1);
  EXPECT_EQ(record->rangeBIndex(), 2);
  // Deleting the mark that A holds clears A, hence -1 and null. B still holds m300, whose position
  // drops from 2 to 1 because the list is now m100, m300.
  EXPECT_TRUE(record->deleteSegment(m200));
  EXPECT_EQ(record->rangeAIndex(), -1);
  EXPECT_EQ(record->rangeA, nullptr);
  EXPECT_EQ(record->rangeBIndex(), 1);
}

// Five stored elements, of which two become records and three are held back as raw JSON. Optional
// keys that are absent get defaults, while an element that cannot be read costs neither the rest
// of the list nor its own data.
TEST_F(RecordList, StoredEntriesReadWithTheirDefaultsOrAreKeptAsTheyWere) {
  // The common fields without the outer braces, so that entry() can append further keys before it
  // closes the map. %N marks the place of the name. The start uses a T between date and time and
  // the stop a space, so both separators are read.
  const std::string base =
      R"("name":"%N","start":"2024-05-01T10:20:30","stop":"2024-05-01 10:21:00.5","dataFile":"a.wav","metaFile":"",)"
      R"("sensorName":"s","sensorId":"i","freq":48000,"chs":1,"format":2)";
  auto entry = [&](const std::string& name, const std::string& extra) {
    std::string text = base;
    text.replace(text.find("%N"), 2, name);
    return "{" + text + extra + "}";
  };
  // The mark's time is the whole number 2, where stored times carry a fraction. That one mark
  // makes the whole entry refused; the entry is not loaded with the mark left out.
  const std::string unreadableMark = entry("int time", R"(,"segments":[{"name":"m","time":2,"index":96000}])");
  const std::string badFormat = entry("format 4", "").replace(base.size() - 1 + 2, 1, "4");
  writeText(listFile(), "{\"nextId\": 7, \"records\": [" + entry("old", "") + "," + unreadableMark + "," +
                            entry("velumets only", R"(,"velumets":[{"count":1000,"value":2.0,"unit":"g"}])") + "," +
                            badFormat + ", 17]}");
  DbRecordFile db;
  auto& records = db.queryAllRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(db.nextId, 7);
  const DbRecord& old = *records[0];
  EXPECT_EQ(old.createAt, old.start) << "no createAt: the start";
  EXPECT_EQ(old.start, (LocalDateTime{2024, 5, 1, 10, 20, 30, 0}));
  EXPECT_EQ(old.stop.microsecond, 500000);
  // The entry has no nextSeg key, so numbering begins at 1.
  EXPECT_EQ(old.nextSegId, 1);
  EXPECT_TRUE(old.velumets.empty());
  EXPECT_TRUE(old.transducers.empty());
  const DbRecord& derived = *records[1];
  ASSERT_EQ(derived.transducers.size(), 1u);
  // No transducers are stored, so one is derived from each velumets item: count 1000 over value
  // 2.0 gives a sensitivity of 500.0, and the unit g becomes the right-hand unit with an empty
  // left one.
  EXPECT_EQ(derived.transducers[0].sens, 500.0);
  EXPECT_EQ(derived.transducers[0].left, "");
  EXPECT_EQ(derived.transducers[0].right, "g");

  // A save writes the refused entries back as they were read.
  records.pop_back();
  // records is a reference to the list inside db, so the pop above took the derived entry out of
  // what is saved here. One readable entry and the three refused ones make the four elements
  // counted below.
  ASSERT_TRUE(db.update());
  Json stored = parseJson(testing::fileContent(listFile()));
  ASSERT_EQ(stored["records"].size(), 4u);
  EXPECT_EQ(stored["records"][0]["name"], "old");
  EXPECT_EQ(stored["records"][1], parseJson(unreadableMark));
  EXPECT_EQ(stored["records"][2], parseJson(badFormat));
  EXPECT_EQ(stored["records"][3], 17);
}

// Texts that parse and texts that must give no value at all. A missing time or missing seconds
// count as zero, but a date that the calendar lacks, hour 24, one-digit fields, a point without
// digits and trailing text are refused. Digits past the sixth of a fraction are cut and not
// rounded: .1234567 gives 123456 microseconds, where rounding would give 123457.
TEST_F(RecordList, DateTimeTexts) {
  struct Case {
    const char* text;
    std::optional<LocalDateTime> expected;
  };
  const Case cases[] = {
      {"2024-05-01 10:20:30.123", LocalDateTime{2024, 5, 1, 10, 20, 30, 123000}},
      {"2024-05-01T10:20:30.1234567", LocalDateTime{2024, 5, 1, 10, 20, 30, 123456}},
      {"2024-05-01 10:20", LocalDateTime{2024, 5, 1, 10, 20, 0, 0}},
      {"2024-05-01", LocalDateTime{2024, 5, 1, 0, 0, 0, 0}},
      {"2024-02-30 10:20:30", std::nullopt},
      {"2024-05-01 24:00:00", std::nullopt},
      {"2024-5-1 10:20:30", std::nullopt},
      {"2024-05-01 10:20:30.", std::nullopt},
      {"2024-05-01 10:20:30 junk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRecordDateTime(c.text), c.expected) << c.text;
  // An offset names a moment, which is read in local time.
  auto utc = parseRecordDateTime("2024-05-01T10:20:30Z");
  ASSERT_TRUE(utc);
  // sys_days counts in UTC, so comparing time points makes this hold in whatever time zone the
  // test machine runs.
  EXPECT_EQ(utc->toTimePoint(), std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + std::chrono::hours(10) +
                                    std::chrono::minutes(20) + std::chrono::seconds(30));
  // 12:20:30 at two hours ahead of UTC is 10:20:30 UTC, the same moment, so the local fields come
  // out equal too.
  EXPECT_EQ(parseRecordDateTime("2024-05-01T12:20:30+02:00"), utc);
}

// The three files have different contents, so the checks can tell a moved file from one that was
// overwritten. a_b2.wav lies in the folder without an entry in the list: being on disk is enough
// to block a name.
TEST_F(RecordList, RenameMovesTheFileToTheSanitisedNameAndNeverOverAnother) {
  touchRecordFile("20240501_102030_102100.wav", "mine");
  touchRecordFile("run.1.wav", "run");
  touchRecordFile("a_b2.wav", "someone else's");
  DbRecordFile db;
  auto record = makeRecord("Record 1", "20240501_102030_102100.wav");
  auto dotted = makeRecord("Record 2", "run.1.wav");
  ASSERT_TRUE(db.addRecord(record));
  ASSERT_TRUE(db.addRecord(dotted));

  // The entry keeps the name as typed, while the slash becomes an underscore in the file name
  // only.
  ASSERT_TRUE(db.rename(record, "a/b"));
  EXPECT_EQ(record->name, "a/b");
  EXPECT_EQ(record->dataFile, "a_b.wav");
  EXPECT_EQ(testing::fileContent(recordDir() / "a_b.wav"), "mine");
  EXPECT_FALSE(fs::exists(recordDir() / "20240501_102030_102100.wav"));

  // The first name is taken by the file itself, the second by another file.
  ASSERT_TRUE(db.rename(record, "a/b"));
  // Numbers are tried from 2 upwards: a_b.wav is the record's present file and a_b2.wav is the
  // stranger's, so the file moves to a_b3.wav.
  EXPECT_EQ(record->dataFile, "a_b3.wav");
  EXPECT_EQ(testing::fileContent(recordDir() / "a_b3.wav"), "mine");
  EXPECT_EQ(testing::fileContent(recordDir() / "a_b2.wav"), "someone else's");

  ASSERT_TRUE(db.rename(dotted, "Run"));
  // Everything from the first dot of the old file name is carried over, here .1.wav. The new name
  // differs from the record's own old one only in case, and that does not call for a number.
  EXPECT_EQ(dotted->dataFile, "Run.1.wav");

  DbRecordFile again;
  ASSERT_EQ(again.queryAllRecords().size(), 2u);
  EXPECT_EQ(again.records[0]->name, "a/b");
  EXPECT_EQ(again.records[0]->dataFile, "a_b3.wav");
}

// The sanitised base has to be usable on other file systems too. Separators, reserved characters
// and control characters turn into underscores, and dots and spaces at the ends go. For
// ../../etc/passwd that gives .._.._etc_passwd and then _.._etc_passwd. Nothing useful left gives
// Record, and Windows device names get an underscore in front, in either case and even with an
// extension.
TEST_F(RecordList, NamesThatSanitiseToNothingOrLeadOutGetASafeName) {
  struct Case {
    const char* name;
    const char* base;
  };
  const Case cases[] = {
      {"", "Record"},
      {"..", "Record"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"///", "Record"},
      {" . ", "Record"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {".hidden", "hidden"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Messung 1", "Messung 1"},
      {"tab\there", "tab_here"},
      {"测量", "测量"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeRecordFileName(c.name), c.base) << c.name;
  // The limit is 200 bytes, not characters.
  EXPECT_EQ(sanitizeRecordFileName(std::string(300, 'x')).size(), 200u);
  // A cut never splits a character.
  std::string umlauts = "a";
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";
  // The text is one byte for the a and then two bytes for each character. A cut at 200 would fall
  // inside the hundredth of these, so it moves back to 199 bytes: the a and 99 whole characters,
  // 198 bytes.
  EXPECT_EQ(sanitizeRecordFileName(umlauts), "a" + umlauts.substr(1, 198));

  touchRecordFile("x.wav");
  DbRecordFile db;
  auto record = makeRecord("x", "x.wav");
  ASSERT_TRUE(db.addRecord(record));
  // ../.. shrinks to a lone underscore, which counts as nothing, so the file stays in the record
  // folder under the fallback name.
  ASSERT_TRUE(db.rename(record, "../.."));
  EXPECT_EQ(record->dataFile, "Record.wav");
  EXPECT_TRUE(fs::exists(recordDir() / "Record.wav"));
}

// Three data files that are not an ordinary file in the record folder: an absolute path outside
// it, a name with no file behind it, and a name without an extension.
TEST_F(RecordList, RenameOfAFileElsewhereMovesItInAndAMissingFileChangesNothing) {
  const fs::path outside = dataDir() / "import" / "take.wav";
  writeText(outside, "imported");
  DbRecordFile db;
  auto imported = makeRecord("take", outside.string());
  auto missing = makeRecord("gone", "gone.wav");
  auto noExtension = makeRecord("plain", "plain");
  ASSERT_TRUE(db.addRecord(imported));
  ASSERT_TRUE(db.addRecord(missing));
  ASSERT_TRUE(db.addRecord(noExtension));

  ASSERT_TRUE(db.rename(imported, "Take 1"));
  // The absolute path is replaced by a bare name, relative to the record folder from now on.
  EXPECT_EQ(imported->dataFile, "Take 1.wav");
  EXPECT_EQ(testing::fileContent(recordDir() / "Take 1.wav"), "imported");
  EXPECT_FALSE(fs::exists(outside));

  FileWriteResult failed = db.rename(missing, "new");
  // The move comes before the entry is changed for good, so a failed move leaves name and dataFile
  // as they were, and the error names the file that could not be moved.
  EXPECT_FALSE(failed);
  EXPECT_NE(failed.error.find("gone.wav"), std::string::npos) << failed.error;
  EXPECT_EQ(missing->name, "gone");
  EXPECT_EQ(missing->dataFile, "gone.wav");

  // No file called plain exists, and yet this succeeds: for a data file without an extension only
  // the entry's name changes, and no move is tried.
  ASSERT_TRUE(db.rename(noExtension, "Other"));
  EXPECT_EQ(noExtension->name, "Other");
  EXPECT_EQ(noExtension->dataFile, "plain");
}

TEST_F(RecordList, SearchIgnoresCaseAndABlankTextListsAll) {
  DbRecordFile db;
  for (const char* name : {"Record 1", "bearing REC 2", "Pump", "rEcOrd 3"})
    ASSERT_TRUE(db.addRecord(makeRecord(name, "")));
  auto names = [](const std::vector<DbRecordFile::Entry>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r->name);
    return out;
  };
  // Blank text, here two spaces, is no filter, so all four are listed; taken literally it would
  // match none of these names.
  EXPECT_EQ(names(db.queryRecordsByName("  ")).size(), 4u);
  EXPECT_EQ(names(db.queryRecordsByName("rec")), (std::vector<std::string>{"Record 1", "bearing REC 2", "rEcOrd 3"}));
  EXPECT_EQ(names(db.queryRecordsByName(" 2")), (std::vector<std::string>{"bearing REC 2"})) << "not trimmed";
  EXPECT_TRUE(db.queryRecordsByName("fan").empty());
}

// The next number belongs to the list and not to its length, so deleting every record must not set
// it back.
TEST_F(RecordList, IdsContinueAcrossRestartsAndDeletesAndTheListLoadsOnce) {
  {
    DbRecordFile db;
    for (int i = 0; i < 3; ++i) {
      db.addNextRecordId();
      // The number was advanced just before, so the record takes nextId - 1: the first turn goes
      // from 1 to 2 and names Record 1.
      ASSERT_TRUE(db.addRecord(makeRecord("Record " + std::to_string(db.nextId - 1), "")));
    }
  }
  DbRecordFile db;
  // Constructing the object reads nothing; the query that follows does the load.
  EXPECT_FALSE(db.loaded());
  auto all = db.queryAllRecords();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(db.nextId, 4);
  // all is a copy of the list made by plain auto. Looping over the list itself while deleteRecord
  // erases from it would invalidate the iteration.
  for (const auto& r : all) ASSERT_TRUE(db.deleteRecord(r));
  // Another holder writes meanwhile; the emptied list is not read again, so its id stays.
  writeText(listFile(), R"({"nextId":1,"records":[]})");
  // The number goes from 4 to 5. Had the empty list been taken for one not yet loaded, the 1 just
  // written would have been read and this would give 2.
  db.addNextRecordId();
  ASSERT_TRUE(db.addRecord(makeRecord("Record 4", "")));
  EXPECT_EQ(db.nextId, 5);
  DbRecordFile after;
  after.makesureLoaded();
  EXPECT_EQ(after.nextId, 5);
  ASSERT_EQ(after.records.size(), 1u);
  EXPECT_EQ(after.records[0]->name, "Record 4");
}

TEST_F(RecordList, DeleteCanRemoveTheFileOnlyAfterTheListIsSaved) {
  touchRecordFile("a.wav");
  touchRecordFile("b.wav");
  DbRecordFile db;
  auto a = makeRecord("a", "a.wav");
  auto b = makeRecord("b", "b.wav");
  ASSERT_TRUE(db.addRecord(a));
  ASSERT_TRUE(db.addRecord(b));
  // The second argument defaults to keeping the file, so only an explicit true, as for b, takes it
  // from the disk.
  ASSERT_TRUE(db.deleteRecord(a));
  EXPECT_TRUE(fs::exists(recordDir() / "a.wav")) << "the file stays unless asked for";
  ASSERT_TRUE(db.deleteRecord(b, true));
  EXPECT_FALSE(fs::exists(recordDir() / "b.wav"));
  EXPECT_EQ(parseJson(testing::fileContent(listFile()))["records"].size(), 0u);
}

TEST_F(RecordList, DeleteOfAnElementOfTheListItselfRemovesThatEntryAndItsFile) {
  touchRecordFile("a.wav");
  touchRecordFile("b.wav");
  DbRecordFile db;
  ASSERT_TRUE(db.addRecord(makeRecord("a", "a.wav")));
  ASSERT_TRUE(db.addRecord(makeRecord("b", "b.wav")));
  // The reference names the list's own slot, which the erase refills with the next entry.
  ASSERT_TRUE(db.deleteRecord(db.records[0], true));
  ASSERT_EQ(db.records.size(), 1u);
  EXPECT_EQ(db.records[0]->name, "b");
  EXPECT_FALSE(fs::exists(recordDir() / "a.wav"));
  EXPECT_TRUE(fs::exists(recordDir() / "b.wav"));
  // Now the slot is the only one, so the erase leaves no next entry in it and the argument refers
  // to an element that no longer exists.
  ASSERT_TRUE(db.deleteRecord(db.records[0], true));
  EXPECT_TRUE(db.records.empty());
  EXPECT_FALSE(fs::exists(recordDir() / "b.wav"));
}

// Half of the stored text is not valid JSON, so the load gives an empty list. The next save would
// then replace the old data with a nearly empty list, which is why the damaged bytes must survive
// under another name.
TEST_F(RecordList, ATornFileIsKeptAsideBeforeTheNextSave) {
  {
    DbRecordFile db;
    ASSERT_TRUE(db.addRecord(makeRecord("Record 1", "a.wav")));
    ASSERT_TRUE(db.addRecord(makeRecord("Record 2", "b.wav")));
  }
  std::string whole = testing::fileContent(listFile());
  std::string torn = whole.substr(0, whole.size() / 2);
  writeText(listFile(), torn);

  DbRecordFile db;
  EXPECT_TRUE(db.queryAllRecords().empty());
  ASSERT_TRUE(db.addRecord(makeRecord("Record 3", "c.wav")));

  std::vector<fs::path> aside;
  // The copy is looked for beside records.json by its prefix, since the rest of its name is not
  // fixed.
  for (const auto& e : fs::directory_iterator(dataDir())) {
    if (e.path().filename().string().starts_with("records.json.bad-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::fileContent(aside[0]), torn);
  Json now = parseJson(testing::fileContent(listFile()));
  // Only the new record is there: entries from the intact first half are not picked out of the
  // torn text, they remain in the copy.
  ASSERT_EQ(now["records"].size(), 1u);
  EXPECT_EQ(now["records"][0]["name"], "Record 3");

  // A top level of the wrong shape is kept aside the same way.
  writeText(listFile(), R"({"nextId":"7","records":[]})");
  DbRecordFile shaped;
  // This text is valid JSON, but its nextId is a string, so the load answers false as it does for
  // unreadable text.
  EXPECT_FALSE(shaped.syncWithFile(true));
  ASSERT_TRUE(shaped.addRecord(makeRecord("Record 4", "d.wav")));
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dataDir()))
    kept += e.path().filename().string().starts_with("records.json.bad-");
  // One copy from the torn text and one from this text: the second must not overwrite the first.
  EXPECT_EQ(kept, 2);
}

// Each operation that cannot be saved has to report failure and leave memory and disk in step,
// except that an added entry stays in memory.
TEST_F(RecordList, AnUnwritableFolderAnswersFailuresAndLosesNothing) {
  touchRecordFile("a.wav", "A");
  touchRecordFile("b.wav", "B");
  {
    DbRecordFile db;
    ASSERT_TRUE(db.addRecord(makeRecord("a", "a.wav")));
    ASSERT_TRUE(db.addRecord(makeRecord("b", "b.wav")));
  }
  const std::string before = testing::fileContent(listFile());
  const fs::path data = dataDir();
  const fs::path records = recordDir();

  // Root passes over permission bits, so the steps run without its rights. They report by
  // returning the first complaint as text, and an empty text means that all went as expected.
  std::string complaint = testing::runUnprivileged(data, [&]() -> std::string {
    // The data folder is read only: records.json cannot be replaced; the record folder stays writable.
    if (::chmod(data.c_str(), 0555) != 0) return "chmod";
    DbRecordFile db;
    // A reference, so the size and order checks below follow the list as db changes it.
    auto& list = db.queryAllRecords();
    if (list.size() != 2) return "not loaded";
    auto a = list[0];
    auto b = list[1];
    if (db.addRecord(makeRecord("c", "c.wav"))) return "add answered success";
    if (list.size() != 3) return "the added entry is not kept in memory";
    // Takes out the unsaved c, so the list again equals the stored one before the delete is tried.
    list.pop_back();
    // The entry goes back to its old position when the save fails, and a.wav is still there
    // because a file is removed only after a successful save.
    if (db.deleteRecord(a, true)) return "delete answered success";
    if (list.size() != 2 || list[0] != a) return "the deleted entry was not put back";
    if (!fs::exists(records / "a.wav")) return "the file of a failed delete was removed";
    // The record folder is still writable, so the file can move to its new name before the save
    // fails; the move then has to be undone together with the entry's fields.
    FileWriteResult renamed = db.rename(b, "new name");
    if (renamed) return "rename answered success";
    if (b->name != "b" || b->dataFile != "b.wav") return "the entry of a failed rename changed";
    if (!fs::exists(records / "b.wav") || fs::exists(records / "new name.wav")) return "the file was not moved back";
    // Now the record folder is read only too: the file cannot move.
    if (::chmod(records.c_str(), 0555) != 0) return "chmod records";
    if (db.rename(b, "other")) return "rename in a read-only folder answered success";
    if (b->name != "b") return "the entry of a failed move changed";
    ::chmod(records.c_str(), 0755);
    ::chmod(data.c_str(), 0755);
    return "";
  });
  EXPECT_EQ(complaint, "");
  // The bytes equal those from before, so none of the failed saves left a partial list behind.
  EXPECT_EQ(testing::fileContent(listFile()), before);
  EXPECT_EQ(testing::fileContent(recordDir() / "a.wav"), "A");
  EXPECT_EQ(testing::fileContent(recordDir() / "b.wav"), "B");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The entry goes once the list is saved; a file that cannot then be removed is told, in both
// languages, and a recorder's name comes back at the next load.
TEST_F(RecordList, ADeleteWhoseFileCannotBeRemovedSaysSo) {
  // A name in the form the recorder gives. A load lists such a file again when no entry names it,
  // unlike field.wav, and so the two messages differ.
  const std::string recorded = "1714558000000-1714558001000.wav";
  {
    DbRecordFile db;
    // Loading while the folder has no recording yet keeps the load from finding the file on its
    // own; addRecord below would then add a second entry for it.
    db.makesureLoaded();
    fs::create_directories(recordDir());
    WavFile wav;
    wav.name = "Record 1";
    wav.channels = 1;
    wav.sampleRate = 8000;
    wav.bitsPerSample = 16;
    ASSERT_TRUE(wav.open((recordDir() / recorded).string()));
    ASSERT_TRUE(wav.writeData(std::vector<int32_t>(800, 5)));
    ASSERT_TRUE(wav.close());
    touchRecordFile("field.wav");
    ASSERT_TRUE(db.addRecord(makeRecord("Record 1", recorded)));
    ASSERT_TRUE(db.addRecord(makeRecord("field", "field.wav")));
  }
  const fs::path records = recordDir();
  std::string complaint = testing::runUnprivileged(dataDir(), [&]() -> std::string {
    // The record folder is read only: its files cannot be removed; the list can still be saved.
    if (::chmod(records.c_str(), 0555) != 0) return "chmod";
    DbRecordFile db;
    // A copy, so both entries stay reachable while the deletes empty db's own list.
    auto list = db.queryAllRecords();
    if (list.size() != 2) return "not loaded";
    struct Case {
      DbRecordFile::Entry entry;
      UserText told;
    };
    const Case cases[] = {
        {list[0],
         {"\"Record 1\" was removed from the list, but its file " + recorded +
              " could not be deleted (Permission denied); it will be listed again at the next start.",
          "已从列表中移除“Record 1”，但无法删除其文件 " + recorded + "（权限不够）；下次启动时将重新列出。"}},
        {list[1],
         {"\"field\" was removed from the list, but its file field.wav could not be deleted (Permission denied); it "
          "stays in the record folder.",
          "已从列表中移除“field”，但无法删除其文件 field.wav（权限不够）；它留在记录文件夹中。"}},
    };
    for (const Case& c : cases) {
      UserText kept;
      // The call succeeds because the list was saved; the file that stayed behind is told only
      // through the callback. If the callback were not called, kept would stay empty and the
      // comparison below would fail.
      if (!db.deleteRecord(c.entry, true, {}, [&](const UserText& t) { kept = t; })) return "the list was not saved";
      if (kept != c.told) return "told: " + kept.en + " / " + kept.zh;
    }
    if (!db.records.empty()) return "entries left";
    ::chmod(records.c_str(), 0755);
    return "";
  });
  EXPECT_EQ(complaint, "");
  EXPECT_TRUE(fs::exists(recordDir() / recorded));
  DbRecordFile next;
  next.makesureLoaded();
  ASSERT_EQ(next.records.size(), 1u) << "the recording comes back, the other file stays unlisted";
  EXPECT_EQ(next.records[0]->dataFile, recorded);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// A name an entry gives stays that entry's while its file is gone: a rename passes over it, and
// a delete takes a file only when no other entry names it, so no record ever plays or loses
// another's samples.
TEST_F(RecordList, ANameAnEntryGivesIsNeverTakenAndASharedFileOutlivesOneDelete) {
  // Distinct contents again, to show whose samples a name leads to after the rename and the
  // deletes.
  touchRecordFile("pump.wav", "pump's");
  touchRecordFile("fan.wav", "fan's");
  DbRecordFile db;
  auto pump = makeRecord("pump", "pump.wav");
  auto fan = makeRecord("fan", "fan.wav");
  ASSERT_TRUE(db.addRecord(pump));
  ASSERT_TRUE(db.addRecord(fan));
  fs::remove(recordDir() / "pump.wav");  // gone while the program runs

  ASSERT_TRUE(db.rename(fan, "Pump"));  // any case: FAT and exFAT take it for the same name
  // Pump.wav and pump.wav count as one name, and the pump entry still claims it although the disk
  // no longer has the file. A check of the disk alone would have given Pump.wav to fan, and
  // deleting pump could then have taken fan's samples.
  EXPECT_EQ(fan->dataFile, "Pump2.wav");
  EXPECT_EQ(testing::fileContent(recordDir() / "Pump2.wav"), "fan's");
  // The entry's own file is already gone, and that does not make the delete fail.
  ASSERT_TRUE(db.deleteRecord(pump, true));
  EXPECT_EQ(testing::fileContent(recordDir() / "Pump2.wav"), "fan's") << "the other's file stays";

  // Two entries on one file, as an earlier program could leave them: the first delete keeps the
  // file for the other, the second takes it.
  touchRecordFile("shared.wav", "both");
  auto one = makeRecord("one", "shared.wav");
  auto two = makeRecord("two", "shared.wav");
  ASSERT_TRUE(db.addRecord(one));
  ASSERT_TRUE(db.addRecord(two));
  // two still names shared.wav, so the file is kept even though its removal was asked for.
  ASSERT_TRUE(db.deleteRecord(one, true));
  EXPECT_TRUE(fs::exists(recordDir() / "shared.wav"));
  ASSERT_TRUE(db.deleteRecord(two, true));
  EXPECT_FALSE(fs::exists(recordDir() / "shared.wav"));

  DbRecordFile again;
  // Of the four entries added, only fan is left after the three deletes, and its new file name was
  // saved with it.
  ASSERT_EQ(again.queryAllRecords().size(), 1u);
  EXPECT_EQ(again.records[0]->dataFile, "Pump2.wav");
}

}  // namespace
}  // namespace quorvane
