// A damaged records.json never hides a whole recording: the entries that still read stay listed,
// every file in the record folder that the list set aside by this load names is listed again from
// the file itself, once, and the record numbers go on above all of them. A list set aside by an
// earlier load brings nothing back, and a file no list named stays unlisted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_file.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/small_disk.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

class DamagedRecordList : public testing::DataDirTest {
 protected:
  fs::path recordDir() const { return Preference::getRecordDirectory(); }
  fs::path listFile() const { return Preference::getRecordListFile(); }

  // A record file as the program writes it: our chunks with the name and times.
  void recordFile(const std::string& file, const std::string& name, int64_t startMillis, int64_t frames) {
    fs::create_directories(recordDir());
    WavFile f;
    f.name = name;
    f.sensorName = "QA-100";
    f.channels = 2;
    f.sampleRate = 8000;
    f.bitsPerSample = 16;
    f.startTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(startMillis)));
    f.stopTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(startMillis + frames / 8)));
    ASSERT_TRUE(f.open((recordDir() / file).string()));
    ASSERT_TRUE(f.writeData(std::vector<int32_t>(static_cast<size_t>(frames * 2), 77)));
    ASSERT_TRUE(f.close());
  }
  static DbRecordFile::Entry entry(const std::string& name, const std::string& dataFile, int marks) {
    const LocalDateTime start{2024, 5, 1, 10, 0, 0, 0};
    std::vector<DbRecord::Segment> segments;
    for (int m = 0; m < marks; ++m) segments.push_back(std::make_shared<DbRecordSegment>("Seg", 0.5 * m, 4000 * m));
    // Two inputs' calibration follows the data file in an entry, as the recorder lists it.
    CalibrationDigitalInput input;
    input.count = 40000;
    input.value = 9.80665;
    input.unit = "m/s^2";
    CalibrationTransducer transducer;
    transducer.sens = 4078.86;
    transducer.right = "g";
    return std::make_shared<DbRecord>(name, start, start, dataFile, "QA-100", "id", 8000, 2, SampleFormat::PCM16,
                                      std::vector{input, input}, std::vector{transducer, transducer}, segments);
  }
  static std::set<std::string> dataFiles(const DbRecordFile& db) {
    std::set<std::string> files;
    for (const auto& r : db.records) files.insert(r->dataFile);
    return files;
  }
};

