// Half-written files a crash leaves: a real kill of a child in the middle of an export, a list
// save and an A-B extract, then the next start's load. The program's own temporary files are
// removed and counted; nothing else in the folders is touched, and an extract keeps what it
// copied, unlisted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/export/wav_exporter.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/temporary_files.h"
#include "app/engine/record/wav_extraction.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/atomic_file.h"
#include "app/model/data_folder_lock.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/small_disk.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::ManualScheduler;

constexpr int kLeftoverRate = 8000;
constexpr int64_t kLeftoverFrames = 400000;  // 50 s of one 16-bit channel: many blocks of every writer
const LocalDateTime kLeftoverStart{2024, 3, 5, 14, 7, 9, 0};

class CrashLeftovers : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    fs::create_directories(recordDir());
  }
  fs::path recordDir() const { return Preference::getRecordDirectory(); }

  // A record file of one channel in the record folder, sample i being i mod 20011 - 10000.
  std::string recordFile(const std::string& name) {
    WavFile wav;
    wav.channels = 1;
    wav.sampleRate = kLeftoverRate;
    wav.bitsPerSample = 16;
    const std::string path = (recordDir() / name).string();
    EXPECT_TRUE(wav.open(path).ok);
    std::vector<int32_t> samples(static_cast<size_t>(kLeftoverFrames));
    for (int64_t i = 0; i < kLeftoverFrames; ++i)
      samples[static_cast<size_t>(i)] = static_cast<int32_t>(i % 20011) - 10000;
    EXPECT_TRUE(wav.writeData(samples).ok);
    EXPECT_TRUE(wav.close().ok);
    return path;
  }
  static DbRecord recordOf(const std::string& name) {
    return DbRecord("rec", kLeftoverStart, kLeftoverStart, name, "sensor", "id", kLeftoverRate, 1, SampleFormat::PCM16,
                    {}, {}, {});
  }

  // Runs work in a child, which must end in a SIGKILL (raised while what it writes is open).
  template <typename Work>
  static void runAndKill(Work work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      work();
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child was not killed (exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
        << "; 2: its wait ran out)";
  }

  // The files of a folder whose name holds the text, with their sizes.
  static std::vector<std::pair<std::string, uintmax_t>> filesNamed(const fs::path& folder, const std::string& text) {
    std::vector<std::pair<std::string, uintmax_t>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find(text) != std::string::npos) found.emplace_back(name, fs::file_size(entry.path(), ec));
    }
    return found;
  }

  // The next start: the program takes its data folder, then its record list loads.
  DbRecordFile::LoadFindings restart() {
    EXPECT_EQ(folderLock_.lock(dataDir().string()), DataFolderLock::Outcome::locked) << folderLock_.error();
    DbRecordFile next;
    next.makesureLoaded();
    records = next.records;
    return next.loadFindings();
  }

  std::vector<DbRecordFile::Entry> records;

 private:
  DataFolderLock folderLock_;
};

TEST_F(CrashLeftovers, ACsvExportCutByAKillIsRemovedAtTheNextLoad) {
  const std::string source = recordFile("x.wav");
  {
    DbRecordFile listed;
    ASSERT_TRUE(listed.addRecord(std::make_shared<DbRecord>(recordOf("x.wav"))));
  }
  const std::string target = (recordDir() / "x.csv").string();
  const std::string recordBytes = fileBytes(source);
  runAndKill([&] {
    ManualScheduler scheduler;
    WavExporter exporter(scheduler);
    exporter.exportFile(source, target, recordOf("x.wav"), WavExportFormatFactory::create("csv"),
                        [](const WavExporter::Outcome&) {});
    if (!scheduler.pumpEachUntil([&] { return exporter.progress() >= 0.5; })) ::_exit(2);
    ::raise(SIGKILL);
  });
  // What the kill left: the export's temporary file, half the rows, and no export.
  const auto left = filesNamed(recordDir(), ".x.csv.part-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GT(left[0].second, 1000000u);
  EXPECT_FALSE(fs::exists(target));

  const auto findings = restart();
  EXPECT_EQ(findings.freed, (FreedLeftovers{1, left[0].second}));
  EXPECT_TRUE(filesNamed(recordDir(), ".part").empty());
  EXPECT_EQ(fileBytes(source), recordBytes) << "the record is untouched";
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->dataFile, "x.wav");
}

