// The writer thread's queue: works run one after another in the order queued, a newer save of a
// key supersedes one that has not started (its asker hears the newer one's result), every asker
// hears once, and every result arrives through the scheduler, on the thread that runs it.
#include "app/model/file_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using Gate = testing::WriterGate;

class FileWriterTest : public ::testing::Test {
 protected:
  // A work that notes its name when it runs (on the writer thread; read after waitIdle).
  FileWriter::Work noting(const std::string& name, FileWriteResult result = {}) {
    return [this, name, result] {
      ran.push_back(name);
      return result;
    };
  }
  FileWriter::Done hearing(const std::string& asker) {
    return [this, asker](const FileWriteResult& result) {
      EXPECT_EQ(std::this_thread::get_id(), uiThread);
      heard.push_back(asker + ":" + (result ? "ok" : result.error));
    };
  }

  testing::ManualScheduler scheduler;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<std::string> ran;
  std::vector<std::string> heard;
};

TEST_F(FileWriterTest, WorksRunInOrderAndANewerSaveOfAFileSupersedesOneNotStarted) {
  FileWriter writer(scheduler);
  Gate gate;
  writer.queue("", gate.work(), nullptr);
  gate.waitEntered();
  writer.queue("a.json", noting("a1"), hearing("a1"));
  writer.queue("b.json", noting("b1"), hearing("b1"));
  writer.queue("", noting("wav sync"), hearing("wav sync"));
  // The newest save of a.json goes where the newest belongs: after what was queued before it.
  writer.queue("a.json", noting("a2", FileWriteResult::failure("disk full")), hearing("a2"));
  writer.queue("b.json", noting("b2"), hearing("b2"));
  EXPECT_FALSE(writer.settled());
  gate.open();
  writer.waitIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"wav sync", "a2", "b2"}));
  // Results come only through the scheduler, in the order the works ran; the superseded asker
  // hears the save that holds its change, and its failure.
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(writer.settled());
  scheduler.runPending();
  EXPECT_EQ(heard, (std::vector<std::string>{"wav sync:ok", "a1:disk full", "a2:disk full", "b1:ok", "b2:ok"}));
  EXPECT_TRUE(writer.settled());
}

TEST_F(FileWriterTest, AWorkQueuedByAResultIsAwaitedBeforeTheWriterIsSettled) {
  // What a result starts (a deleted record's file going once its list is saved) keeps the writer
  // unsettled, so a quit that waits for settled() waits for it too.
  FileWriter writer(scheduler);
  writer.queue("a.json", noting("save"), [&](const FileWriteResult&) {
    heard.push_back("save:ok");
    writer.queue("", noting("remove"), hearing("remove"));
  });
  writer.waitIdle();
  scheduler.runPending();
  EXPECT_FALSE(writer.settled());
  testing::settleWriter(writer, scheduler);
  EXPECT_EQ(ran, (std::vector<std::string>{"save", "remove"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"save:ok", "remove:ok"}));
}

TEST_F(FileWriterTest, AnOperationAnswersAtOnceOnlyWhenItsWorkRanAtOnce) {
  auto start = [&](FileWriter::Done done) {
    runFileWork("a.json", noting("a", FileWriteResult::failure("full")), done);
  };
  // Without a writer the work runs at once, and its answer is the result.
  EXPECT_EQ(answeredAtOnce(start, hearing("first")).error, "full");
  FileWriter writer(scheduler);
  FileWriter::setCurrent(&writer);
  // With one, the operation is queued: success now, the result later.
  EXPECT_TRUE(answeredAtOnce(start, hearing("second")));
  testing::settleWriter(writer, scheduler);
  FileWriter::setCurrent(nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"first:full", "second:full"}));
}

TEST_F(FileWriterTest, AnExceptionInAWorkIsItsFailure) {
  FileWriter writer(scheduler);
  writer.queue(
      "", [&]() -> FileWriteResult { throw std::runtime_error("broken"); }, hearing("thrown"));
  writer.queue("", noting("after"), hearing("after"));
  writer.waitIdle();
  scheduler.runPending();
  EXPECT_EQ(heard, (std::vector<std::string>{"thrown:broken", "after:ok"}));
}

TEST_F(FileWriterTest, WithoutAWriterAWorkRunsAtOnce) {
  ASSERT_EQ(FileWriter::current(), nullptr);
  runFileWork("a.json", noting("a"), hearing("a"));
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
  EXPECT_EQ(heard, std::vector<std::string>{"a:ok"});
}

TEST_F(FileWriterTest, TheProgramsWriterTakesTheWorkAndItsEndRunsWhatWasQueued) {
  {
    FileWriter writer(scheduler);
    FileWriter::setCurrent(&writer);
    Gate gate;
    writer.queue("", gate.work(), nullptr);
    gate.waitEntered();
    runFileWork("a.json", noting("a"), hearing("a"));
    EXPECT_TRUE(ran.empty());
    gate.open();
  }
  EXPECT_EQ(FileWriter::current(), nullptr);
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace quorvane
