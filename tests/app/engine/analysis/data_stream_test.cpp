/*
 * Checks a bounded stream of sample blocks in which each value has a running index that goes on
 * growing when old blocks are dropped. The tests feed blocks through addData, then read the
 * bookkeeping (blocks, bufferedLength, totalLength) or the values through the snapshot calls and
 * forEachLatest. Most blocks come from ramp, so a value read back names the index it should stand
 * at. expectInvariants ties the block indexes to the two lengths after blocks are added, dropped
 * or cleared.
 */
#include "app/engine/analysis/data_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Values = std::vector<double>;

// A fixed time rather than the system clock, so time offsets can be compared exactly.
const BlockTime kStreamT0 = BlockTime{} + 1'700'000'000'000ms;

// A block whose values are its own running indexes, so a misplaced value shows.
SharedSamples ramp(int64_t first, int64_t n) {
  Values v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), static_cast<double>(first));
  return makeSamples(std::move(v));
}

// The held blocks must join without gap or overlap: the first begins at firstIndex, each next one
// where the one before ended, and the last ends at totalLength. With no blocks held this asks that
// firstIndex equals totalLength.
void expectInvariants(const DataStream& s) {
  int64_t sum = 0;
  int64_t next = s.firstIndex();
  for (const DataBlock& b : s.blocks()) {
    EXPECT_EQ(b.index, next);
    next += b.length();
    sum += b.length();
  }
  EXPECT_EQ(sum, s.bufferedLength());
  EXPECT_EQ(next, s.totalLength());
}

TEST(DataStream, StartsEmptyWithRateOne) {
  DataStream s;
  EXPECT_EQ(s.bufferedLength(), 0);
  EXPECT_EQ(s.maxLength(), 0);
  EXPECT_EQ(s.totalLength(), 0);
  EXPECT_EQ(s.rate(), 1);
  EXPECT_TRUE(s.blocks().empty());
}

struct Trim {
  std::string name;
  int64_t maxLength;
  std::vector<int64_t> blocks;     // lengths added in turn
  std::vector<int64_t> heldAfter;  // bufferedLength after each
};

class DataStreamTrim : public ::testing::TestWithParam<Trim> {};

