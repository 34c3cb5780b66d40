// The import's copy of a chosen file into the record folder, without any screen: the copy, its
// name, its entry, and what a refusal, a real kill of a child mid-copy or before the list's save,
// a real full tmpfs and an abandoned import leave for the next load.
#include "app/engine/record/imported_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/exfat_mount.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;

constexpr uint32_t kImportRate = 8000;

// The files of a folder whose name holds the text, with their sizes.
std::vector<std::pair<std::string, uintmax_t>> filesNamed(const fs::path& folder, const std::string& text) {
  std::vector<std::pair<std::string, uintmax_t>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(text) != std::string::npos) found.emplace_back(name, fs::file_size(entry.path(), ec));
  }
  return found;
}

// The record list as the next start reads it from the disk.
std::vector<std::string> filesListedOnDisk() {
  DbRecordFile next;
  next.makesureLoaded();
  std::vector<std::string> files;
  for (const auto& record : next.records) files.push_back(record->dataFile);
  return files;
}

class ImportedCopyTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    outside_ = testing::makeTempDir("quorvane-chosen-");
  }
  void TearDown() override {
    FileWriter::setCurrent(nullptr);
    std::error_code ec;
    fs::remove_all(outside_, ec);
    DataDirTest::TearDown();
  }
  static fs::path records() { return Preference::getRecordDirectory(); }

  // A 16-bit mono WAV file outside the data folder whose samples are no two pieces alike.
  std::string chosen(const std::string& name, uint32_t dataBytes) {
    testing::Bytes bytes;
    bytes.wavHead(36 + dataBytes, 1, kImportRate, 16).text("data").u32(dataBytes);
    std::string samples(dataBytes, '\0');
    uint32_t x = 12345;
    for (char& c : samples) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    const std::string path = (outside_ / name).string();
    testing::writeBytes(path, bytes.str() + samples);
    return path;
  }

  // Runs one import to its end.
  ImportedCopy::Outcome import(DbRecordFile& db, const std::string& path, int64_t pieceBytes = 64 * 1024) {
    std::optional<ImportedCopy::Outcome> outcome;
    ImportedCopy copy(scheduler, db);
    copy.setPieceBytes(pieceBytes);
    copy.start(path, records().string(), [&](const ImportedCopy::Outcome& o) { outcome = o; });
    EXPECT_TRUE(scheduler.pumpUntil([&] { return outcome.has_value(); })) << "the import never ended";
    return outcome.value_or(ImportedCopy::Outcome::refusal({"no outcome", "no outcome"}));
  }

  // The next start: the program takes its data folder, then its record list loads.
  DbRecordFile::LoadFindings restart(std::vector<DbRecordFile::Entry>* listed = nullptr) {
    DataFolderLock folderLock;
    EXPECT_EQ(folderLock.lock(dataDir().string()), DataFolderLock::Outcome::locked) << folderLock.error();
    DbRecordFile next;
    next.makesureLoaded();
    if (listed) *listed = next.records;
    return next.loadFindings();
  }

  // Runs an import in a child until its copy is whole under its temporary name, then runs
  // beforeNaming and lets the import go on to its end; the child's exit code is that of after
  // (0: every check held), 128 + the signal when one ended it.
  int importInChild(const std::string& path, const std::function<void()>& beforeNaming,
                    const std::function<int(const ImportedCopy::Outcome&, DbRecordFile&)>& after) {
    const pid_t child = ::fork();
    if (child == 0) _exit(importUntilWhole(path, beforeNaming, after));
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int importUntilWhole(const std::string& path, const std::function<void()>& beforeNaming,
                       const std::function<int(const ImportedCopy::Outcome&, DbRecordFile&)>& after) {
    DbRecordFile db;
    std::optional<ImportedCopy::Outcome> outcome;
    ImportedCopy copy(scheduler, db);
    copy.setPieceBytes(16 * 1024);
    copy.start(path, records().string(), [&](const ImportedCopy::Outcome& o) { outcome = o; });
    const auto whole = fs::file_size(path);
    scheduler.pumpEachUntil([&] {
      for (const auto& [name, size] : filesNamed(records(), ".part-")) {
        if (size == whole) return true;
      }
      return outcome.has_value();
    });
    beforeNaming();
    scheduler.pumpUntil([&] { return outcome.has_value(); });
    if (!outcome) return 2;
    return after(*outcome, db);
  }

  testing::ManualScheduler scheduler;
  fs::path outside_;
};

