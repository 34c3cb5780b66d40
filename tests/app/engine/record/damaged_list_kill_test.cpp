// A damaged records.json mended by a load that is killed (SIGKILL) as each step of the mending
// shows on the disk: the copy kept aside, the unfinished recording's rename, the mended list's
// temporary and its rename. Whatever step the kill lands on, the next load lists every whole record
// file once (python's wave module plays each), keeps one copy aside, and tells what it mended
// while the damage is still there to mend.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_file.h"
#include "app/model/data_folder_lock.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/killed_at_change.h"
#include "tests/app/engine/record/record_folder_test.h"
#include "tests/app/engine/record/wav_test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr int64_t kMendedFrames = 8000;
const std::string kMendedListed = "1714558000000-1714558001000.wav";
const std::string kMendedRenamed = "Bench run.wav";
const std::string kMendedUnfinished = "1714558200000-.wav";

class DamagedListKill : public testing::RecordFolderTest {
 protected:
  void recordFile(const std::string& file, const std::string& name, int64_t startMillis, bool finished) {
    fs::create_directories(recordDir());
    WavFile f;
    f.name = name;
    f.sensorName = "QA-100";
    f.channels = 2;
    f.sampleRate = 8000;
    f.bitsPerSample = 16;
    f.startTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(startMillis)));
    f.stopTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(startMillis + 1000)));
    ASSERT_TRUE(f.open((recordDir() / file).string()));
    std::vector<int32_t> samples(static_cast<size_t>(kMendedFrames * 2));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i % 3000) - 1500;
    ASSERT_TRUE(f.writeData(samples));
    if (finished) {
      ASSERT_TRUE(f.close());
    }  // else left as a killed recorder leaves it
  }
  static DbRecordFile::Entry entry(const std::string& name, const std::string& dataFile) {
    const LocalDateTime start{2024, 5, 1, 10, 0, 0, 0};
    std::vector<DbRecord::Segment> segments{std::make_shared<DbRecordSegment>("Seg", 0.25, 2000)};
    return std::make_shared<DbRecord>(name, start, start, dataFile, "QA-100", "id", 8000, 2, SampleFormat::PCM16,
                                      std::vector<CalibrationDigitalInput>{}, std::vector<CalibrationTransducer>{},
                                      segments);
  }

  // A recording and a renamed record listed, an unfinished recording unlisted, and the list cut
  // in the renamed record's entry. Answers the damaged bytes.
  std::string damagedFolder() {
    {
      DbRecordFile db;
      db.makesureLoaded();
      recordFile(kMendedListed, "Record 1", 1714558000000, true);
      recordFile(kMendedRenamed, "Record 2", 1714558100000, true);
      recordFile(kMendedUnfinished, "Record 3", 1714558200000, false);
      EXPECT_TRUE(db.addRecord(entry("Record 1", kMendedListed)));
      EXPECT_TRUE(db.addRecord(entry("Bench run", kMendedRenamed)));
      db.nextId = 3;
      EXPECT_TRUE(db.update());
    }
    const std::string saved = testing::fileBytes(listFile().string());
    const std::string cut = saved.substr(0, saved.find(kMendedRenamed) + kMendedRenamed.size() + 20);
    testing::writeBytes(listFile().string(), cut);
    return cut;
  }

  // Loads the list in a child holding the data folder, as the program does at its start, killed
  // at the nth change it makes in the data or record folder (0: never). Answers the changes seen.
  int loadKilledAt(int nth) {
    return testing::runKilledAtChange(nth, {recordDir(), dataDir()}, IN_CREATE | IN_DELETE | IN_MOVED_TO,
                                      [this] {
                                        DataFolderLock lock;
                                        if (lock.lock(dataDir().string()) != DataFolderLock::Outcome::locked) _exit(3);
                                        DbRecordFile db;
                                        db.makesureLoaded();
                                      })
        .seen;
  }

  std::vector<std::string> keptAside() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dataDir())) {
      const std::string name = item.path().filename().string();
      if (name.starts_with("records.json.bad-")) names.push_back(name);
    }
    return names;
  }

  // The next start's load: every whole file listed once, each playing; the damage, while it is
  // still on the disk, told.
  void expectEveryRecordOnce(bool damageLeft, size_t listsAside = 1) {
    DataFolderLock lock;
    ASSERT_EQ(lock.lock(dataDir().string()), DataFolderLock::Outcome::locked) << lock.error();
    DbRecordFile db;
    db.makesureLoaded();
    std::multiset<std::string> files;
    for (const auto& r : db.records) files.insert(r->dataFile);
    ASSERT_EQ(db.records.size(), 3u);
    EXPECT_EQ(files.count(kMendedListed), 1u);
    EXPECT_EQ(files.count(kMendedRenamed), 1u);
    std::string recovered;
    for (const auto& file : files) {
      if (file.starts_with("1714558200000-")) recovered = file;
    }
    EXPECT_NE(recovered, "") << "the unfinished recording is listed";
    EXPECT_NE(recovered, kMendedUnfinished) << "finished under its stop time";
    for (const auto& r : db.records) {
      const auto reading = testing::readWithPythonWave((recordDir() / r->dataFile).string());
      ASSERT_TRUE(reading.has_value()) << r->dataFile << " plays";
      EXPECT_EQ(reading->frames, kMendedFrames) << r->dataFile;
    }
    for (const auto& r : db.records) {
      if (r->dataFile == kMendedRenamed) {
        EXPECT_EQ(r->name, "Bench run") << "the name the user gave it";
      }
      if (r->dataFile == kMendedListed) {
        EXPECT_EQ(r->segments.size(), 1u) << "what read whole keeps its marks";
      }
    }
    const auto& findings = db.loadFindings();
    if (damageLeft) {
      EXPECT_FALSE(findings.keptAsidePath.empty()) << "the damage is told";
      EXPECT_EQ(findings.relisted, std::vector<std::string>{"Bench run"});
    }
    EXPECT_TRUE(findings.listSaveError.empty()) << findings.listSaveError.en;
    EXPECT_LE(keptAside().size(), listsAside) << "one copy aside, however often the mending ran";
    // Listed for good: the load after lists the same from a whole list.
    DbRecordFile again;
    again.makesureLoaded();
    EXPECT_EQ(again.records.size(), 3u);
    EXPECT_TRUE(again.loadFindings().relisted.empty());
    EXPECT_TRUE(again.loadFindings().recovered.empty());
    lock.release();
  }
};

