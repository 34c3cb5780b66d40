/*
 * Exercises an 8-byte capture ring shared by a producer that writes and a reader that locks
 * stretches. The fixture registers events on the last byte of each 4-byte half and on the stop,
 * then starts looping, so each test begins at write position 0. The tests cover event timing,
 * wrapped locks, a producer held back by a lock, the stop, and the lockstep mode in which writing
 * waits for the reader.
 */
#include "native/platform/ring_capture_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

namespace brelix::platform {
namespace {

using namespace std::chrono_literals;

// One byte per frame makes byte offsets and frame counts equal, so the small numbers in the tests
// can be read directly as positions.
PcmFormat monoBytes() {
  PcmFormat f;
  f.channels = 1;
  f.samplesPerSecond = 8000;
  f.bitsPerSample = 8;
  f.blockAlign = 1;
  f.averageBytesPerSecond = 8000;
  return f;
}

class RingCaptureBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<CaptureNotify> notify;
    ASSERT_EQ(ring.queryNotifyInterface(notify), kResultOk);
    ASSERT_EQ(notify->setNotificationPositions({{3, &first}, {7, &second}, {kNotifyPositionStop, &stopped}}),
              kResultOk);
    ASSERT_EQ(ring.startLooping(), kResultOk);
  }
  std::vector<uint8_t> bytes(uint8_t from, size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
  }
  RingCaptureBuffer ring{monoBytes(), 8};
  NotifyEvent first, second, stopped;
};

TEST_F(RingCaptureBufferTest, EventsFireWhenTheirByteIsWritten) {
  auto b = bytes(0, 3);
  // Three bytes fill offsets 0 to 2 and leave offset 3, which the first event watches, unwritten;
  // the next single byte fires it.
  ASSERT_TRUE(ring.write(b.data(), 3));
  EXPECT_FALSE(first.isSet());
  ASSERT_TRUE(ring.write(b.data(), 1));
  EXPECT_TRUE(first.isSet());
  EXPECT_FALSE(second.isSet());
  auto rest = bytes(4, 4);
  ASSERT_TRUE(ring.write(rest.data(), 4));
  EXPECT_TRUE(second.isSet());
  EXPECT_FALSE(stopped.isSet());
}

TEST_F(RingCaptureBufferTest, LockOverTheEndGivesTwoRegionsInOrder) {
  auto b = bytes(10, 8);
  ASSERT_TRUE(ring.write(b.data(), 8));
  LockedRegions r;
  // Four bytes from offset 6 of 8 wrap: offsets 6 and 7 hold 16 and 17, then offsets 0 and 1 hold
  // 10 and 11.
  ASSERT_EQ(ring.lock(6, 4, r), kResultOk);
  ASSERT_EQ(r.firstBytes, 2u);
  ASSERT_EQ(r.secondBytes, 2u);
  EXPECT_EQ(r.first[0], 16);
  EXPECT_EQ(r.first[1], 17);
  EXPECT_EQ(r.second[0], 10);
  EXPECT_EQ(r.second[1], 11);
  EXPECT_EQ(ring.unlock(r), kResultOk);
  EXPECT_EQ(ring.unlock(r), kResultInvalidArgument);  // not locked any more
  // Offset 8 is one past the last byte, and a length of 9 exceeds the ring; both are refused and
  // not wrapped.
  EXPECT_EQ(ring.lock(8, 1, r), kResultInvalidArgument);
  EXPECT_EQ(ring.lock(0, 9, r), kResultInvalidArgument);
}

TEST_F(RingCaptureBufferTest, ProducerWaitsForALockedStretch) {
  LockedRegions r;
  ASSERT_EQ(ring.lock(0, 4, r), kResultOk);
  std::atomic<bool> wrote{false};
  std::thread producer([&] {
    auto b = bytes(1, 4);
    wrote = ring.write(b.data(), 4);
  });
  std::this_thread::sleep_for(20ms);  // gives a wrong producer the chance to write into the lock
  EXPECT_FALSE(wrote.load());
  // The producer's data begins with 1, so a 0 here shows that the locked bytes were left alone.
  EXPECT_EQ(r.first[0], 0);
  ASSERT_EQ(ring.unlock(r), kResultOk);
  producer.join();
  EXPECT_TRUE(wrote.load());
}