TEST_F(ImportedCopyTest, TheCopyIsTheChosenFileUnderItsFirstFreeNameAndListed) {
  struct Case {
    const char* chosen;
    std::vector<std::string> there;  // files already in the record folder
    const char* copy;                // the copy's name
    const char* record;              // its entry's name
  };
  const Case cases[] = {
      {"rec.wav", {}, "rec.wav", "rec"},
      {"rec.wav", {"rec.wav", "rec-2.wav"}, "rec-3.wav", "rec"},
      {"take.001.WAV", {}, "take.001.WAV", "take.001"},
      {"noext", {"noext"}, "noext-2", "noext"},
      {"odd.bin", {}, "odd.bin", "odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    fs::remove_all(records());
    fs::remove(Preference::getRecordListFile());
    fs::create_directories(records());
    for (const std::string& name : c.there) testing::writeBytes((records() / name).string(), "someone else's " + name);
    const std::string path = chosen(c.chosen, 200000);
    DbRecordFile db;
    const auto outcome = import(db, path, 4096);
    EXPECT_TRUE(outcome.refused.empty()) << outcome.refused.en;
    EXPECT_TRUE(outcome.listNotSaved.empty()) << outcome.listNotSaved.en;
    EXPECT_EQ(fileBytes((records() / c.copy).string()), fileBytes(path));
    for (const std::string& name : c.there) {
      EXPECT_EQ(fileBytes((records() / name).string()), "someone else's " + name) << "never replaced";
    }
    EXPECT_TRUE(filesNamed(records(), ".part").empty()) << "the mark goes once the list holds the copy";
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(db.records[0]->name, c.record);
    EXPECT_EQ(db.records[0]->dataFile, c.copy);
    EXPECT_EQ(filesListedOnDisk(), std::vector<std::string>{c.copy});
  }
}

// A listed record whose file is gone keeps its name: the copy of a chosen file of that name takes
// the next one, and deleting the old entry leaves the copy's samples.
TEST_F(ImportedCopyTest, ANameAListedEntryGivesIsPassedOverWhenItsFileIsGone) {
  fs::create_directories(records());
  DbRecordFile db;
  db.makesureLoaded();
  testing::writeBytes((records() / "rec.wav").string(), "the listed record's");
  auto listed = std::make_shared<DbRecord>(LocalDateTime::fromTimePoint(std::chrono::system_clock::now()));
  listed->name = "rec";
  listed->dataFile = "rec.wav";
  ASSERT_TRUE(db.addRecord(listed));
  fs::remove(records() / "rec.wav");

  const std::string path = chosen("REC.wav", 20000);
  const auto outcome = import(db, path, 4096);
  EXPECT_TRUE(outcome.refused.empty()) << outcome.refused.en;
  ASSERT_EQ(db.records.size(), 2u);
  EXPECT_EQ(db.records[1]->dataFile, "REC-2.wav");
  EXPECT_EQ(fileBytes((records() / "REC-2.wav").string()), fileBytes(path));
  ASSERT_TRUE(db.deleteRecord(db.records[0], true));
  EXPECT_EQ(fileBytes((records() / "REC-2.wav").string()), fileBytes(path)) << "the copy keeps its samples";
  EXPECT_EQ(filesListedOnDisk(), std::vector<std::string>{"REC-2.wav"});
}

// On the program's writer thread, a copy longer than what is pushed to the disk at a time.
TEST_F(ImportedCopyTest, ALargeCopyOnTheWriterThreadIsWhole) {
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  const std::string path = chosen("long.wav", 9u << 20);
  DbRecordFile db;
  const auto outcome = import(db, path, ImportedCopy::kPieceBytes);
  testing::settleWriter(writer, scheduler);
  FileWriter::setCurrent(nullptr);
  EXPECT_TRUE(outcome.refused.empty()) << outcome.refused.en;
  EXPECT_EQ(fileBytes((records() / "long.wav").string()), fileBytes(path));
  EXPECT_TRUE(filesNamed(records(), ".part").empty());
  EXPECT_EQ(filesListedOnDisk(), std::vector<std::string>{"long.wav"});
}

TEST_F(ImportedCopyTest, ARefusedFileLeavesNoCopyAndNoEntry) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the chosen path
    const char* reason;                 // held by the reason given
  };
  const Case cases[] = {
      {"not a WAV file",
       [&] {
         const std::string path = (outside_ / "notes.wav").string();
         testing::writeBytes(path, std::string(4096, 'x'));
         return path;
       },
       ""},
      {"a header that contradicts itself",
       [&] {
         // Two channels of 16 bits declared with a block of 3 bytes.
         testing::Bytes bytes;
         bytes.text("RIFF").u32(36 + 12).text("WAVE").text("fmt ").u32(16).u16(1).u16(2).u32(kImportRate);
         bytes.u32(kImportRate * 4).u16(3).u16(16).text("data").u32(12).text("abcdefghijkl");
         const std::string path = (outside_ / "odd.wav").string();
         testing::writeBytes(path, bytes.str());
         return path;
       },
       ""},
      {"a file that is gone", [&] { return (outside_ / "gone.wav").string(); }, ""},
      {"a record folder that is a file",
       [&] {
         fs::create_directories(records().parent_path());
         testing::writeBytes(records().string(), "in the way");
         return chosen("rec.wav", 1000);
       },
       "the record folder refuses the copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(records(), ec);
    const std::string path = c.make();
    DbRecordFile db;
    const auto outcome = import(db, path);
    EXPECT_FALSE(outcome.refused.empty());
    EXPECT_FALSE(outcome.refused.zh.empty());
    EXPECT_NE(outcome.refused.en.find(c.reason), std::string::npos) << outcome.refused.en;
    EXPECT_TRUE(db.records.empty());
    EXPECT_TRUE(!fs::is_directory(records()) || fs::is_empty(records()));
    EXPECT_FALSE(fs::exists(Preference::getRecordListFile())) << "nothing was saved";
  }
}

