// Every name the record folder takes (an added entry's file, a rename, an import's copy, an
// export, a recovered recording) reaches the disk before anything counts on it: with the folder's
// syncs made to fail as a failing disk fails them, the work that needed the name fails with the
// system's reason and nothing names what may be lost; where the folder cannot be synced at all
// (EINVAL), the work goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/export/wav_exporter.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/imported_copy.h"
#include "app/engine/record/wav_file.h"
#include "app/model/atomic_file.h"
#include "app/model/json.h"
#include "app/model/preference.h"
#include "app/model/system_error_text.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/failing_folder_sync.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The start a recorder's name 1714558830125-... gives, in local time as the file holds it.
const LocalDateTime kSyncedStart =
    LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point(std::chrono::milliseconds(1714558830125)));

// What one work answered, and what the folder and the list hold after it.
struct Done {
  bool ok = false;
  UserText told;      // its failure's cause, for the user
  std::string after;  // what the disk holds, as the case describes it
};

class FolderSyncs : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
  }
  static fs::path recordDir() { return Preference::getRecordDirectory(); }

  // A finished one-channel record file of 4000 frames (half a second) in the record folder.
  static std::string recordFile(const std::string& name, const std::string& recordName = "Record 1") {
    const std::string path = (recordDir() / name).string();
    fs::create_directories(fs::path(path).parent_path());
    WavFile wav;
    wav.name = recordName;
    wav.channels = 1;
    wav.sampleRate = 8000;
    wav.bitsPerSample = 16;
    wav.startTime = kSyncedStart;
    wav.stopTime = kSyncedStart;
    EXPECT_TRUE(wav.open(path).ok);
    EXPECT_TRUE(wav.writeData(std::vector<int32_t>(4000, 1234)).ok);
    EXPECT_TRUE(wav.close().ok);
    return path;
  }
  static DbRecordFile::Entry entryOf(const std::string& dataFile) {
    return std::make_shared<DbRecord>("pump", kSyncedStart, kSyncedStart, dataFile, "sensor", "id", 8000, 1,
                                      SampleFormat::PCM16, std::vector<CalibrationDigitalInput>{},
                                      std::vector<CalibrationTransducer>{}, std::vector<DbRecord::Segment>{});
  }
  // The data files records.json names (read as it is, without the mending of a load).
  static std::string listedOnDisk() {
    DbRecordFile stored;
    const auto text = readWholeFile(Preference::getRecordListFile());
    if (!text || !stored.readDocument(parseJson(*text))) return "";
    std::string files;
    for (const auto& e : stored.records) files += (files.empty() ? "" : ",") + e->dataFile;
    return files;
  }
  // The names in the record folder.
  static std::string folderNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(recordDir(), ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
  }
  // Empties the data folder for the next case.
  void clear() {
    for (const auto& e : fs::directory_iterator(dataDir())) fs::remove_all(e.path());
    Preference::resetInstance();
  }

  testing::ManualScheduler scheduler;
};

TEST_F(FolderSyncs, AWorkWhoseNamesMayNotLastFailsAndLeavesNothingNamingThem) {
  const std::string chosenFolder = testing::makeTempDir("quorvane-chosen-").string();
  struct Case {
    const char* what;
    std::function<void()> prepare;  // before the syncs fail
    std::function<Done()> run;
    std::string afterFailed;  // what the disk holds when the sync failed
    std::string afterOk;      // and when the folder cannot be synced at all
  };
  // A recording's entry added after its finished name was given (an extract's the same).
  auto add = [&] {
    DbRecordFile db;
    db.makesureLoaded();
    recordFile("1714558830125-1714558830625.wav");
    Done done;
    db.addRecord(entryOf("1714558830125-1714558830625.wav"), [&](const FileWriteResult& r) {
      done.ok = r.ok;
      done.told = r.told();
    });
    done.after = "listed " + listedOnDisk();
    return done;
  };
  auto rename = [&] {
    DbRecordFile db;
    db.makesureLoaded();
    Done done;
    db.rename(db.records.at(0), "Pump 3", [&](const FileWriteResult& r) {
      done.ok = r.ok;
      done.told = r.told();
    });
    done.after = "listed " + listedOnDisk() + "; shown " + db.records.at(0)->dataFile + "; " + folderNames();
    return done;
  };
  auto import = [&] {
    DbRecordFile db;
    db.makesureLoaded();
    std::optional<ImportedCopy::Outcome> outcome;
    ImportedCopy copy(scheduler, db);
    copy.start(chosenFolder + "/field.wav", recordDir().string(), [&](const ImportedCopy::Outcome& o) { outcome = o; });
    EXPECT_TRUE(scheduler.pumpUntil([&] { return outcome.has_value(); }));
    Done done;
    if (outcome) {
      done.ok = outcome->refused.empty() && outcome->listNotSaved.empty();
      done.told = !outcome->refused.empty() ? outcome->refused : outcome->listNotSaved;
    }
    done.after = "listed " + listedOnDisk() + "; " + folderNames();
    return done;
  };
  auto exportCsv = [&] {
    WavExporter exporter(scheduler, nullptr);
    std::optional<WavExporter::Outcome> outcome;
    DbRecord record = *entryOf("x.wav");
    exporter.exportFile((recordDir() / "x.wav").string(), (recordDir() / "x.csv").string(), record,
                        WavExportFormatFactory::create("csv"), [&](const WavExporter::Outcome& o) { outcome = o; });
    scheduler.runPending();
    Done done;
    if (outcome) {
      done.ok = outcome->ok();
      done.told = outcome->reason;
    }
    done.after = folderNames();
    return done;
  };
  // The load lists a recording a crash left unfinished, under its finished name.
  auto recover = [&] {
    DbRecordFile db;
    db.makesureLoaded();
    Done done;
    done.ok = db.loadFindings().unreadable.empty();
    if (!done.ok) done.told = db.loadFindings().unreadable[0].second;
    done.after = "listed " + listedOnDisk() + "; " + folderNames();
    return done;
  };
  const Case cases[] = {
      {"add", [] { fs::create_directories(recordDir()); }, add, "listed ", "listed 1714558830125-1714558830625.wav"},
      {"rename",
       [&] {
         recordFile("pump.wav");
         DbRecordFile db;
         ASSERT_TRUE(db.addRecord(entryOf("pump.wav")));
       },
       rename, "listed pump.wav; shown pump.wav; pump.wav", "listed Pump 3.wav; shown Pump 3.wav; Pump 3.wav"},
      {"import",
       [&] {
         fs::create_directories(recordDir());
         const std::string made = recordFile("field.wav");
         fs::rename(made, chosenFolder + "/field.wav");
       },
       import, "listed ; ", "listed field.wav; field.wav"},
      {"export", [&] { recordFile("x.wav"); }, exportCsv, "x.csv,x.wav", "x.csv,x.wav"},
      {"recovery",
       [&] {
         // The recorder's unfinished name: the load finishes it, renames it and lists it.
         const std::string made = recordFile("unfinished.wav");
         fs::rename(made, recordDir() / "1714558830125-.wav");
       },
       recover, "listed ; 1714558830125-1714558830625.wav",
       "listed 1714558830125-1714558830625.wav; "
       "1714558830125-1714558830625.wav"},
  };
  for (const Case& c : cases) {
    for (const int error : {EIO, EINVAL}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::strerror(error));
      clear();
      c.prepare();
      Done done;
      {
        testing::FailingFolderSyncs failing(error, recordDir().string());
        done = c.run();
        EXPECT_GT(failing.refused(), 0) << "the record folder was synced";
      }
      const bool fails = error == EIO;
      EXPECT_EQ(done.ok, !fails);
      if (fails) {
        EXPECT_NE(done.told.en.find(systemErrorText(EIO).en), std::string::npos) << done.told.en;
        EXPECT_NE(done.told.zh.find(systemErrorText(EIO).zh), std::string::npos) << done.told.zh;
      }
      EXPECT_EQ(done.after, fails ? c.afterFailed : c.afterOk);
    }
  }
  std::error_code ec;
  fs::remove_all(chosenFolder, ec);
}

// A recovery whose rename could not be made lasting leaves the file under its finished name,
// unlisted: the next load, with a folder that keeps its names, lists it.
TEST_F(FolderSyncs, ARecoveryThatFailedIsListedByTheNextLoad) {
  const std::string made = recordFile("unfinished.wav");
  fs::rename(made, recordDir() / "1714558830125-.wav");
  {
    testing::FailingFolderSyncs failing(EIO, recordDir().string());
    DbRecordFile first;
    first.makesureLoaded();
    EXPECT_TRUE(first.records.empty());
    ASSERT_EQ(first.loadFindings().unreadable.size(), 1u);
    EXPECT_EQ(first.loadFindings().unreadable[0].second.en,
              "its name cannot be stored on the disk: Input/output error");
    EXPECT_EQ(first.loadFindings().unreadable[0].second.zh, "其名称无法写入磁盘：输入/输出错误");
  }
  DbRecordFile next;
  next.makesureLoaded();
  ASSERT_EQ(next.records.size(), 1u);
  EXPECT_EQ(next.records[0]->dataFile, "1714558830125-1714558830625.wav");
  EXPECT_EQ(next.loadFindings().recovered, std::vector<std::string>{"Record 1"});
}

}  // namespace
}  // namespace quorvane