// An export of this program holds its temporary file: a load meanwhile leaves it, and the export
// ends whole.
TEST_F(CrashLeftovers, ALoadDuringAnExportLeavesItsFile) {
  const std::string source = recordFile("x.wav");
  const std::string target = (recordDir() / "x.csv").string();
  ManualScheduler scheduler;
  WavExporter exporter(scheduler);
  WavExporter::Outcome outcome;
  exporter.exportFile(source, target, recordOf("x.wav"), WavExportFormatFactory::create("csv"),
                      [&](const WavExporter::Outcome& o) { outcome = o; });
  ASSERT_TRUE(scheduler.pumpEachUntil([&] { return exporter.progress() >= 0.25; }));
  ASSERT_EQ(filesNamed(recordDir(), ".x.csv.part-").size(), 1u);
  EXPECT_EQ(restart().freed, FreedLeftovers{});
  EXPECT_EQ(filesNamed(recordDir(), ".x.csv.part-").size(), 1u);
  scheduler.runPending();
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_TRUE(filesNamed(recordDir(), ".part").empty());
  std::ifstream csv(target, std::ios::binary);
  int64_t lines = 0;
  for (std::string line; std::getline(csv, line);) ++lines;
  EXPECT_EQ(lines, kLeftoverFrames + 1) << "a header and every frame";
}

TEST_F(CrashLeftovers, AListSaveCutByAKillIsRemovedAndTheListKept) {
  // A list as the last save left it.
  DbRecordFile db;
  db.makesureLoaded();
  ASSERT_TRUE(db.addRecord(std::make_shared<DbRecord>(recordOf("kept.wav"))));
  const std::string saved = fileBytes(Preference::getRecordListFile());
  constexpr rlim_t kWritten = 4096;
  ASSERT_LT(saved.size(), kWritten);
  runAndKill([&] {
    // The save of a long list dies after its first 4096 bytes: the write past them raises
    // SIGXFSZ, whose handler is a kill.
    for (int i = 0; i < 100; ++i) db.records.push_back(std::make_shared<DbRecord>(recordOf("more.wav")));
    ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kWritten;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    db.update();
    ::raise(SIGKILL);
  });
  const auto left = filesNamed(dataDir(), ".records.json.tmp-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].second, kWritten);

  const auto findings = restart();
  EXPECT_EQ(findings.freed, (FreedLeftovers{1, kWritten}));
  EXPECT_TRUE(filesNamed(dataDir(), ".tmp-").empty());
  EXPECT_EQ(fileBytes(Preference::getRecordListFile()), saved);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->dataFile, "kept.wav");
}

// A store that links to a file elsewhere is written beside that file, under its name: a save cut
// by a kill leaves its temporary there, and the next load removes it there, with the same care
// as in the data folder.
TEST_F(CrashLeftovers, AListSaveThroughALinkCutByAKillIsRemovedBesideItsTarget) {
  const fs::path elsewhere = dataDir() / "elsewhere";
  fs::create_directories(elsewhere / "deeper");
  const fs::path target = elsewhere / "deeper" / "mylist.json";
  {
    DbRecordFile db;
    db.makesureLoaded();
    ASSERT_TRUE(db.addRecord(std::make_shared<DbRecord>(recordOf("kept.wav"))));
  }
  // records.json -> elsewhere/hop.json -> deeper/mylist.json (relative)
  fs::rename(Preference::getRecordListFile(), target);
  fs::create_symlink("deeper/mylist.json", elsewhere / "hop.json");
  fs::create_symlink(elsewhere / "hop.json", Preference::getRecordListFile());
  const std::string saved = fileBytes(target.string());
  constexpr rlim_t kWritten = 4096;
  runAndKill([&] {
    DbRecordFile db;
    db.makesureLoaded();
    for (int i = 0; i < 100; ++i) db.records.push_back(std::make_shared<DbRecord>(recordOf("more.wav")));
    ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kWritten;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    db.update();
    ::raise(SIGKILL);
  });
  const auto left = filesNamed(target.parent_path(), ".mylist.json.tmp-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].second, kWritten);
  // Beside it: the same form for another name, a folder and a file held by a writer stay.
  const fs::path other = target.parent_path() / ".notes.json.tmp-1-2";
  const fs::path folder = target.parent_path() / ".mylist.json.tmp-5-6";
  const fs::path held = target.parent_path() / ".mylist.json.tmp-7-8";
  std::ofstream(other) << "the user's own";
  fs::create_directory(folder);
  std::ofstream(held) << "being written";
  RecordFileLock writer;
  ASSERT_EQ(writer.lock(held.string()), RecordFileLock::Outcome::locked);

  const auto findings = restart();
  EXPECT_EQ(findings.freed, (FreedLeftovers{1, kWritten}));
  EXPECT_TRUE(filesNamed(target.parent_path(), left[0].first).empty());
  EXPECT_TRUE(fs::exists(other) && fs::is_directory(folder) && fs::exists(held));
  EXPECT_TRUE(fs::is_symlink(Preference::getRecordListFile()));
  EXPECT_EQ(fileBytes(target.string()), saved);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->dataFile, "kept.wav");
}

