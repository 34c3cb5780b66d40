// The record list read on a thread of its own from the program's start: the list's first use
// takes what that load built (waiting for it when it is not done), the load reads what the saves
// queued before it wrote, what it recovers is listed, saved and told once, and a kill while it
// reads or mends leaves a list that a later load reads whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_file.h"
#include "app/model/file_writer.h"
#include "app/model/json_file.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// 2024-05-01 10:20:30.125 UTC in milliseconds since the epoch.
constexpr int64_t kStart = 1714558830125;

DbRecordFile::Entry loadedEntry(int i) {
  const LocalDateTime start{2024, 5, 1, 10, i % 60, 30, 0};
  auto entry = std::make_shared<DbRecord>(
      "Record " + std::to_string(i + 1), start, start, std::to_string(1700000000000 + int64_t{i} * 90000) + "-x.wav",
      "QA-100", "Brelix-QA-100", 48000, 2, SampleFormat::PCM24, std::vector<CalibrationDigitalInput>(2),
      std::vector<CalibrationTransducer>(2), std::vector<DbRecord::Segment>{});
  entry->createAt = start;
  return entry;
}

// The count of entries and the next id of a stored list, read by python's own JSON reader;
// nothing when it is not a whole JSON document.
std::optional<std::pair<int, int64_t>> storedList(const fs::path& file) {
  const std::string command =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "print(len(d['records']), d['nextId'])\" '" +
      file.string() + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  int count = -1;
  long long next = -1;
  const bool read = std::fscanf(pipe, "%d %lld", &count, &next) == 2;
  if (::pclose(pipe) != 0 || !read) return std::nullopt;
  return std::pair{count, static_cast<int64_t>(next)};
}

class ListLoadOnItsThread : public testing::DataDirTest {
 protected:
  void SetUp() override {
    testing::DataDirTest::SetUp();
    if (std::system("python3 -c pass") != 0) GTEST_SKIP() << "no python3 here";
  }
  void TearDown() override {
    FileWriter::setCurrent(nullptr);
    testing::DataDirTest::TearDown();
  }
  fs::path recordDir() const { return Preference::getRecordDirectory(); }
  fs::path listFile() const { return Preference::getRecordListFile(); }

  // A list of count entries whose next id follows them.
  void writeList(int count) {
    DbRecordFile list;
    for (int i = 0; i < count; ++i) list.records.push_back(loadedEntry(i));
    list.nextId = count + 1;
    ASSERT_TRUE(list.saveToFile(listFile().string()));
  }
  // A recording as the recorder leaves it when the program dies while it records.
  std::string leaveUnfinished(int64_t frames) {
    fs::create_directories(recordDir());
    const std::string path = (recordDir() / (std::to_string(kStart) + "-.wav")).string();
    WavFile f;
    f.name = "Record 9";
    f.sensorName = "QA-100";
    f.channels = 2;
    f.sampleRate = 48000;
    f.bitsPerSample = 24;
    EXPECT_TRUE(f.open(path));
    std::vector<int32_t> block(static_cast<size_t>(frames * 2));
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int32_t>(i % 1000) - 500;
    EXPECT_TRUE(f.writeData(block));
    return path;
  }
  // The recorder's files in the record folder, unfinished or finished.
  std::vector<std::string> recorderFiles() const {
    std::vector<std::string> names;
    for (const auto& file : fs::directory_iterator(recordDir())) {
      const std::string name = file.path().filename().string();
      if (name.starts_with(std::to_string(kStart) + "-")) names.push_back(name);
    }
    return names;
  }
};

TEST_F(ListLoadOnItsThread, TheFirstUseTakesTheLoadsListAndItsRecoveryIsToldOnce) {
  writeList(300);
  leaveUnfinished(4800);

  DbRecordFile db;
  db.startLoading();
  // The load builds a list of its own: this one is untouched until it is taken.
  EXPECT_TRUE(db.records.empty());
  EXPECT_FALSE(db.loaded());
  db.makesureLoaded();
  EXPECT_FALSE(db.loading());
  EXPECT_TRUE(db.loaded());
  ASSERT_EQ(db.records.size(), 301u);
  EXPECT_EQ(db.records.front()->name, "Record 1");
  EXPECT_EQ(db.records.back()->name, "Record 301");
  EXPECT_EQ(db.nextId, 302);
  EXPECT_EQ(db.loadFindings().recovered, std::vector<std::string>{"Record 301"});
  // Renamed as the recorder would have, and saved by the load itself.
  const std::vector<std::string> files = recorderFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(db.records.back()->dataFile, files[0]);
  EXPECT_NE(files[0], std::to_string(kStart) + "-.wav");
  EXPECT_EQ(storedList(listFile()), (std::pair<int, int64_t>{301, 302}));

  // A later use keeps what was taken; a list changed now is the one saved.
  db.makesureLoaded();
  EXPECT_EQ(db.records.size(), 301u);
  db.records.pop_back();
  ASSERT_TRUE(db.update());
  EXPECT_EQ(storedList(listFile()), (std::pair<int, int64_t>{300, 302}));

  // The next start recovers nothing again: the file is listed, or was deleted with its entry.
  db.records.push_back(loadedEntry(300));
  db.records.back()->dataFile = files[0];
  ASSERT_TRUE(db.update());
  DbRecordFile next;
  next.startLoading();
  next.makesureLoaded();
  EXPECT_EQ(next.records.size(), 301u);
  EXPECT_TRUE(next.loadFindings().recovered.empty());
  EXPECT_TRUE(next.loadFindings().unreadable.empty());
}

