// records.json saved on the writer thread: the streamed file is byte for byte the whole
// document's dump (and JSON to an independent reader), a save writes the list as it was when it
// was asked for, a change while a save reads the list makes that save give up, what depends on a
// save waits for its result, and a full disk is told and undone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_list_writer.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/small_disk.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileContent;

DbRecordFile::Entry entryOf(int i, const std::string& dataFile) {
  std::vector<CalibrationDigitalInput> inputs(2);
  std::vector<CalibrationTransducer> transducers(2);
  for (int c = 0; c < 2; ++c) {
    inputs[c].count = 40000 + c;
    inputs[c].value = 9.80665 * (i + 1);
    inputs[c].unit = "m/s^2";
    transducers[c].sens = 1e-7 * (i + c + 1);
    transducers[c].left = "mV";
    transducers[c].right = "m/s²";
  }
  std::vector<DbRecord::Segment> marks;
  for (int m = 0; m < i % 4; ++m) {
    marks.push_back(std::make_shared<DbRecordSegment>("Seg \"" + std::to_string(m + 1) + "\"", 0.5 * m, 24000 * m));
  }
  auto entry = std::make_shared<DbRecord>(
      "记录 " + std::to_string(i) + (i % 7 == 0 ? "\t\\/" : ""), LocalDateTime{2024, 5, 1, 10, i % 60, 30, 123000},
      LocalDateTime{2024, 5, 1, 11, i % 60, 0, i % 2 ? 456789 : 0}, dataFile, "QA-100", "Brelix-QA-100", 48000, 2,
      SampleFormat::PCM24, inputs, transducers, marks);
  entry->createAt = LocalDateTime{2024, 5, 2, 0, 0, 0};
  entry->nextSegId = i % 4 + 1;
  return entry;
}

using Gate = testing::WriterGate;

class RecordListSave : public testing::DataDirTest {
 protected:
  void TearDown() override {
    FileWriter::setCurrent(nullptr);
    testing::DataDirTest::TearDown();
  }
  std::string listFile() const { return Preference::getRecordListFile(); }
  fs::path recordDir() const { return Preference::getRecordDirectory(); }
  // Runs the writer and the results it posts until nothing is left.
  void settle(FileWriter& writer) { testing::settleWriter(writer, scheduler); }
  void touch(const std::string& name) {
    fs::create_directories(recordDir());
    std::ofstream(recordDir() / name) << "RIFF";
  }

  testing::ManualScheduler scheduler;
};