// A store's save holds its temporary while it writes: a load meanwhile (here, in the middle of
// the write) leaves it, and the save ends whole.
TEST_F(CrashLeftovers, ALoadDuringAStoreSaveLeavesItsTemporary) {
  const std::string path = Preference::getSensorSourcesFile();
  FreedLeftovers freed{-1, 0};
  const FileWriteResult written = writeFileAtomically(path, [&](FileSink& sink) {
    sink.write(std::string(300000, ' '));  // past the sink's gathering, so the bytes are in the file
    freed = restart().freed;
    sink.write("{}");
    return FileWriteResult{};
  });
  EXPECT_EQ(freed, FreedLeftovers{});
  ASSERT_TRUE(written) << written.error;
  EXPECT_EQ(fs::file_size(path), 300002u);
  EXPECT_TRUE(filesNamed(dataDir(), ".tmp-").empty());
}

// Stores saved again and again while loads remove leftovers on other threads, as the window saves
// its settings while the record list loads, and imports' temporaries made meanwhile: the cleanup
// never takes the temporary of a write under way, so every write replaces its file, every import's
// temporary is made, and nothing is freed.
TEST_F(CrashLeftovers, TheCleanupNeverTakesTheTemporaryOfAWriteUnderWay) {
  constexpr int kWrites = 3000;  // by each writer
  const std::vector<std::string> stores = {"preference.json", "analysis.json", "sensors.json", "schedules.json"};
  const std::string imported = (recordDir() / "field.wav").string();
  const std::string folder = dataDir().string();
  const int answer = testing::onSmallDisk(folder, "16m", [&](testing::ChildChecks& check) {
    fs::create_directories(recordDir());
    DataFolderLock held;
    if (!check(held.lock(folder) == DataFolderLock::Outcome::locked, "the data folder is held")) return;
    std::atomic<int> writersLeft{static_cast<int>(stores.size()) + 1};
    std::atomic<int64_t> freed{0};
    std::atomic<int> scans{0};
    std::vector<std::thread> cleanups;
    for (int c = 0; c < 2; ++c) {
      cleanups.emplace_back([&] {
        while (writersLeft > 0) {
          std::vector<std::string> names;
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(recordDir(), ec)) names.push_back(entry.path().filename());
          freed += removeLeftoverFiles(folder, recordDir().string(), names, nullptr).freed.files;
          ++scans;
        }
      });
    }
    int importsFailed = 0;
    std::string importFailure;
    std::thread imports([&] {
      for (int i = 0; i < kWrites; ++i) {
        std::string error;
        const auto temporary = createTemporaryBeside(imported, error);
        if (temporary) {
          ::unlink(temporary->path.c_str());
        } else if (importsFailed++ == 0) {
          importFailure = error;
        }
      }
      --writersLeft;
    });
    std::vector<int> failed(stores.size(), 0);
    std::vector<std::string> firstFailure(stores.size());
    std::vector<std::thread> writers;
    for (size_t w = 0; w < stores.size(); ++w) {
      writers.emplace_back([&, w] {
        const std::string store = (dataDir() / stores[w]).string();
        for (int i = 0; i < kWrites; ++i) {
          const FileWriteResult written = writeFileAtomically(store, "{\"n\":" + std::to_string(i) + "}");
          if (!written && failed[w]++ == 0) firstFailure[w] = written.error;
        }
        --writersLeft;
      });
    }
    for (auto& t : writers) t.join();
    imports.join();
    for (auto& t : cleanups) t.join();
    check(scans > 0, "the cleanup ran");
    check(importsFailed == 0, std::to_string(importsFailed) + " imports' temporaries failed: " + importFailure);
    for (size_t w = 0; w < stores.size(); ++w) {
      check(failed[w] == 0, stores[w] + ": " + std::to_string(failed[w]) + " of " + std::to_string(kWrites) +
                                " writes failed: " + firstFailure[w]);
      check(fileBytes((dataDir() / stores[w]).string()) == "{\"n\":" + std::to_string(kWrites - 1) + "}",
            stores[w] + " holds its last write");
    }
    check(freed == 0, std::to_string(freed.load()) + " temporaries were taken for leftovers");
    check(filesNamed(dataDir(), ".tmp-").empty(), "no temporary is left");
  });
  if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