TEST_F(ListLoadOnItsThread, AUseBeforeTheLoadIsDoneWaitsAndSeesTheSavesQueuedBeforeIt) {
  testing::ManualScheduler scheduler;
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  DbRecordFile earlier;
  earlier.makesureLoaded();  // nothing stored yet
  for (int i = 0; i < 3; ++i) earlier.records.push_back(loadedEntry(i));
  earlier.nextId = 4;
  // The writer is held, so the save below is still queued when the load starts.
  testing::WriterGate gate;
  gate.hold(writer);
  ASSERT_TRUE(earlier.update());

  DbRecordFile db;
  db.startLoading();
  // It cannot have read yet: the saves queued before it are not written.
  EXPECT_TRUE(db.loading());
  std::thread release([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open();
  });
  db.makesureLoaded();
  release.join();
  EXPECT_FALSE(db.loading());
  ASSERT_EQ(db.records.size(), 3u);
  EXPECT_EQ(db.records[2]->name, "Record 3");
  EXPECT_EQ(db.nextId, 4);
  testing::settleWriter(writer, scheduler);
}

TEST_F(ListLoadOnItsThread, AListThatIsNoFileIsToldOnTheThreadThatTakesTheLoad) {
  // A folder where records.json belongs: the window hears of it, from the UI thread only.
  fs::create_directories(listFile());
  std::vector<std::thread::id> heardOn;
  std::vector<std::string> heardPaths;
  setKeptAsideListener([&](const std::string& path, const std::string& keptAs, const UserText&) {
    heardOn.push_back(std::this_thread::get_id());
    heardPaths.push_back(path + "|" + keptAs);
  });
  DbRecordFile db;
  db.startLoading();
  while (db.loading()) std::this_thread::yield();
  EXPECT_TRUE(heardOn.empty()) << "told before it was taken";
  db.makesureLoaded();
  setKeptAsideListener(nullptr);
  EXPECT_EQ(heardPaths, std::vector<std::string>{listFile().string() + "|"});
  ASSERT_EQ(heardOn.size(), 1u);
  EXPECT_EQ(heardOn[0], std::this_thread::get_id());
  EXPECT_TRUE(db.records.empty());
  EXPECT_TRUE(fs::is_directory(listFile())) << "left as it is";
}

TEST_F(ListLoadOnItsThread, AKillWhileTheLoadReadsOrMendsLeavesAWholeList) {
  constexpr int kEntries = 4000;
  // From at once to after the load: the kill lands in the read, the parse, the recovery or the
  // save, wherever this machine has got to.
  for (const int delayMs : {0, 5, 20, 80, 300}) {
    SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
    fs::remove_all(recordDir());
    fs::remove(listFile());
    writeList(kEntries);
    leaveUnfinished(9600);

    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      DbRecordFile db;
      db.startLoading();
      (void)!::write(started[1], "s", 1);
      db.makesureLoaded();
      ::_exit(db.records.size() == kEntries + 1 ? 0 : 3);
    }
    ::close(started[1]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    // The list on the disk is the one before the load or the one it saved, never a part.
    const auto stored = storedList(listFile());
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->first == kEntries || stored->first == kEntries + 1) << stored->first;

    // The next load lists the recording exactly once, whatever state it was left in.
    DbRecordFile next;
    next.startLoading();
    next.makesureLoaded();
    ASSERT_EQ(next.records.size(), static_cast<size_t>(kEntries + 1));
    EXPECT_TRUE(next.loadFindings().unreadable.empty());
    const std::vector<std::string> files = recorderFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(next.records.back()->dataFile, files[0]);
    EXPECT_EQ(storedList(listFile()), (std::pair<int, int64_t>{kEntries + 1, kEntries + 2}));
  }
}

}  // namespace
}  // namespace quorvane