// Three entries with their files: a recording, an import and a renamed recording; the list as
// the program saved it, then damaged.
TEST_F(DamagedRecordList, EntriesThatReadStayAndTheFilesTheListNamedComeBackOnce) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;
    size_t keptWhole;  // entries before the damage
    int64_t nextId;
  };
  const Case cases[] = {
      {"cut at 80 %", [](const std::string& t) { return t.substr(0, t.size() * 8 / 10); }, 2, 5},
      {"zeros over its first entry",
       [](const std::string& t) { return t.substr(0, 40) + std::string(40, '\0') + t.substr(80); }, 0, 5},
      // Without its next id the numbers go on above the names: Record 3 is the highest.
      {"its head overwritten", [](const std::string& t) { return "\x01\x02garbage" + t.substr(12); }, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dataDir());
    Preference::resetInstance();
    {
      DbRecordFile db;
      db.makesureLoaded();
      recordFile("1714558000000-1714558001000.wav", "Record 1", 1714558000000, 8000);
      recordFile("field.wav", "", 1714558100000, 4000);
      recordFile("Bench run.wav", "Record 3", 1714558200000, 2000);
      recordFile("1714558300000.wav", "", 1714558300000, 800);  // a cancelled extract, never listed
      ASSERT_TRUE(db.addRecord(entry("Record 1", "1714558000000-1714558001000.wav", 2)));
      ASSERT_TRUE(db.addRecord(entry("field", "field.wav", 1)));
      ASSERT_TRUE(db.addRecord(entry("Bench run", "Bench run.wav", 0)));
      db.nextId = 5;  // Record 4 was made and deleted
      ASSERT_TRUE(db.update());
    }
    const std::string saved = testing::fileBytes(listFile().string());
    testing::writeBytes(listFile().string(), c.damage(saved));

    DbRecordFile db;
    db.makesureLoaded();
    const auto& findings = db.loadFindings();
    EXPECT_FALSE(findings.keptAsidePath.empty());
    EXPECT_TRUE(findings.listSaveError.empty());
    EXPECT_EQ(dataFiles(db), (std::set<std::string>{"1714558000000-1714558001000.wav", "Bench run.wav", "field.wav"}));
    ASSERT_EQ(db.records.size(), 3u) << "each once";
    // A record listed again keeps the name the user gave it, not its file's chunk's ("Record 3"
    // for the renamed recording), so no name is listed twice.
    std::set<std::string> names;
    for (const auto& r : db.records) names.insert(r->name);
    EXPECT_TRUE(names.contains("field") && names.contains("Bench run")) << *names.begin();
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(findings.relisted.size(), 3 - c.keptWhole);
    // What read whole keeps what only the list knew (the marks).
    for (size_t i = 0; i < c.keptWhole; ++i) EXPECT_EQ(db.records[i]->segments.size(), 2 - i);
    EXPECT_TRUE(findings.recovered.empty());
    EXPECT_GE(db.nextId, c.nextId);
    for (const auto& r : db.records) {
      EXPECT_NE(r->name, "Record " + std::to_string(db.nextId)) << "the next recording's name is free";
    }

    // The mended list was saved: a restart lists the same, and the list set aside now is an
    // earlier load's, which brings nothing back once the user deleted an entry.
    ASSERT_TRUE(db.deleteRecord(db.records[1]));  // the file stays, as the list's delete leaves it
    DbRecordFile again;
    again.makesureLoaded();
    EXPECT_TRUE(again.loadFindings().keptAsidePath.empty());
    EXPECT_TRUE(again.loadFindings().relisted.empty());
    EXPECT_EQ(again.records.size(), 2u);
    EXPECT_EQ(dataFiles(again), dataFiles(db));
    EXPECT_EQ(again.nextId, db.nextId);
  }
}

// A mended list that cannot be saved (a full disk) leaves the damaged one under its name, so
// the next load, with room, lists the same again rather than finding only a kept-aside list.
TEST_F(DamagedRecordList, AMendedListThatCannotBeSavedIsMendedAgainWithRoom) {
  const std::string folder = dataDir().string();
  const int answer = testing::onSmallDisk(folder, "256k", [&](testing::ChildChecks& check) {
    recordFile("field.wav", "", 1714558100000, 4000);
    const std::string torn = R"({"nextId":7,"records":[{"name":"field","start":"2024-05-01 10:00:00.000",)"
                             R"("stop":"2024-05-01 10:00:01.000","dataFile":"field.wav","metaFile")";
    testing::writeBytes(listFile().string(), torn);
    if (!check(testing::fillToLastBlock((dataDir() / "filler").string()), "the rest of the disk is taken")) return;
    DbRecordFile full;
    full.makesureLoaded();
    check(full.loadFindings().listSaveError.en == "No space left on device",
          "told: " + full.loadFindings().listSaveError.en);
    check(full.records.size() == 1 && full.records[0]->dataFile == "field.wav", "listed for the run");
    check(full.nextId == 7, "next id " + std::to_string(full.nextId));
    check(testing::fileBytes(listFile().string()) == torn, "the damaged list is back under its name");

    fs::remove(dataDir() / "filler");
    DbRecordFile roomy;
    roomy.makesureLoaded();
    check(roomy.loadFindings().listSaveError.empty(), "saved with room");
    check(roomy.loadFindings().relisted == std::vector<std::string>{"field"}, "listed again");
    check(roomy.records.size() == 1, "once");
    DbRecordFile after;
    after.makesureLoaded();
    check(after.records.size() == 1 && after.loadFindings().relisted.empty(), "saved");
  });
  if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace quorvane