// An extract cut short keeps the frames it copied, as a cancelled one does, under a name that
// neither the list nor the recovery of recordings takes for a record.
TEST_F(CrashLeftovers, AnExtractCutByAKillStaysUnlistedAndReadable) {
  const std::string source = recordFile("x.wav");
  const std::string target = (recordDir() / "1714558830125.wav").string();
  constexpr int64_t kFrom = 1000;
  runAndKill([&] {
    ManualScheduler scheduler;
    WavExtraction extraction(scheduler);
    extraction.start(source, target, kFrom, kLeftoverFrames, [](const WavExtraction::Outcome&) {});
    if (!scheduler.pumpEachUntil([&] { return extraction.progress() >= 0.5; })) ::_exit(2);
    ::raise(SIGKILL);
  });
  const std::string cut = fileBytes(target);
  WavReader reader;
  ASSERT_TRUE(reader.open(target)) << reader.error();
  const int64_t frames = reader.frames();
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, kLeftoverFrames - kFrom);
  EXPECT_EQ(frames % WavExtractCopy::kBlockFrames, 0) << "whole blocks";
  std::vector<int32_t> first(4);
  ASSERT_EQ(reader.readAsInts(first, frames - 4, 4), 4);
  for (int64_t k = 0; k < 4; ++k) {
    EXPECT_EQ(first[static_cast<size_t>(k)], static_cast<int32_t>((kFrom + frames - 4 + k) % 20011) - 10000);
  }
  reader.close();

  const auto findings = restart();
  EXPECT_EQ(findings.freed, FreedLeftovers{});
  EXPECT_TRUE(findings.recovered.empty());
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(fileBytes(target), cut);
}

