// records.json saved on the writer thread: the streamed file is byte for byte the whole
// document's dump (and JSON to an independent reader), a save writes the list as it was when it
// was asked for even while entries change under it, what depends on a save waits for its result,
// and in any order of changes and failed saves every change reaches the disk or its asker hears
// that it did not, the list shown being the one on the disk.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_file_rename.h"
#include "app/engine/record/record_list_snapshot.h"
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

TEST_F(RecordListSave, AChangeWhileASaveWritesTheListLeavesThatSaveItsOwnMoment) {
  // A sink that stops after the first piece until the test has changed the entries.
  class Pausing : public FileSink {
   public:
    bool write(std::string_view bytes) override {
      text.append(bytes);
      std::unique_lock lock(mutex);
      if (pieces++ == 0) {
        paused = true;
        changed.notify_all();
        changed.wait(lock, [this] { return resumed; });
      }
      return true;
    }
    void waitPaused() {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return paused; });
    }
    void resume() {
      std::lock_guard lock(mutex);
      resumed = true;
      changed.notify_all();
    }
    std::string text;
    std::mutex mutex;
    std::condition_variable changed;
    int pieces = 0;
    bool paused = false;
    bool resumed = false;
  };
  auto guard = std::make_shared<RecordEntryGuard>();
  std::vector<DbRecordFile::Entry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back(entryOf(i, std::to_string(i) + "-x.wav"));
  auto dump = [&] {
    Json list = Json::array();
    for (const auto& e : entries) list.push_back(e->toMap());
    return "{\"nextId\":201,\"records\":" + dumpJson(list, -1) + "}\n";
  };
  const std::string before = dump();
  auto early = std::make_unique<RecordListSnapshot>(201, entries, nullptr, guard);
  Pausing sink;
  FileWriteResult written;
  std::thread writer([&] { written = early->write(sink); });
  sink.waitPaused();
  // One entry already written and one still to come change, twice each, and one does not.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(guard->change(*entries[3], [&] {
      entries[3]->name = "changed " + std::to_string(pass);
      return true;
    }));
    EXPECT_TRUE(guard->change(*entries[150], [&] {
      entries[150]->segments.push_back(std::make_shared<DbRecordSegment>("new", 1.0, 48000 + pass));
      return true;
    }));
  }
  EXPECT_FALSE(guard->change(*entries[7], [] { return false; }));
  // A snapshot taken now writes the list as it is now.
  const std::string after = dump();
  auto later = std::make_unique<RecordListSnapshot>(201, entries, nullptr, guard);
  sink.resume();
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(sink.text, before) << "the earlier snapshot writes its own moment whole";
  early.reset();
  class Text : public FileSink {
   public:
    bool write(std::string_view bytes) override {
      text.append(bytes);
      return true;
    }
    std::string text;
  } now;
  ASSERT_TRUE(later->write(now));
  EXPECT_EQ(now.text, after);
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

// Sequences of changes and failed saves, each at a moment a save is queued, running or failing,
// on a real full disk: once the saves settle, every asker has heard once, records.json holds
// every change that was heard as saved, the list shown is the list on the disk (but for a mark
// or an added entry whose save failed, which stay shown), every listed file exists and no file is
// left that the list does not name; a restart lists the same.
struct Step {
  enum Op {
    hold,         // the writer waits in a gate: what is queued now is not started
    holdNext,     // a second gate, queued behind what is queued now
    release,      // the first gate opens (and the writer waits in the second, if queued)
    releaseNext,  // the second gate opens
    fill,         // the disk is full
    free,         // the disk has room again
    remove,       // delete the entry named `who` with its file
    rename,       // rename `who` to `arg`
    mark,         // a new mark at frame `arg` of `who`
    markAgain,    // a mark where `who` has one already: changes nothing
    add,          // a recording's entry `who` for the file `arg`
    settle,       // the writer and the results it posts run until nothing is left
    reload,       // the list is read again from the disk
  } op;
  std::string who = {};
  std::string arg = {};
};

