// A rename killed at any moment: a child renames a listed recording with the program's writer
// thread and is killed (SIGKILL) as each step of the rename shows on the disk. The next load lists
// the record once, under its old or its new name, its file plays (python's wave module reads
// every frame), and no WAV file or mark is left that the list does not name.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/exfat_mount.h"
#include "tests/app/engine/record/killed_at_change.h"
#include "tests/app/engine/record/record_folder_test.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr int64_t kRenameKillFrames = 24000;

class RecordRenameKill : public testing::RecordFolderTest {
 protected:
  void killAtEveryStep();

  // A listed recording "Run" in run.wav, whose chunk names it "Record 1".
  void listRecording() {
    fs::create_directories(recordDir());
    WavFile f;
    f.name = "Record 1";
    f.sensorName = "QA-100";
    f.channels = 2;
    f.sampleRate = 8000;
    f.bitsPerSample = 16;
    f.startTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(1714558000000)));
    f.stopTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(1714558003000)));
    ASSERT_TRUE(f.open((recordDir() / "run.wav").string()));
    std::vector<int32_t> samples(static_cast<size_t>(kRenameKillFrames * 2));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i % 20000) - 10000;
    ASSERT_TRUE(f.writeData(samples));
    ASSERT_TRUE(f.close());
    WavReader reader;
    ASSERT_TRUE(reader.open((recordDir() / "run.wav").string()));
    auto entry = importedRecord(reader, "run", "run.wav", LocalDateTime::fromTimePoint(system_clock::now()));
    ASSERT_TRUE(entry);
    entry->name = "Run";
    DbRecordFile db;
    db.makesureLoaded();
    ASSERT_TRUE(db.addRecord(entry));
  }

  // Renames "Run" to "Pump run" in a child, killed at the nth change the rename makes on the disk
  // (0: never). Answers how many changes were seen before the kill.
  int renameKilledAt(int nth) {
    return testing::runKilledAtChange(nth, {recordDir(), dataDir()}, IN_CREATE | IN_DELETE | IN_MOVED_TO,
                                      [] {
                                        DbRecordFile db;
                                        db.makesureLoaded();
                                        testing::ManualScheduler scheduler;
                                        FileWriter writer(scheduler);
                                        FileWriter::setCurrent(&writer);
                                        db.rename(db.records.at(0), "Pump run");
                                        testing::settleWriter(writer, scheduler);
                                        FileWriter::setCurrent(nullptr);
                                      })
        .seen;
  }
};

// The steps the rename shows: its mark, the new name, the list's temporary file, the list under its
// name, the old name going, the mark going (and the writer's own leftovers of none). Where the
// record folder has no hard links (exFAT): the note naming both names, the move, the list's
// temporary and rename, the note going.
void RecordRenameKill::killAtEveryStep() {
  for (int nth = 1; nth <= 10; ++nth) {
    SCOPED_TRACE("killed at change " + std::to_string(nth));
    fs::remove(Preference::getRecordListFile());
    for (const auto& item : fs::directory_iterator(recordDir())) fs::remove_all(item.path());
    Preference::resetInstance();
    listRecording();
    const int seen = renameKilledAt(nth);
    ASSERT_GE(seen, 1) << "the rename showed nothing";

    DataFolderLock lock;
    ASSERT_EQ(lock.lock(dataDir().string()), DataFolderLock::Outcome::locked) << lock.error();
    DbRecordFile db;
    db.makesureLoaded();
    ASSERT_EQ(db.records.size(), 1u) << "listed once";
    const auto& entry = db.records[0];
    EXPECT_TRUE((entry->name == "Run" && entry->dataFile == "run.wav") ||
                (entry->name == "Pump run" && entry->dataFile == "Pump run.wav"))
        << entry->name << " in " << entry->dataFile;
    const auto reading = testing::readWithPythonWave((recordDir() / entry->dataFile).string());
    ASSERT_TRUE(reading.has_value()) << "its file plays";
    EXPECT_EQ(reading->frames, kRenameKillFrames);
    // Nothing the list does not name: no other WAV, no mark.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(recordDir())) names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{entry->dataFile});
    lock.release();
    if (seen < nth) break;  // the rename ran to its end before this kill
  }
}

TEST_F(RecordRenameKill, AfterAKillAtAnyStepTheRecordIsListedOnceAndPlays) {
  if (std::system("python3 -c 'import wave'") != 0) GTEST_SKIP() << "no python3 here";
  fs::create_directories(recordDir());
  killAtEveryStep();
}

TEST_F(RecordRenameKill, WithoutHardLinksAKillAtAnyStepLeavesTheRecordListedOnceAndPlaying) {
  if (std::system("python3 -c 'import wave'") != 0) GTEST_SKIP() << "no python3 here";
  testing::ExfatMount stick(recordDir());
  if (!stick.mounted()) GTEST_SKIP() << "no exFAT file system can be mounted here";
  killAtEveryStep();
}

}  // namespace
}  // namespace quorvane