// A kill mid-copy leaves the copy under its temporary name only; the next start frees it and the
// file imported again takes its own name.
TEST_F(ImportedCopyTest, AKillMidCopyLeavesATemporaryTheNextStartFrees) {
  const std::string path = chosen("field.wav", 2000000);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DbRecordFile db;
    ImportedCopy copy(scheduler, db);
    copy.setPieceBytes(64 * 1024);
    copy.start(path, records().string(), [](const ImportedCopy::Outcome&) { _exit(1); });
    scheduler.pumpEachUntil([&] {
      const auto left = filesNamed(records(), ".part-");
      return !left.empty() && left[0].second >= 700000;
    });
    ::raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";

  const auto left = filesNamed(records(), "");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].first.starts_with(".field.wav.part-")) << left[0].first;
  EXPECT_EQ(left[0].first.size(), std::string(".field.wav.part-XXXXXX").size());
  EXPECT_GE(left[0].second, 700000u);
  EXPECT_LT(left[0].second, fs::file_size(path));
  EXPECT_FALSE(fs::exists(Preference::getRecordListFile()));

  std::vector<DbRecordFile::Entry> listed;
  const auto findings = restart(&listed);
  EXPECT_EQ(findings.freed, (FreedLeftovers{1, left[0].second}));
  EXPECT_TRUE(findings.imported.empty());
  EXPECT_TRUE(listed.empty());
  EXPECT_TRUE(fs::is_empty(records()));

  DbRecordFile db;
  EXPECT_TRUE(import(db, path).refused.empty());
  EXPECT_EQ(fileBytes((records() / "field.wav").string()), fileBytes(path));
  EXPECT_EQ(filesListedOnDisk(), std::vector<std::string>{"field.wav"});
}