struct Sequence {
  std::string title;
  std::vector<Step> steps;
  std::string disk;   // "name:file:marks" of each entry records.json holds, in order
  std::string heard;  // what each asker heard, in the order asked: "ok" or "failed"
  std::string shown;  // the list shown, when it may differ from the disk's; empty: the same
  std::string files;  // the files left in the record folder (a rename's mark ending in "??????")
};

void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.title; }

std::string describe(const std::vector<DbRecordFile::Entry>& entries) {
  std::string text;
  for (const auto& e : entries) {
    if (!text.empty()) text += ",";
    text += e->name + ":" + e->dataFile + ":" + std::to_string(e->segments.size());
  }
  return text;
}

class RecordListSequences : public RecordListSave, public ::testing::WithParamInterface<Sequence> {};

TEST_P(RecordListSequences, EveryChangeReachesTheDiskOrItsAskerHearsItDidNot) {
  const Sequence& sequence = GetParam();
  const std::string folder = dataDir().string();
  const int answer = testing::onSmallDisk(folder, "512k", [&](testing::ChildChecks& check) {
    DbRecordFile db;
    db.makesureLoaded();
    for (const char* name : {"A", "B", "C"}) {
      const std::string file = std::string(1, static_cast<char>(std::tolower(name[0]))) + ".wav";
      touch(file);
      auto entry = entryOf(1, file);
      entry->name = name;
      entry->segments = {std::make_shared<DbRecordSegment>("Seg 1", 0.5, 100)};
      db.records.push_back(entry);
    }
    if (!check(static_cast<bool>(db.update()), "the list is saved")) return;
    // The entry listed under the name (after a reload, the one read again), else any made, listed
    // or not: a second delete meets an entry no longer listed.
    std::vector<DbRecordFile::Entry> made = db.records;
    auto entryNamed = [&](const std::string& name) -> DbRecordFile::Entry {
      for (const auto& e : db.records) {
        if (e->name == name) return e;
      }
      for (const auto& e : made) {
        if (e->name == name) return e;
      }
      return nullptr;
    };
    const std::string filler = folder + "/filler";
    FileWriter writer(scheduler);
    FileWriter::setCurrent(&writer);
    Gate first, second;
    bool secondQueued = false;
    std::vector<std::string> asked;      // what each asker is
    std::vector<int> heardCount;         // how often each heard
    std::vector<std::string> heardWhat;  // what each heard last
    auto asker = [&](const std::string& what) {
      const size_t at = asked.size();
      asked.push_back(what);
      heardCount.push_back(0);
      heardWhat.push_back("");
      return [&, at](const FileWriteResult& r) {
        ++heardCount[at];
        heardWhat[at] = r ? "ok" : "failed";
      };
    };
    for (const Step& step : sequence.steps) {
      switch (step.op) {
        case Step::hold: first.hold(writer); break;
        case Step::holdNext:
          writer.queue("", second.work(), nullptr);
          secondQueued = true;
          break;
        case Step::release:
          first.open();
          if (secondQueued) second.waitEntered();
          break;
        case Step::releaseNext: second.open(); break;
        case Step::settle: testing::settleWriter(writer, scheduler); break;
        case Step::reload: db.refresh(); break;
        case Step::fill: check(testing::fillToLastBlock(filler), "the disk is full"); break;
        case Step::free: fs::remove(filler); break;
        case Step::remove: db.deleteRecord(entryNamed(step.who), true, asker("delete " + step.who)); break;
        case Step::rename: db.rename(entryNamed(step.who), step.arg, asker("rename " + step.who)); break;
        case Step::mark:
        case Step::markAgain: {
          const int64_t index = step.op == Step::mark ? std::stoll(step.arg) : 100;
          auto added = std::make_shared<DbRecordSegment>("Seg x", 1.0, index);
          db.change(
              entryNamed(step.who), [&](DbRecord& r) { return r.insertSegment(added); }, asker("mark " + step.who));
          break;
        }
        case Step::add: {
          touch(step.arg);
          auto entry = entryOf(2, step.arg);
          entry->name = step.who;
          made.push_back(entry);
          db.addRecord(entry, asker("add " + step.who));
          break;
        }
      }
    }
    first.open();
    second.open();
    testing::settleWriter(writer, scheduler);
    FileWriter::setCurrent(nullptr);

    std::string heard;
    for (size_t i = 0; i < asked.size(); ++i) {
      check(heardCount[i] == 1, asked[i] + " heard " + std::to_string(heardCount[i]) + " times");
      heard += (i ? "," : "") + heardWhat[i];
    }
    check(heard == sequence.heard, "heard " + heard);
    DbRecordFile reread;
    reread.makesureLoaded();
    check(describe(reread.records) == sequence.disk, "records.json holds " + describe(reread.records));
    const std::string shown = sequence.shown.empty() ? sequence.disk : sequence.shown;
    check(describe(db.records) == shown, "the list shows " + describe(db.records));
    std::string files;
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(recordDir())) {
      // A rename's mark by its form: its six letters are drawn at random.
      std::string name = item.path().filename().string();
      if (renameMarkTarget(name)) name.replace(name.size() - 6, 6, "??????");
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) files += (files.empty() ? "" : ",") + name;
    check(files == sequence.files, "the record folder holds " + files);
    for (const auto& e : reread.records)
      check(fs::exists(recordDir() / e->dataFile), "listed and missing: " + e->dataFile);
    // A restart finds nothing to list again, nothing to remove.
    DbRecordFile restarted;
    restarted.makesureLoaded();
    check(describe(restarted.records) == sequence.disk, "after a restart: " + describe(restarted.records));
  });
  if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0) << sequence.title;
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Sequences, RecordListSequences,
    ::testing::Values(Sequence{"ANoChangeWhileADeleteIsQueued",
                               {{S::hold}, {S::remove, "B"}, {S::markAgain, "A"}, {S::release}},
                               "A:a.wav:1,C:c.wav:1",
                               "ok,ok",
                               "",
                               "a.wav,c.wav"},
                      Sequence{
                          "AMarkTwiceAtOnePositionKeepsTheFirst",
                          {{S::hold}, {S::mark, "A", "200"}, {S::markAgain, "A"}, {S::mark, "A", "200"}, {S::release}},
                          "A:a.wav:2,B:b.wav:1,C:c.wav:1",
                          "ok,ok,ok",
                          "",
                          "a.wav,b.wav,c.wav"},
                      Sequence{"ARenameThenANoChange",
                               {{S::hold}, {S::rename, "A", "Pump 3"}, {S::markAgain, "Pump 3"}, {S::release}},
                               "Pump 3:Pump 3.wav:1,B:b.wav:1,C:c.wav:1",
                               "ok,ok",
                               "",
                               "Pump 3.wav,b.wav,c.wav"},
                      Sequence{"ARecordingsEntryThenANoChange",
                               {{S::hold}, {S::add, "D", "d.wav"}, {S::markAgain, "A"}, {S::release}},
                               "A:a.wav:1,B:b.wav:1,C:c.wav:1,D:d.wav:2",
                               "ok,ok",
                               "",
                               "a.wav,b.wav,c.wav,d.wav"},
                      Sequence{"AFailedDeleteHeldByALaterSaveThatReachesTheDisk",
                               {{S::fill},
                                {S::hold},
                                {S::remove, "B"},
                                {S::holdNext},
                                {S::release},
                                {S::add, "D", "d.wav"},
                                {S::free},
                                {S::releaseNext}},
                               "A:a.wav:1,C:c.wav:1,D:d.wav:2",
                               "ok,ok",
                               "",
                               "a.wav,c.wav,d.wav"},
                      Sequence{"ADeleteAndAMarkWhoseSavesBothFail",
                               {{S::fill},
                                {S::hold},
                                {S::remove, "B"},
                                {S::holdNext},
                                {S::release},
                                {S::mark, "C", "300"},
                                {S::releaseNext}},
                               "A:a.wav:1,B:b.wav:1,C:c.wav:1",
                               "failed,failed",
                               "A:a.wav:1,B:b.wav:1,C:c.wav:2",
                               "a.wav,b.wav,c.wav"},
                      Sequence{"TwoRenamesOnAFullDisk",
                               {{S::fill},
                                {S::hold},
                                {S::rename, "A", "X"},
                                {S::holdNext},
                                {S::release},
                                {S::rename, "X", "Y"},
                                {S::releaseNext}},
                               "A:a.wav:1,B:b.wav:1,C:c.wav:1",
                               "failed,failed",
                               "",
                               "a.wav,b.wav,c.wav"},
                      Sequence{"TwoRenamesTheLaterReachingTheDisk",
                               {{S::fill},
                                {S::hold},
                                {S::rename, "A", "X"},
                                {S::holdNext},
                                {S::release},
                                {S::rename, "X", "Y"},
                                {S::free},
                                {S::releaseNext}},
                               "Y:Y.wav:1,B:b.wav:1,C:c.wav:1",
                               "ok,ok",
                               "",
                               "Y.wav,b.wav,c.wav"},
                      Sequence{"AFailedRenamesPutBackIsWhatTheNextSaveWrites",
                               {{S::fill}, {S::rename, "A", "X"}, {S::settle}, {S::free}, {S::mark, "C", "300"}},
                               "A:a.wav:1,B:b.wav:1,C:c.wav:2",
                               "failed,ok",
                               "",
                               "a.wav,b.wav,c.wav"},
                      Sequence{"ARenameThenADeleteBothFailing",
                               {{S::fill},
                                {S::hold},
                                {S::rename, "B", "X"},
                                {S::holdNext},
                                {S::release},
                                {S::remove, "X"},
                                {S::releaseNext}},
                               "A:a.wav:1,B:b.wav:1,C:c.wav:1",
                               "failed,failed",
                               "",
                               "a.wav,b.wav,c.wav"},
                      Sequence{"AListReadAgainBeforeAFailureIsHeardIsNotUndoneTwice",
                               {{S::fill}, {S::remove, "B"}, {S::reload}},
                               "A:a.wav:1,B:b.wav:1,C:c.wav:1",
                               "failed",
                               "",
                               "a.wav,b.wav,c.wav"},
                      Sequence{"ASecondDeleteOfOneEntryIsRefused",
                               {{S::hold}, {S::remove, "B"}, {S::remove, "B"}, {S::release}},
                               "A:a.wav:1,C:c.wav:1",
                               "ok,failed",
                               "",
                               "a.wav,c.wav"}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return info.param.title; });

