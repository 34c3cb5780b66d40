// A long file operation on the real writer thread: its steps run there one after another, a
// cancel is heard before the next step, a failure ends it, the saves queued meanwhile run between
// two steps, and its end is heard once, on the UI thread, after what it left was taken away.
#include "app/model/stepped_file_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/manual_scheduler.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

// What the steps did and on which thread; written by the writer, read after the writer settled.
struct Trace {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  void note(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    threads.push_back(std::this_thread::get_id());
  }
};

// Steps numbered from 1; `count` of them complete the operation. failAt answers a failure at that
// step, throwAt throws there; gate, when set, holds the writer inside step holdAt.
class CountedSteps : public SteppedFileWork::Steps {
 public:
  CountedSteps(Trace& trace, int count) : trace_(trace), count_(count) {}
  ~CountedSteps() override { trace_.note("destroyed"); }
  FileWriteResult step() override {
    ++done_;
    trace_.note("step " + std::to_string(done_));
    if (done_ == holdAt && gate) gate->work()();
    if (done_ == failAt) return FileWriteResult::failure("disk gone", {"the disk is gone", "磁盘不见了"});
    if (done_ == throwAt) throw std::runtime_error("format refused");
    return {};
  }
  bool complete() const override { return done_ >= count_; }
  void stop(bool cancelled) override { trace_.note(cancelled ? "stop cancelled" : "stop failed"); }

  int failAt = 0;
  int throwAt = 0;
  int holdAt = 0;
  testing::WriterGate* gate = nullptr;

 private:
  Trace& trace_;
  int count_;
  int done_ = 0;
};

struct Heard {
  SteppedFileWork::End end;
  FileWriteResult failure;
  std::thread::id thread;
};

class SteppedFileWorkTest : public ::testing::Test {
 protected:
  std::unique_ptr<SteppedFileWork> start(std::unique_ptr<CountedSteps> steps) {
    return std::make_unique<SteppedFileWork>(scheduler, &writer, std::move(steps),
                                             [this](SteppedFileWork::End end, const FileWriteResult& failure) {
                                               heard.push_back({end, failure, std::this_thread::get_id()});
                                             });
  }
  void settle() { testing::settleWriter(writer, scheduler); }

  testing::ManualScheduler scheduler;
  FileWriter writer{scheduler};
  Trace trace;
  std::vector<Heard> heard;
};

TEST_F(SteppedFileWorkTest, StepsRunOnTheWriterAndTheEndIsHeardOnceOnTheUiThread) {
  auto work = start(std::make_unique<CountedSteps>(trace, 5));
  EXPECT_TRUE(heard.empty()) << "never inside the call";
  EXPECT_TRUE(work->running());
  settle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].end, SteppedFileWork::End::complete);
  EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
  EXPECT_FALSE(work->running());
  // The step queued ahead of the end does nothing; the steps are destroyed after the end.
  EXPECT_EQ(trace.events, (std::vector<std::string>{"step 1", "step 2", "step 3", "step 4", "step 5", "destroyed"}));
  for (std::thread::id id : trace.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// The UI thread cancels while the writer is inside step 2: step 2 ends, no step follows, the stop
// runs before the end is heard and the destruction after it.
TEST_F(SteppedFileWorkTest, ACancelDuringAStepStopsBeforeTheNext) {
  testing::WriterGate gate;
  auto steps = std::make_unique<CountedSteps>(trace, 100);
  steps->gate = &gate;
  steps->holdAt = 2;
  auto work = start(std::move(steps));
  gate.waitEntered();
  work->cancel();
  EXPECT_FALSE(work->running()) << "at once, for the screen";
  gate.open();
  settle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].end, SteppedFileWork::End::cancelled);
  EXPECT_TRUE(heard[0].failure.ok);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"step 1", "step 2", "stop cancelled", "destroyed"}));
}

TEST_F(SteppedFileWorkTest, AFailureEndsTheOperationWithItsReason) {
  struct Case {
    const char* name;
    int failAt;
    int throwAt;
    const char* error;
  };
  const Case cases[] = {{"answered", 3, 0, "disk gone"}, {"thrown", 0, 1, "format refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trace.events.clear();
    heard.clear();
    auto steps = std::make_unique<CountedSteps>(trace, 100);
    steps->failAt = c.failAt;
    steps->throwAt = c.throwAt;
    auto work = start(std::move(steps));
    settle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].end, SteppedFileWork::End::failed);
    EXPECT_EQ(heard[0].failure.error, c.error);
    const int last = c.failAt ? c.failAt : c.throwAt;
    std::vector<std::string> want;
    for (int i = 1; i <= last; ++i) want.push_back("step " + std::to_string(i));
    want.insert(want.end(), {"stop failed", "destroyed"});
    EXPECT_EQ(trace.events, want) << "no step after the failure, though one was queued";
  }
}

// A save asked while the operation runs waits for a step or two, not for the whole operation.
TEST_F(SteppedFileWorkTest, ASaveQueuedMeanwhileRunsBetweenTwoSteps) {
  testing::WriterGate gate;
  auto steps = std::make_unique<CountedSteps>(trace, 50);
  steps->gate = &gate;
  steps->holdAt = 1;
  auto work = start(std::move(steps));
  gate.waitEntered();
  bool saved = false;
  writer.queue(
      "records.json",
      [this] {
        trace.note("save");
        return FileWriteResult{};
      },
      [&](const FileWriteResult&) { saved = true; });
  gate.open();
  settle();
  EXPECT_TRUE(saved);
  ASSERT_EQ(heard.size(), 1u);
  const auto at = std::find(trace.events.begin(), trace.events.end(), "save") - trace.events.begin();
  EXPECT_LE(at, 2) << "after the steps queued before it, and before any other";
}

// The operation's owner goes (the screen closed): it stops as if cancelled, nobody hears an end,
// and its steps are still stopped and destroyed on the writer.
TEST_F(SteppedFileWorkTest, AnAbandonedOperationStopsWithoutAnEnd) {
  testing::WriterGate gate;
  auto steps = std::make_unique<CountedSteps>(trace, 100);
  steps->gate = &gate;
  steps->holdAt = 1;
  auto work = start(std::move(steps));
  gate.waitEntered();
  work.reset();
  gate.open();
  settle();
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(trace.events, (std::vector<std::string>{"step 1", "stop cancelled", "destroyed"}));
  for (std::thread::id id : trace.threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvane
