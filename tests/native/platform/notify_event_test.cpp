/*
 * Checks waiting on several manually reset events: which index is reported, that waiting leaves
 * events set, and how a timeout, a wake from another thread and a list without events come back.
 */
#include "native/platform/notify_event.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace brelix::platform {
namespace {

using namespace std::chrono_literals;

TEST(NotifyEventTest, WaitReportsTheLowestSetEventAndResetsNothing) {
  NotifyEvent a, b, c;
  std::array<NotifyEvent*, 3> events{&a, &b, &c};
  c.set();
  b.set();
  // c was set first, yet the answer is b, index 1: position in the list decides, not the order of
  // the set calls. Only after b is reset does c, index 2, show.
  auto w = waitForAnyEvent(events, 0ms);
  ASSERT_EQ(w.kind, WaitResult::Kind::signalled);
  EXPECT_EQ(w.index, 1u);
  EXPECT_TRUE(b.isSet());  // manual reset: still set
  b.reset();
  w = waitForAnyEvent(events, 0ms);
  ASSERT_EQ(w.kind, WaitResult::Kind::signalled);
  EXPECT_EQ(w.index, 2u);
}

TEST(NotifyEventTest, WaitTimesOutWhenNothingIsSet) {
  NotifyEvent a;
  std::array<NotifyEvent*, 1> events{&a};
  EXPECT_EQ(waitForAnyEvent(events, 5ms).kind, WaitResult::Kind::timeout);
}

TEST(NotifyEventTest, SetFromAnotherThreadWakesTheWait) {
  NotifyEvent a, b;
  std::array<NotifyEvent*, 2> events{&a, &b};
  std::thread setter([&] { b.set(); });
  auto w = waitForAnyEvent(events, 10s);
  setter.join();
  ASSERT_EQ(w.kind, WaitResult::Kind::signalled);
  EXPECT_EQ(w.index, 1u);
}

TEST(NotifyEventTest, WaitWithoutEventsFails) {
  // A list holding only a null pointer counts as empty and fails at once, which callers can tell
  // apart from a timeout.
  std::array<NotifyEvent*, 1> events{nullptr};
  EXPECT_EQ(waitForAnyEvent(events, 0ms).kind, WaitResult::Kind::failed);
}

}  // namespace
}  // namespace brelix::platform
