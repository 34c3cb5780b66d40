// An A-B extract run as the record viewer runs it (the copy on the writer thread, then its entry
// added to the list), killed (SIGKILL) as each of its changes shows on the disk. A whole extract is
// never left unlisted: the next load lists it once, under the name the user gave it and with the
// times its entry takes from the source, and tells it; what a kill cut short stays unlisted, as a
// cancelled extract's frames do, and no note outlives the load.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_extraction.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/killed_at_change.h"
#include "tests/app/engine/record/record_folder_test.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kExtractSourceFrames = 3 * WavExtractCopy::kBlockFrames;
constexpr int64_t kExtractFrom = 10000;
constexpr int64_t kExtractTo = 2 * WavExtractCopy::kBlockFrames + 5000;
const std::string kExtractTarget = "1714558999000.wav";

LocalDateTime extractPlusMillis(const LocalDateTime& time, int64_t millis) {
  return LocalDateTime::fromTimePoint(time.toTimePoint() + std::chrono::milliseconds(millis));
}

class ExtractKill : public testing::RecordFolderTest {
 protected:
  // A listed recording "Pump" of three blocks at 8000 Hz.
  void listSource() {
    DbRecordFile db;
    db.makesureLoaded();
    fs::create_directories(recordDir());
    WavFile f;
    f.name = "Record 1";
    f.channels = 2;
    f.sampleRate = 8000;
    f.bitsPerSample = 16;
    ASSERT_TRUE(f.open((recordDir() / "pump.wav").string()));
    std::vector<int32_t> samples(static_cast<size_t>(2 * kExtractSourceFrames));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>((i * 7919) % 65536) - 32768;
    ASSERT_TRUE(f.writeData(samples));
    ASSERT_TRUE(f.close());
    const LocalDateTime start{2024, 5, 1, 10, 0, 0, 0};
    ASSERT_TRUE(db.addRecord(
        std::make_shared<DbRecord>("Pump", start, extractPlusMillis(start, 49152), "pump.wav", "QA-100", "id", 8000, 2,
                                   SampleFormat::PCM16, std::vector<CalibrationDigitalInput>{},
                                   std::vector<CalibrationTransducer>{}, std::vector<DbRecord::Segment>{})));
  }
  // The extract's entry as the viewer builds it from the source's entry.
  static DbRecordFile::Entry extractEntry(const DbRecord& source) {
    return std::make_shared<DbRecord>("Pump A-B", extractPlusMillis(source.start, kExtractFrom / 8),
                                      extractPlusMillis(source.start, kExtractTo / 8), kExtractTarget,
                                      source.sensorName, source.sensorId, source.freq, source.chs, source.format,
                                      source.velumets, source.transducers, std::vector<DbRecord::Segment>{});
  }

  // The extract and its entry in a child, killed at the nth change in the data or record folder
  // (0: never); the changes seen.
  int extractKilledAt(int nth) {
    const auto killed = testing::runKilledAtChange(
        nth, {recordDir(), dataDir()}, IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_CLOSE_WRITE, [this] {
          DbRecordFile db;
          db.makesureLoaded();
          testing::ManualScheduler scheduler;
          FileWriter writer(scheduler);
          FileWriter::setCurrent(&writer);
          auto entry = extractEntry(*db.records.at(0));
          const std::string target = (recordDir() / kExtractTarget).string();
          WavExtraction extraction(scheduler, &writer);
          bool ended = false;
          extraction.start((recordDir() / "pump.wav").string(), target, kExtractFrom, kExtractTo,
                           [&](const WavExtraction::Outcome& outcome) {
                             if (!outcome.ok) _exit(4);
                             db.addRecord(entry, [&](const FileWriteResult& saved) {
                               if (saved) WavExtraction::removeExtractNote(target);
                               ended = true;
                             });
                           },
                           entry->toMap());
          while (!ended) {
            writer.waitIdle();
            scheduler.runPending();
          }
          testing::settleWriter(writer, scheduler);
          FileWriter::setCurrent(nullptr);
        });
    EXPECT_FALSE(WIFEXITED(killed.status) && WEXITSTATUS(killed.status) != 0) << "exit " << WEXITSTATUS(killed.status);
    return killed.seen;
  }
};

TEST_F(ExtractKill, AWholeExtractIsListedAsTheUserNamedItAfterAKillAtAnyStep) {
  for (int nth = 1; nth <= 16; ++nth) {
    SCOPED_TRACE("killed at change " + std::to_string(nth));
    fs::remove_all(dataDir());
    fs::create_directories(dataDir());
    Preference::resetInstance();
    listSource();
    const int seen = extractKilledAt(nth);
    ASSERT_GE(seen, 1);

    DataFolderLock lock;
    ASSERT_EQ(lock.lock(dataDir().string()), DataFolderLock::Outcome::locked) << lock.error();
    const fs::path target = recordDir() / kExtractTarget;
    WavReader reader;
    const bool whole = reader.open(target.string()) && reader.frames() == kExtractTo - kExtractFrom;
    reader.close();
    // Listed before the kill, or not: the next load is what the user sees.
    DbRecordFile db;
    db.makesureLoaded();
    std::vector<DbRecordFile::Entry> extracts;
    for (const auto& r : db.records) {
      if (r->dataFile == kExtractTarget) extracts.push_back(r);
    }
    if (whole) {
      ASSERT_EQ(extracts.size(), 1u) << "a whole extract is listed once";
      const auto expected = extractEntry(*db.records.at(0));
      EXPECT_EQ(extracts[0]->name, "Pump A-B");
      EXPECT_EQ(extracts[0]->start, expected->start);
      EXPECT_EQ(extracts[0]->stop, expected->stop);
      const auto reading = testing::readWithPythonWave(target.string());
      ASSERT_TRUE(reading.has_value()) << "it plays";
      EXPECT_EQ(reading->frames, kExtractTo - kExtractFrom);
    } else {
      EXPECT_TRUE(extracts.empty()) << "what a kill cut short is not listed";
    }
    const auto& extracted = db.loadFindings().extracted;
    EXPECT_TRUE(extracted.empty() || extracted == std::vector<std::string>{"Pump A-B"});
    for (const auto& item : fs::directory_iterator(recordDir())) {
      EXPECT_FALSE(item.path().filename().string().ends_with(".extract")) << "no note outlives the load";
    }
    lock.release();
    if (seen < nth) break;  // the extract ran to its end before this kill
  }
}

}  // namespace
}  // namespace quorvane