// After adding a block, addData drops at most one block, the oldest, and only if what remains is
// still longer than maxLength. In OneDropPerCall, 1200 held plus 3000 is 4200, and one drop of 400
// leaves 3800; the next call adds 10, drops another 400 and leaves 3410.
TEST_P(DataStreamTrim, DropsTheOldestBlockOnlyWhenTheRestExceedsTheBound) {
  const Trim& c = GetParam();
  DataStream s;
  s.init(c.maxLength, 1000);
  int64_t total = 0;
  for (size_t i = 0; i < c.blocks.size(); ++i) {
    s.addData(ramp(total, c.blocks[i]), c.blocks[i], kStreamT0);
    total += c.blocks[i];
    EXPECT_EQ(s.bufferedLength(), c.heldAfter[i]) << "after block " << i;
    // Dropped blocks still count here, which is why this length is compared with the running sum
    // and not with heldAfter.
    EXPECT_EQ(s.totalLength(), total);
    expectInvariants(s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataStreamTrim,
    ::testing::Values(
        // 1200 - 400 = 800 does not exceed 1000; the fourth block makes 1600 and the oldest goes.
        Trim{"BlocksOf400", 1000, {400, 400, 400, 400, 400}, {400, 800, 1200, 1200, 1200}},
        // A first block beyond the bound stays alone; it goes once the rest exceeds the bound.
        Trim{"FirstBlockBeyondTheBound", 1000, {5000, 10, 995, 1}, {5000, 5010, 1005, 1006}},
        // One block per call: a large block after small ones leaves the stream over-full for a while.
        Trim{"OneDropPerCall", 1000, {400, 400, 400, 3000, 10}, {400, 800, 1200, 3800, 3410}},
        Trim{"ExactlyTheBoundStays", 1000, {500, 500, 500}, {500, 1000, 1500}},
        Trim{"EmptyBlocksAreNotKept", 10, {0, 5, 0, 0, 5}, {0, 5, 5, 5, 10}}),
    [](const auto& info) { return info.param.name; });

TEST(DataStream, AddDataKeepsTheCallersBlockWithoutCopying) {
  DataStream a, b;
  a.init(100, 10);
  b.init(100, 10);
  SharedSamples block = ramp(0, 8);
  a.addData(block, 8, kStreamT0);
  b.addData(block, 8, kStreamT0);
  EXPECT_EQ(a.blocks().front().data.get(), block.get());
  EXPECT_EQ(b.blocks().front().data.get(), block.get());
  // One owner is the local variable and one is each stream. Had the streams copied the samples,
  // the count would still be 1.
  EXPECT_EQ(block.use_count(), 3);
}

TEST(DataStream, CountBelowTheListLengthKeepsOnlyTheCountedValues) {
  DataStream s;
  s.init(100, 10);
  // The list has five values but the count is 3, so the two trailing zeros are padding and must
  // take no running index.
  s.addData(makeSamples({1, 2, 3, 0, 0}), 3, kStreamT0);
  EXPECT_EQ(s.totalLength(), 3);
  EXPECT_EQ(s.latestSnapshot(4), (Values{0, 1, 2, 3}));
  s.addData(makeSamples({4, 5}), 2, kStreamT0);
  // The second block starts at 3, not 5: the index advances by the count, not by the size of the
  // list.
  EXPECT_EQ(s.blocks().back().index, 3);
  EXPECT_EQ(s.latestSnapshot(5), (Values{1, 2, 3, 4, 5}));
  // A count beyond the list, a negative one or no list at all never reads outside it.
  s.addData(makeSamples({6}), 9, kStreamT0);
  s.addData(makeSamples({7}), -1, kStreamT0);
  s.addData(nullptr, 4, kStreamT0);
  // Only the 6 came in: 5 + 1 = 6. The count of 9 was cut to the one value in its list, while the
  // count of -1 and the null list added nothing.
  EXPECT_EQ(s.totalLength(), 6);
  EXPECT_EQ(s.latestSnapshot(2), (Values{5, 6}));
  expectInvariants(s);
}

TEST(DataStream, ClearKeepsTheRunningIndex) {
  DataStream s;
  s.init(100, 10);
  s.addData(ramp(0, 30), 30, kStreamT0);
  s.clear();
  EXPECT_EQ(s.bufferedLength(), 0);
  // Clearing empties the buffer but not the numbering, so the next block continues at 30 and no
  // index is given out twice.
  EXPECT_EQ(s.totalLength(), 30);
  s.addData(ramp(30, 5), 5, kStreamT0);
  EXPECT_EQ(s.blocks().front().index, 30);
  // init clears too, and also keeps the index.
  s.init(50, 20);
  s.addData(ramp(35, 5), 5, kStreamT0);
  EXPECT_EQ(s.blocks().front().index, 35);
  EXPECT_EQ(s.rate(), 20);
  expectInvariants(s);
}

// Expected results of both reads on a stream holding 1, 2, 3. The filled form has n values, with
// zeros in front for those not held; the other form is just shorter. Zero or negative n gives an
// empty list in both.
struct Latest {
  std::string name;
  int64_t n;
  Values filled;
  Values noFill;
};

class DataStreamLatest : public ::testing::TestWithParam<Latest> {};

TEST_P(DataStreamLatest, NewestValuesInTimeOrder) {
  DataStream s;
  s.init(100, 10);
  s.addData(makeSamples({1}), 1, kStreamT0);     // a
  s.addData(makeSamples({2, 3}), 2, kStreamT0);  // b, c
  EXPECT_EQ(s.latestSnapshot(GetParam().n), GetParam().filled);
  EXPECT_EQ(s.latestSnapshotNoFill(GetParam().n), GetParam().noFill);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataStreamLatest,
                         ::testing::Values(Latest{"MoreThanHeld", 5, {0, 0, 1, 2, 3}, {1, 2, 3}},
                                           Latest{"AllHeld", 3, {1, 2, 3}, {1, 2, 3}},
                                           Latest{"AcrossTheBlockBorder", 2, {2, 3}, {2, 3}},
                                           Latest{"NewestOnly", 1, {3}, {3}}, Latest{"None", 0, {}, {}},
                                           Latest{"Negative", -2, {}, {}}),
                         [](const auto& info) { return info.param.name; });

struct Snap {
  std::string name;
  int64_t start;
  int64_t n;
  Values values;
  std::chrono::milliseconds offset;  // from the newest block's time
};

class DataStreamSnapshot : public ::testing::TestWithParam<Snap> {};

TEST_P(DataStreamSnapshot, ValuesAtTheirIndexesZerosElsewhere) {
  // Rate 1000: blocks 100..104 and 105..109 (the first 100 values dropped), newest stamped kStreamT0.
  DataStream s;
  // A bound of 9 makes the third block push out the first: 110 held less 100 leaves 10, which
  // exceeds 9. After the second block only 5 would have remained, so nothing was dropped then.
  s.init(9, 1000);
  s.addData(ramp(0, 100), 100, kStreamT0 - 20ms);
  s.addData(ramp(100, 5), 5, kStreamT0 - 5ms);
  s.addData(ramp(105, 5), 5, kStreamT0);
  // The cases rely on this first index, so the test stops here if the trimming left something
  // else.
  ASSERT_EQ(s.firstIndex(), 100);
  const Snap& c = GetParam();
  DataBlock b = s.snapshot(c.start, c.n);
  EXPECT_EQ(b.index, c.start);
  EXPECT_EQ(b.length(), c.n);
  EXPECT_EQ(b.values(), c.values);
  // The time belongs to the end of the requested range, measured from the newest block's time:
  // (start + n - totalLength) / rate. For start 103 and n 4 that is 107 - 110 = -3 values, or -3
  // ms at rate 1000.
  EXPECT_EQ(b.time - kStreamT0, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataStreamSnapshot,
                         ::testing::Values(Snap{"EndsWithTheNewestValue", 106, 4, {106, 107, 108, 109}, 0ms},
                                           Snap{"AcrossTheBlockBorder", 103, 4, {103, 104, 105, 106}, -3ms},
                                           Snap{"PastTheNewestValue", 108, 4, {108, 109, 0, 0}, 2ms},
                                           Snap{"WhollyInTheFuture", 2000, 2, {0, 0}, 1892ms},
                                           // Before the oldest held value: what is held is copied, the rest stays 0.
                                           Snap{"BeforeTheOldestValue", 98, 4, {0, 0, 100, 101}, -8ms},
                                           Snap{"Empty", 105, 0, {}, -5ms}),
                         [](const auto& info) { return info.param.name; });

// Six values at rate 3 make the offsets fractions of a millisecond. The negative cases tell
// truncation from rounding down, which would give -667 and -1334.
TEST(DataStream, SnapshotTimeTruncatesToWholeMillisecondsTowardZero) {
  DataStream s;
  s.init(100, 3);
  s.addData(ramp(0, 6), 6, kStreamT0);
  EXPECT_EQ(s.snapshot(6, 2).time - kStreamT0, 666ms);   // 2 / 3 s
  EXPECT_EQ(s.snapshot(0, 4).time - kStreamT0, -666ms);  // -2 / 3 s
  EXPECT_EQ(s.snapshot(0, 2).time - kStreamT0, -1333ms);
}

TEST(DataStream, SnapshotOfAnEmptyStreamIsZerosAtTheClocksTime) {
  DataStream s;
  s.init(100, 10);
  s.setClock([] { return kStreamT0 + 42ms; });
  DataBlock b = s.snapshot(77, 3);
  EXPECT_EQ(b.values(), (Values{0, 0, 0}));
  // With no block to measure from, the requested start of 77 is not kept and the index is 0.
  EXPECT_EQ(b.index, 0);
  EXPECT_EQ(b.time, kStreamT0 + 42ms);
}

TEST(DataStream, RunningIndexPassesTwoToTheThirtyTwo) {
  // One shared block of 2^20 values handed over 4097 times: 2^32 + 2^20 values, no copies.
  constexpr int64_t kBlock = int64_t{1} << 20;
  SharedSamples block = ramp(0, kBlock);
  DataStream s;
  // The bound lets three blocks stay, since 3 - 1 = 2 blocks does not exceed it. All of them point
  // to the same samples, so memory use stays at one block.
  s.init(2 * kBlock, 48000);
  for (int i = 0; i < 4097; ++i) s.addData(block, kBlock, kStreamT0);
  const int64_t total = (int64_t{1} << 32) + kBlock;
  EXPECT_EQ(s.totalLength(), total);
  // A 32-bit index would have wrapped by now; the last block must start at exactly 2^32.
  EXPECT_EQ(s.blocks().back().index, total - kBlock);
  expectInvariants(s);
  // Running index total - 3 is position kBlock - 3 of the block.
  DataBlock b = s.snapshot(total - 3, 5);
  EXPECT_EQ(b.index, total - 3);
  // The values are positions within the reused block, not running indexes. The last two requested
  // indexes lie past the newest value and read as zeros.
  EXPECT_EQ(b.values(), (Values{kBlock - 3, kBlock - 2, kBlock - 1, 0, 0}));
  EXPECT_EQ(s.latestSnapshot(2), (Values{kBlock - 2, kBlock - 1}));
}

TEST(DataStream, TimeSnapshotCarriesTheRate) {
  DataStream s;
  s.init(100, 250);
  s.addData(makeSamples({7, 8}), 2, kStreamT0);
  TimeStreamSnapshot t = s.timeSnapshot(3);
  EXPECT_EQ(t.rate, 250);
  EXPECT_EQ(t.samples, (Values{0, 7, 8}));
}

TEST(DataStream, RateBelowOneCountsAsOne) {
  DataStream s;
  s.init(10, 0);
  EXPECT_EQ(s.rate(), 1);
  s.addData(makeSamples({1}), 1, kStreamT0);
  // The range ends one value past the newest, which at rate 1 is one second. A rate of 0 taken as
  // it stands would leave nothing to divide by.
  EXPECT_EQ(s.snapshot(0, 2).time - kStreamT0, 1000ms);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(DataStream, ForEachLatestWalksTheNewestValuesInPlace) {
  DataStream s;
  s.init(9, 1000);
  s.addData(ramp(0, 100), 100, kStreamT0);
  s.addData(ramp(100, 5), 5, kStreamT0);
  s.addData(makeSamples({105, 106, 107, 108, 109, -1}), 5, kStreamT0);  // one padding value
  // Two blocks of 5 are held, so the counts cover nothing, part of a block, exactly one block,
  // both sides of the border, all 10 values and more than are held.
  for (int64_t n : {0, 1, 4, 5, 6, 10, 11, 500}) {
    Values seen;
    // Ranges are appended in the order of the calls, so the comparison also proves that the older
    // block is visited first.
    s.forEachLatest(n, [&](const double* begin, const double* end) { seen.insert(seen.end(), begin, end); });
    EXPECT_EQ(seen, s.latestSnapshotNoFill(n)) << n;
  }
  // Pointers into the blocks themselves: nothing was copied.
  const double* newest = nullptr;
  s.forEachLatest(2, [&](const double* begin, const double*) { newest = begin; });
  // The newest block counts 5 values, so the latest two start at position 5 - 2 = 3. Counting the
  // padding value would give 4.
  EXPECT_EQ(newest, s.blocks().back().data->data() + 3);
}

}  // namespace
}  // namespace quorvane
