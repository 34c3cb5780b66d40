// The manual scheduler is what every engine test's notion of time rests on.
#include "tests/support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {
namespace {

using std::chrono::milliseconds;

TEST(ManualScheduler, TimersDueTogetherRunInArmingOrderAndPostsRunAfterEach) {
  ManualScheduler s;
  std::vector<std::string> log;
  s.singleShot(milliseconds(100), [&] {
    log.push_back("a");
    s.post([&] { log.push_back("post from a"); });
  });
  s.singleShot(milliseconds(100), [&] { log.push_back("b"); });
  s.singleShot(milliseconds(50), [&] { log.push_back("early"); });
  s.advance(milliseconds(99));
  EXPECT_EQ(log, (std::vector<std::string>{"early"}));
  s.advance(milliseconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"early", "a", "post from a", "b"}));
}

TEST(ManualScheduler, PeriodicFiresAtEachMomentAndSeesItsOwnTime) {
  ManualScheduler s;
  auto start = s.steadyNow();
  std::vector<long> at;
  s.periodic(milliseconds(125),
             [&] { at.push_back(std::chrono::duration_cast<milliseconds>(s.steadyNow() - start).count()); });
  s.advance(milliseconds(500));
  EXPECT_EQ(at, (std::vector<long>{125, 250, 375, 500}));
}

TEST(ManualScheduler, CancelInsideTheCallbackStopsAPeriodicTimer) {
  ManualScheduler s;
  int runs = 0;
  TimerId id = kNoTimer;
  id = s.periodic(milliseconds(10), [&] {
    if (++runs == 3) s.cancel(id);
  });
  s.advance(milliseconds(100));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(s.pendingTimers(), 0u);
}

TEST(ManualScheduler, ATimerCancelledByAnEarlierOneDueAtTheSameTimeNeverRuns) {
  ManualScheduler s;
  bool secondRan = false;
  TimerId second = kNoTimer;
  s.singleShot(milliseconds(5), [&] { s.cancel(second); });
  second = s.singleShot(milliseconds(5), [&] { secondRan = true; });
  s.advance(milliseconds(10));
  EXPECT_FALSE(secondRan);
}

TEST(ManualScheduler, TimerArmedInsideACallbackWithZeroDelayRunsInTheSameAdvance) {
  ManualScheduler s;
  std::vector<int> log;
  s.singleShot(milliseconds(10), [&] {
    log.push_back(1);
    s.singleShot(milliseconds(0), [&] { log.push_back(2); });
  });
  s.advance(milliseconds(10));
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(ScopedTimer, CancelsWhenItsOwnerGoes) {
  ManualScheduler s;
  int runs = 0;
  {
    ScopedTimer timer(s, s.periodic(milliseconds(10), [&] { ++runs; }));
    s.advance(milliseconds(20));
  }
  s.advance(milliseconds(100));
  EXPECT_EQ(runs, 2);
}

TEST(ManualScheduler, WallClockMovesWithTheSteadyClock) {
  ManualScheduler s;
  auto wall = s.wallNow();
  s.advance(milliseconds(1500));
  EXPECT_EQ(s.wallNow() - wall, std::chrono::milliseconds(1500));
}

// A stream that never runs dry (here a task that posts itself again, as a producer thread outpacing
// the UI thread would) must not keep the pump from looking at its condition or its limit.
TEST(ManualScheduler, PumpingAnEndlessStreamStillChecksTheConditionAndTheLimit) {
  ManualScheduler s;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    s.post(again);
  };
  s.post(again);
  EXPECT_TRUE(s.pumpUntil([&] { return runs >= 1000; }));
  EXPECT_FALSE(s.pumpUntil([] { return false; }, milliseconds(0)));
  EXPECT_FALSE(s.pumpEachUntil([] { return false; }, milliseconds(0)));
  EXPECT_EQ(s.runQueued(), 1);
}

// What another thread posts while the queue is pumped waits for the next pump; what the test's
// own tasks post still runs in the same one.
TEST(ManualScheduler, PostsFromOtherThreadsDuringAPumpWaitForTheNext) {
  ManualScheduler s;
  std::vector<std::string> order;
  s.post([&] {
    order.push_back("first");
    std::thread device([&] {
      for (int i = 0; i < 3; ++i) s.post([&] { order.push_back("device"); });
    });
    device.join();
    s.post([&] { order.push_back("chained"); });
  });
  EXPECT_EQ(s.runPending(), 2);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "chained"}));
  EXPECT_EQ(s.runPending(), 3);
  EXPECT_EQ(order.size(), 5u);
}

// Held, another thread's tasks wait through every kind of pump while the test's own still run; let
// go, they run in the order they were posted.
TEST(ManualScheduler, HeldTasksOfOtherThreadsWaitInOrder) {
  ManualScheduler s;
  std::vector<std::string> order;
  s.holdOtherThreads(true);
  std::thread device([&] {
    s.post([&] { order.push_back("device 1"); });
    s.post([&] { order.push_back("device 2"); });
  });
  device.join();
  s.post([&] { order.push_back("own"); });
  EXPECT_EQ(s.runPending(), 1);
  EXPECT_EQ(s.runQueued(), 0);
  EXPECT_FALSE(s.runOne());
  s.advance(std::chrono::seconds(1));
  EXPECT_FALSE(s.pumpEachUntil([&] { return order.size() > 1; }, std::chrono::milliseconds(0)));
  EXPECT_EQ(order, (std::vector<std::string>{"own"}));
  s.holdOtherThreads(false);
  EXPECT_TRUE(s.runOne());
  EXPECT_EQ(s.runPending(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"own", "device 1", "device 2"}));
}

}  // namespace
}  // namespace quorvane::testing