TEST_F(RingCaptureBufferTest, StopSignalsTheStopEventAndEndsTheProducer) {
  LockedRegions r;
  // With the whole ring locked the producer cannot get its bytes in, so its write returns false
  // whether the stop comes before or during it.
  ASSERT_EQ(ring.lock(0, 8, r), kResultOk);
  std::thread producer([&] {
    auto b = bytes(0, 4);
    EXPECT_FALSE(ring.write(b.data(), 4));
  });
  ASSERT_EQ(ring.stop(), kResultOk);
  producer.join();
  EXPECT_TRUE(stopped.isSet());
  // A lock taken before the stop can still be given back after it.
  EXPECT_EQ(ring.unlock(r), kResultOk);
}

TEST_F(RingCaptureBufferTest, LockstepStaysAtMostHalfABufferAheadOfTheReader) {
  ring.setLockstep(true);
  auto b = bytes(0, 4);
  ASSERT_TRUE(ring.write(b.data(), 4));
  std::atomic<int> phase{0};
  std::thread producer([&] {
    auto more = bytes(100, 4);
    EXPECT_TRUE(ring.write(more.data(), 4));  // the second half, once the first is taken
    phase = 1;
    auto again = bytes(200, 4);
    EXPECT_TRUE(ring.write(again.data(), 4));  // the first half again
    phase = 2;
  });
  // The first half is full and unread, so the producer has to be waiting here. The pause gives a
  // faulty one time to move on and show itself in phase.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(phase.load(), 0);
  EXPECT_FALSE(second.isSet());
  LockedRegions r;
  ASSERT_EQ(ring.lock(0, 4, r), kResultOk);
  EXPECT_EQ(r.first[0], 0);
  ASSERT_EQ(ring.unlock(r), kResultOk);
  while (phase.load() < 1) std::this_thread::yield();
  EXPECT_TRUE(second.isSet());
  ASSERT_EQ(ring.lock(4, 4, r), kResultOk);
  EXPECT_EQ(r.first[0], 100);
  ASSERT_EQ(ring.unlock(r), kResultOk);
  // Joining first guarantees that the third write is complete, so the first half now holds 200
  // onwards.
  producer.join();
  ASSERT_EQ(ring.lock(0, 4, r), kResultOk);
  EXPECT_EQ(r.first[0], 200);
  ring.unlock(r);
}

TEST_F(RingCaptureBufferTest, LockstepFillsAHalfFromChunksThatDoNotDivideIt) {
  ring.setLockstep(true);
  auto b = bytes(0, 3);
  ASSERT_TRUE(ring.write(b.data(), 3));
  // Starting at offset 3, the three bytes split into one for the first half and two for offsets 4
  // and 5. The write returns only after the reader has taken the first half, hence the separate
  // thread.
  std::thread producer([&] {
    auto more = bytes(3, 3);
    EXPECT_TRUE(ring.write(more.data(), 3));  // one byte completes the half, the rest waits
  });
  NotifyEvent* events[] = {&first};
  EXPECT_EQ(waitForAnyEvent(events, 10s).kind, WaitResult::Kind::signalled);
  LockedRegions r;
  ASSERT_EQ(ring.lock(0, 4, r), kResultOk);
  EXPECT_EQ(r.first[3], 3);
  ASSERT_EQ(ring.unlock(r), kResultOk);
  producer.join();
  ASSERT_EQ(ring.lock(4, 2, r), kResultOk);
  EXPECT_EQ(r.first[0], 4);
  EXPECT_EQ(r.first[1], 5);
  ring.unlock(r);
}

}  // namespace
}  // namespace brelix::platform