// The list read again after a save failed and before its failure is heard: the next save holds
// none of the earlier load's changes, so the delete is heard as failed and its file kept, the
// rename keeps the file the list names (its new name and mark are left to a load that holds the
// data folder, which settles them; this one holds none), and the new list's own change is saved.
INSTANTIATE_TEST_SUITE_P(
    ReadAgain, RecordListSequences,
    ::testing::Values(
        Sequence{"AFailedDeleteIsNotHandedToASaveOfTheNewList",
                 {{S::fill}, {S::hold}, {S::remove, "B"}, {S::release}, {S::reload}, {S::free}, {S::mark, "C", "300"}},
                 "A:a.wav:1,B:b.wav:1,C:c.wav:2",
                 "failed,ok",
                 "",
                 "a.wav,b.wav,c.wav"},
        Sequence{
            "AFailedRenameIsNotHandedToASaveOfTheNewList",
            {{S::fill}, {S::hold}, {S::rename, "A", "X"}, {S::release}, {S::reload}, {S::free}, {S::mark, "C", "300"}},
            "A:a.wav:1,B:b.wav:1,C:c.wav:2",
            "failed,ok",
            "",
            ".X.wav.rename-??????,X.wav,a.wav,b.wav,c.wav"}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return info.param.title; });

}  // namespace
}  // namespace quorvane
