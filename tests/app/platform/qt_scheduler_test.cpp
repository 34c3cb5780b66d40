/*
 * Drives QtScheduler through a real event loop to check the thread and order of posted work, its
 * timers, and that pending work dies with it.
 */
#include "app/platform/qt_scheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/app/platform/spin_event_loop.h"

namespace quorvane {
namespace {

using testing::spin;

TEST(QtScheduler, PostsFromOtherThreadsRunOnTheUiThreadInOrder) {
  QtScheduler s;
  std::vector<int> order;
  auto ui = std::this_thread::get_id();
  bool onUi = true;
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i)
      s.post([&, i] {
        onUi = onUi && std::this_thread::get_id() == ui;
        order.push_back(i);
      });
  });
  // Joined before the loop spins, so the worker has finished posting before the test waits.
  worker.join();
  ASSERT_TRUE(spin([&] { return order.size() == 200; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_TRUE(onUi);
}

TEST(QtScheduler, SingleShotPeriodicAndCancel) {
  QtScheduler s;
  int shots = 0, ticks = 0;
  s.singleShot(std::chrono::milliseconds(5), [&] { ++shots; });
  TimerId id = kNoTimer;
  // The callback captures id by reference because periodic returns it only after the lambda is
  // made.
  id = s.periodic(std::chrono::milliseconds(5), [&] {
    if (++ticks == 3) s.cancel(id);
  });
  ASSERT_TRUE(spin([&] { return shots == 1 && ticks == 3; }));
  // The condition never holds, so this just runs the loop for 50 ms to expose a late tick or
  // second shot.
  spin([] { return false; }, 50);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(shots, 1);
}

TEST(QtScheduler, NothingRunsAfterTheSchedulerIsGone) {
  std::atomic<int> runs{0};
  {
    QtScheduler s;
    s.post([&] { ++runs; });
    s.singleShot(std::chrono::milliseconds(0), [&] { ++runs; });
  }
  spin([] { return false; }, 50);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quorvane