TEST_F(DamagedListKill, AKillAtAnyStepOfTheMendingLeavesEveryRecordForTheNextLoad) {
  if (std::system("python3 -c 'import wave'") != 0) GTEST_SKIP() << "no python3 here";
  for (int nth = 1; nth <= 10; ++nth) {
    SCOPED_TRACE("killed at change " + std::to_string(nth));
    fs::remove_all(dataDir());
    fs::create_directories(dataDir());
    Preference::resetInstance();
    const std::string damaged = damagedFolder();
    const int seen = loadKilledAt(nth);
    ASSERT_GE(seen, 1) << "the load changed nothing";
    EXPECT_TRUE(fs::exists(listFile())) << "the list is under its name at every step";
    const bool damageLeft = testing::fileBytes(listFile().string()) == damaged;
    expectEveryRecordOnce(damageLeft);
    if (seen < nth) break;  // the load ran to its end before this kill
  }
}

// A folder as a load that moved the damaged list aside leaves it when it died before the mended
// list was saved: no records.json, the damaged list aside. It is mended as the damaged list.
TEST_F(DamagedListKill, AListAsideWithNoListBesideItIsMendedAsTheDamagedList) {
  if (std::system("python3 -c 'import wave'") != 0) GTEST_SKIP() << "no python3 here";
  const std::string damaged = damagedFolder();
  // An older list kept aside names a recording too; the newest is the one mended.
  testing::writeBytes(listFile().string() + ".bad-20240502-000000-10", R"({"records":[{"dataFile":")" + kMendedListed);
  fs::rename(listFile(), listFile().string() + ".bad-20240502-000001");
  (void)damaged;
  expectEveryRecordOnce(true, 2);
}

}  // namespace
}  // namespace quorvane