// A kill after the copy took its name and before the list holding it was saved: the mark lists
// the copy at the next start, once.
TEST_F(ImportedCopyTest, AKillBeforeTheListIsSavedLeavesAMarkTheNextStartListsBy) {
  const std::string path = chosen("field.wav", 300000);
  const int answer = importInChild(
      path,
      [] {
        // The list's save dies at its first byte: the write raises SIGXFSZ, whose handler is a kill.
        ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      },
      [](const ImportedCopy::Outcome&, DbRecordFile&) { return 1; });
  ASSERT_EQ(answer, 128 + SIGKILL) << "the child was not killed";
  EXPECT_EQ(fileBytes((records() / "field.wav").string()), fileBytes(path)) << "named and whole";
  ASSERT_EQ(filesNamed(records(), ".field.wav.part-").size(), 1u) << "its mark";

  std::vector<DbRecordFile::Entry> listed;
  const auto findings = restart(&listed);
  EXPECT_EQ(findings.imported, std::vector<std::string>{"field"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->dataFile, "field.wav");
  EXPECT_TRUE(filesNamed(records(), ".part").empty()) << "the mark goes once the list holds the copy";
  EXPECT_EQ(fileBytes((records() / "field.wav").string()), fileBytes(path));
  const auto again = restart(&listed);
  EXPECT_TRUE(again.imported.empty());
  EXPECT_EQ(listed.size(), 1u) << "listed once";
}

// A real full disk (a small tmpfs over the data folder): a copy that does not fit is refused and
// leaves nothing; one whose list cannot be saved stays, listed, with its mark, and the next start
// with room lists it once.
TEST_F(ImportedCopyTest, AFullDiskRefusesTheCopyOrKeepsItWithItsMark) {
  const std::string tooLarge = chosen("large.wav", 1500000);
  const std::string fits = chosen("field.wav", 300000);
  const fs::path data = dataDir();
  const int answer = testing::inMountNamespace([&]() -> int {
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    int failures = 0;
    auto check = [&](bool held, const std::string& what) {
      if (!held) {
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        ++failures;
      }
    };
    {
      DbRecordFile db;
      const auto outcome = import(db, tooLarge);
      check(outcome.refused.en == "the copy cannot be written: No space left on device", outcome.refused.en);
      check(outcome.refused.zh == "无法写入副本：设备上没有空间", outcome.refused.zh);
      check(db.records.empty(), "nothing listed");
      check(fs::is_empty(records()), "no temporary stays");
    }
    const int whole = importUntilWhole(
        fits,
        [&] {
          // The rest of the disk is taken before the copy is named and listed.
          std::ofstream filler(data / "filler", std::ios::binary);
          const std::string block(4096, 'f');
          while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
        },
        [&](const ImportedCopy::Outcome& outcome, DbRecordFile& db) {
          check(outcome.refused.empty(), "kept: " + outcome.refused.en);
          check(outcome.listNotSaved.en == "No space left on device", "told: " + outcome.listNotSaved.en);
          check(outcome.listNotSaved.zh == "设备上没有空间", "told: " + outcome.listNotSaved.zh);
          check(outcome.marked, "with its mark");
          check(db.records.size() == 1 && db.records[0]->dataFile == "field.wav", "listed for the run");
          check(fileBytes((records() / "field.wav").string()) == fileBytes(fits), "the copy is whole");
          check(filesNamed(records(), ".field.wav.part-").size() == 1, "its mark stays");
          return 0;
        });
    check(whole == 0, "the import ended");
    fs::remove(data / "filler");
    std::vector<DbRecordFile::Entry> listed;
    const auto findings = restart(&listed);
    check(findings.imported == std::vector<std::string>{"field"}, "listed at the next start");
    check(listed.size() == 1 && listed[0]->dataFile == "field.wav", "listed as its copy");
    check(filesNamed(records(), ".part").empty(), "the mark is gone");
    check(restart(&listed).imported.empty() && listed.size() == 1, "listed once");
    return failures;
  });
  if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

// Where the record folder has no hard links there is no mark: a copy whose list cannot be saved
// stays listed and its file stays, so the next save of the list holds an entry whose file is
// there.
TEST_F(ImportedCopyTest, WithoutHardLinksACopyWhoseListIsNotSavedStaysListedForTheNextSave) {
  testing::ExfatMount stick(records());
  if (!stick.mounted()) GTEST_SKIP() << "no exFAT file system can be mounted here";
  const std::string path = chosen("field.wav", 300000);
  DbRecordFile db;
  db.makesureLoaded();
  const auto whole = fs::file_size(path);
  std::optional<ImportedCopy::Outcome> outcome;
  {
    ImportedCopy copy(scheduler, db);
    copy.setPieceBytes(16 * 1024);
    copy.start(path, records().string(), [&](const ImportedCopy::Outcome& o) { outcome = o; });
    scheduler.pumpEachUntil([&] {
      const auto left = filesNamed(records(), ".part-");
      return !left.empty() && left[0].second == whole;
    });
    // The list's save meets a full disk.
    testing::FileSizeLimit limit(1);
    ASSERT_TRUE(limit.active());
    scheduler.pumpUntil([&] { return outcome.has_value(); });
  }
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->refused.empty()) << outcome->refused.en;
  EXPECT_EQ(outcome->listNotSaved.en, "File too large");
  EXPECT_FALSE(outcome->marked);
  EXPECT_TRUE(filesNamed(records(), ".part").empty()) << "renamed: no mark";
  ASSERT_EQ(db.records.size(), 1u);
  EXPECT_EQ(db.records[0]->dataFile, "field.wav");
  EXPECT_EQ(fileBytes((records() / "field.wav").string()), fileBytes(path));
  ASSERT_TRUE(db.update());
  EXPECT_EQ(filesListedOnDisk(), std::vector<std::string>{"field.wav"});
  EXPECT_EQ(fileBytes((records() / "field.wav").string()), fileBytes(path));
}

// An import that goes away mid-copy (its dialog closed with the program) hears nothing more,
// lists nothing and leaves no temporary.
TEST_F(ImportedCopyTest, AnImportAbandonedMidCopyLeavesNothing) {
  const std::string path = chosen("field.wav", 500000);
  DbRecordFile db;
  bool heard = false;
  {
    ImportedCopy copy(scheduler, db);
    copy.setPieceBytes(16 * 1024);
    copy.start(path, records().string(), [&](const ImportedCopy::Outcome&) { heard = true; });
    scheduler.pumpEachUntil([&] {
      const auto left = filesNamed(records(), ".part-");
      return !left.empty() && left[0].second >= 100000;
    });
  }
  scheduler.runPending();
  EXPECT_FALSE(heard);
  EXPECT_TRUE(db.records.empty());
  EXPECT_TRUE(fs::is_empty(records()));
  EXPECT_FALSE(fs::exists(Preference::getRecordListFile()));
}

// Abandoned while the writer names its copy: the copy has its name and its mark but its entry
// was never added, so the list is untouched and the next start lists the copy.
TEST_F(ImportedCopyTest, AnImportAbandonedWhileItsCopyIsNamedIsListedAtTheNextStart) {
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  const std::string path = chosen("field.wav", 100000);
  DbRecordFile db;
  bool heard = false;
  {
    ImportedCopy copy(scheduler, db);
    copy.start(path, records().string(), [&](const ImportedCopy::Outcome&) { heard = true; });
    // Each answer heard asks for the next work; the naming's answer is left unheard.
    while (!fs::exists(records() / "field.wav")) {
      ASSERT_GT(scheduler.runPending(), 0) << "the import stopped before its naming";
      writer.waitIdle();
    }
  }
  testing::settleWriter(writer, scheduler);
  FileWriter::setCurrent(nullptr);
  EXPECT_FALSE(heard);
  EXPECT_TRUE(db.records.empty());
  EXPECT_FALSE(fs::exists(Preference::getRecordListFile()));
  ASSERT_EQ(filesNamed(records(), ".field.wav.part-").size(), 1u) << "its mark";
  std::vector<DbRecordFile::Entry> listed;
  const auto findings = restart(&listed);
  EXPECT_EQ(findings.imported, std::vector<std::string>{"field"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(fileBytes((records() / "field.wav").string()), fileBytes(path));
  EXPECT_TRUE(filesNamed(records(), ".part").empty());
}

}  // namespace
}  // namespace quorvane