TEST_F(RecordListSave, TheStreamedListIsTheWholeDocumentsDumpByteForByte) {
  // Enough entries to span several holds of the lock and several writes, marks, texts that need
  // escapes, and a stored entry the reader keeps unread.
  std::ofstream(listFile()) << R"({"nextId":3,"records":[{"name":"kept as stored","freq":"not a number"}]})";
  DbRecordFile db;
  db.makesureLoaded();
  ASSERT_EQ(db.records.size(), 0u);
  for (int i = 0; i < 1500; ++i) db.records.push_back(entryOf(i, std::to_string(i) + "-x.wav"));
  db.nextId = 1501;
  const std::string expected = dumpJson(db.document(), -1) + "\n";
  ASSERT_GT(expected.size(), size_t{600} << 10);

  ASSERT_TRUE(db.saveToFile(listFile()));
  EXPECT_EQ(fileContent(listFile()), expected) << "written at once";

  fs::remove(listFile());
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  std::vector<bool> heard;
  db.update([&](const FileWriteResult& result) { heard.push_back(result.ok); });
  settle(writer);
  EXPECT_EQ(heard, std::vector<bool>{true});
  EXPECT_EQ(fileContent(listFile()), expected) << "written on the writer thread";

  // An independent reader takes it as JSON with every entry.
  if (std::system("python3 -c pass") != 0) GTEST_SKIP() << "no python3 here";
  const std::string check =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "sys.exit(0 if d['nextId']==1501 and len(d['records'])==1501 and "
      "d['records'][7]['name']=='记录 7\\t\\\\/' and d['records'][1500]['freq']=='not a number' "
      "else 1)\" '" +
      listFile() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(RecordListSave, ASaveWritesTheListAsItWasWhenItWasAskedFor) {
  DbRecordFile db;
  db.makesureLoaded();
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  Gate gate;
  gate.hold(writer);
  db.addRecord(entryOf(1, "1-x.wav"));
  // Added after the save was asked for, and not saved itself.
  db.records.push_back(entryOf(2, "2-x.wav"));
  db.nextId = 9;
  gate.open();
  settle(writer);
  DbRecordFile reread;
  reread.makesureLoaded();
  ASSERT_EQ(reread.records.size(), 1u);
  EXPECT_EQ(reread.records[0]->dataFile, "1-x.wav");
  EXPECT_EQ(reread.nextId, 1);
}

TEST_F(RecordListSave, AChangeWhileASaveReadsTheListMakesThatSaveGiveUp) {
  class Text : public FileSink {
   public:
    bool write(std::string_view bytes) override {
      text.append(bytes);
      return true;
    }
    std::string text;
  };
  auto guard = std::make_shared<RecordEntryGuard>();
  auto entry = entryOf(1, "1-x.wav");
  const RecordListSnapshot list(2, {entry}, std::make_shared<const std::vector<Json>>(), guard);
  guard->change([&] { entry->name = "changed"; });
  Text sink;
  EXPECT_TRUE(FileWriter::isSuperseded(list.write(sink)));
  EXPECT_EQ(sink.text.find("changed"), std::string::npos) << "nothing of the changed entry is written";

  // The change's own save is written, and the asker of the one that gave up hears it.
  DbRecordFile db;
  db.makesureLoaded();
  db.records.push_back(entryOf(1, "1-x.wav"));
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  std::vector<std::string> heard;
  Gate gate;
  gate.hold(writer);
  db.update([&](const FileWriteResult& r) { heard.push_back(r ? "first ok" : r.error); });
  db.change(db.records[0], [](DbRecord& r) {
    r.name = "renamed";
    return true;
  });
  gate.open();
  settle(writer);
  EXPECT_EQ(heard, std::vector<std::string>{"first ok"});
  DbRecordFile reread;
  reread.makesureLoaded();
  ASSERT_EQ(reread.records.size(), 1u);
  EXPECT_EQ(reread.records[0]->name, "renamed");
}

TEST_F(RecordListSave, WhatDependsOnASaveWaitsForItsResult) {
  touch("gone.wav");
  DbRecordFile db;
  db.makesureLoaded();
  ASSERT_TRUE(db.addRecord(entryOf(1, "gone.wav")));
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  Gate gate;
  gate.hold(writer);
  std::vector<std::string> heard;
  db.deleteRecord(db.records[0], true, [&](const FileWriteResult& r) { heard.push_back(r ? "ok" : r.error); });
  EXPECT_TRUE(db.records.empty()) << "the list shows the delete at once";
  gate.open();
  writer.waitIdle();
  // The list without the entry is on the disk, its result not yet heard: the file is still there.
  EXPECT_EQ(fileContent(listFile()).find("gone.wav"), std::string::npos);
  EXPECT_TRUE(fs::exists(recordDir() / "gone.wav"));
  EXPECT_TRUE(heard.empty());
  settle(writer);
  EXPECT_FALSE(fs::exists(recordDir() / "gone.wav"));
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
}

TEST_F(RecordListSave, AFullDiskIsToldAndUndoesTheDeleteAndTheRename) {
  const std::string folder = dataDir().string();
  const int answer = testing::onSmallDisk(folder, "256k", [&](testing::ChildChecks& check) {
    touch("kept.wav");
    DbRecordFile db;
    db.makesureLoaded();
    if (!check(static_cast<bool>(db.addRecord(entryOf(1, "kept.wav"))), "added")) return;
    const std::string before = fileContent(listFile());
    if (!check(testing::fillToLastBlock(folder + "/filler"), "the rest of the disk is taken")) return;
    testing::ManualScheduler ui;
    FileWriter writer(ui);
    FileWriter::setCurrent(&writer);
    auto settleHere = [&] { testing::settleWriter(writer, ui); };
    const DbRecordFile::Entry entry = db.records[0];
    std::vector<FileWriteResult> heard;
    // Both asked before either is written: the rename's save supersedes the delete's.
    Gate gate;
    gate.hold(writer);
    db.deleteRecord(entry, true, [&](const FileWriteResult& r) { heard.push_back(r); });
    db.rename(entry, "Renamed", [&](const FileWriteResult& r) { heard.push_back(r); });
    gate.open();
    settleHere();
    check(heard.size() == 2, "both heard: " + std::to_string(heard.size()));
    for (const auto& r : heard) {
      check(!r.ok && r.reason.en.find("No space left on device") != std::string::npos, "told: " + r.error);
    }
    check(db.records.size() == 1 && db.records[0] == entry, "the entry is back in the list");
    check(entry->name == "记录 1" && entry->dataFile == "kept.wav", "its name is back: " + entry->dataFile);
    check(fs::exists(recordDir() / "kept.wav"), "its file stays");
    check(fileContent(listFile()) == before, "the list on the disk is as it was");
    for (const auto& item : fs::directory_iterator(folder)) {
      const std::string name = item.path().filename().string();
      check(name.find(".tmp-") == std::string::npos, "no temporary left: " + name);
    }
    FileWriter::setCurrent(nullptr);
  });
  if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace quorvane