// Exactly the program's own temporary names, in their own folders, as regular files nobody
// holds; and nothing at all while the program does not hold its data folder. An export's
// temporary is the program's only for a listed record's target, an import's always names a WAV
// file; the same shape for any other name is the user's.
TEST_F(CrashLeftovers, OnlyTheProgramsOwnLeftoversAreRemoved) {
  const fs::path data = dataDir();
  const fs::path rec = recordDir();
  {
    DbRecordFile listed;
    ASSERT_TRUE(listed.addRecord(std::make_shared<DbRecord>(recordOf("x.wav"))));
    ASSERT_TRUE(listed.addRecord(std::make_shared<DbRecord>(recordOf("/elsewhere/take.two.wav"))));
    ASSERT_TRUE(listed.addRecord(std::make_shared<DbRecord>(recordOf("noextension"))));
  }
  struct Case {
    fs::path path;
    size_t bytes;
    bool removed;
  };
  const std::vector<Case> cases = {
      {data / ".records.json.tmp-4242-0", 6000, true},
      {data / ".sensors.json.tmp-17-12", 300, true},
      {rec / ".x.csv.part-Ab3dE9", 1900, true},
      {rec / ".x.uff.part-000000", 70, true},
      {rec / ".long1h_plain.wav.part-zZ9yY8", 5460, true},
      {rec / ".FIELD.WAV.part-q1w2e3", 33, true},     // an import, whatever the case
      {rec / ".take.two.csv.part-a1b2c3", 44, true},  // beside a record listed by its path
      {rec / ".noextension.uff.part-a1b2c3", 55, true},
      {rec / ".mydata.csv.part-abc123", 10, false},   // no record "mydata"
      {rec / ".x.txt.part-abc123", 10, false},        // no export of that kind
      {rec / ".take.csv.part-abc123", 10, false},     // not the listed record's stem
      {rec / ".wav.part-abc123", 10, false},          // no name before the extension
      {rec / ".1714558830125-.wav.part", 236, true},  // a recorder's file nobody holds
      {rec / "x.csv", 10, false},
      {rec / ".x.csv.part", 10, false},
      {rec / ".x.csv.part-ABC12", 10, false},
      {rec / ".x.csv.part-ABC1234", 10, false},
      {rec / ".x.csv.part-AB_123", 10, false},
      {rec / "x.csv.part-ABC123", 10, false},
      {rec / ".part-ABC123", 10, false},
      {rec / ".records.json.tmp-1-0", 10, false},  // a store's form, not in the data folder
      {data / ".x.csv.part-ABC123", 10, false},    // an export's form, not in the record folder
      {data / "records.json.tmp-1-0", 10, false},
      {data / ".records.json.tmp-1", 10, false},
      {data / ".records.json.tmp-1-0x", 10, false},
      {data / ".records.json.tmp--0", 10, false},
      {data / ".notes.txt.tmp-1-0", 10, false},
      {data / ".notes.json.tmp-1-2", 10, false},  // a hidden file of someone else's, in the same form
      {data / ".schedules.json.tmp-3-4", 40, true},
      {rec / ".1714558830125-.wav.part.bak", 10, false},
      {rec / ".17145a8830125-.wav.part", 10, false},
      {rec / "1714558830125-.wav.part", 10, false},
      {rec / ".1714558830200-.wav.part", 10, false},  // held by a recorder (below)
      {rec / "sub" / ".x.csv.part-ABC123", 10, false},
  };
  fs::create_directories(rec / "sub");
  for (const Case& c : cases) std::ofstream(c.path, std::ios::binary) << std::string(c.bytes, 'x');
  RecordFileLock recorder;
  ASSERT_EQ(recorder.lock((rec / ".1714558830200-.wav.part").string()), RecordFileLock::Outcome::locked);
  // A link named like a leftover, to a file outside, and a folder and a pipe so named.
  const fs::path outside = data / "outside.csv";
  std::ofstream(outside) << "the user's own";
  fs::create_symlink(outside, rec / ".y.csv.part-LINK01");
  fs::create_directory(rec / ".d.csv.part-DIR001");
  ASSERT_EQ(::mkfifo((rec / ".f.csv.part-FIFO01").c_str(), 0644), 0);

  {
    DbRecordFile unclaimed;
    unclaimed.makesureLoaded();
    EXPECT_EQ(unclaimed.loadFindings().freed, FreedLeftovers{});
    for (const Case& c : cases) EXPECT_TRUE(fs::exists(c.path)) << c.path << " without the data folder";
  }

  uint64_t freedBytes = 0;
  int64_t freedFiles = 0;
  for (const Case& c : cases) {
    if (!c.removed) continue;
    freedBytes += c.bytes;
    ++freedFiles;
  }
  EXPECT_EQ(restart().freed, (FreedLeftovers{freedFiles, freedBytes}));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_symlink(rec / ".y.csv.part-LINK01"));
  EXPECT_EQ(fileBytes(outside.string()), "the user's own");
  EXPECT_TRUE(fs::is_directory(rec / ".d.csv.part-DIR001"));
  EXPECT_TRUE(fs::exists(rec / ".f.csv.part-FIFO01"));
  EXPECT_TRUE(recorder.stillNamedBy((rec / ".1714558830200-.wav.part").string()));
}

}  // namespace
}  // namespace quorvane
