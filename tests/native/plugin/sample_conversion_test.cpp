/*
 * Checks the conversion of raw sample bytes to int32_t and the pool of blocks that hold such
 * samples. Conversion is tried first on one run of bytes, then on the same kind of bytes cut into
 * two regions at each possible place. Output buffers in the conversion tests carry spare elements
 * set to 99, which show any write beyond the samples reported.
 */
#include <gtest/gtest.h>

#include "native/plugin/core/convert_samples.h"
#include "native/plugin/core/sample_block_pool.h"

namespace brelix {
namespace {

// Samples are not scaled to a common range. Format 0 is unsigned with its middle at 0x80, so 0x7F
// gives -1; the others are signed, low byte first, so in format 2 the bytes FF FF 7F give 8388607
// and 00 00 80 give -8388608.
TEST(ConvertSamplesTest, EachFormatKeepsItsOwnIntegerRange) {
  struct Case {
    int32_t format;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> samples;
  } cases[] = {
      {0, {0x00, 0x80, 0xFF, 0x7F}, {-128, 0, 127, -1}},
      {1, {0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x00}, {32767, -32768, -1, 1}},
      {2, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12}, {8388607, -8388608, -1, 0x123456}},
      {3, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0xFF}, {2147483647, INT32_MIN, -2}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> out(c.samples.size() + 1, 99);
    EXPECT_EQ(ConvertSamples(c.bytes.data(), uint32_t(c.bytes.size()), out.data(), c.format), c.samples.size());
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end() - 1), c.samples) << "format " << c.format;
    EXPECT_EQ(out.back(), 99) << "wrote past the end, format " << c.format;
  }
  std::vector<int32_t> out(2, 99);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // An unknown format converts nothing and leaves the output untouched.
  EXPECT_EQ(ConvertSamples(bytes, 4, out.data(), 7), 0u);
  EXPECT_EQ(out, (std::vector<int32_t>{99, 99}));
  EXPECT_EQ(SampleBytes(0), 1u);
  EXPECT_EQ(SampleBytes(1), 2u);
  EXPECT_EQ(SampleBytes(2), 3u);
  EXPECT_EQ(SampleBytes(3), 4u);
  EXPECT_EQ(SampleBytes(-1), 2u);
}

TEST(ConvertSamplesTest, ASampleSplitBetweenTheTwoRegionsIsJoined) {
  // 16-bit samples 0x0201, 0x0403, 0x0605 split at every byte; 24-bit ones at every byte too.
  struct Case {
    int32_t format;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> samples;
  } cases[] = {
      {1, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x0201, 0x0403, 0x0605}},
      {1, {0x01, 0x02, 0x03, 0x04, 0x05}, {0x0201, 0x0403}},  // an odd byte at the end is no sample
      {2, {0x01, 0x02, 0x03, 0x04, 0x05, 0xF6}, {0x030201, -0x09FAFC}},
      {3, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, {0x04030201, 0x08070605}},
      {7, {0x01, 0x02, 0x03, 0x04}, {}},
  };
  for (const auto& c : cases) {
    // Both ends are included, so each region is empty once. With format 1 and split 3, the bytes
    // 03 and 04 lie in different regions and must still give 0x0403.
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
      std::vector<int32_t> out(c.samples.size() + 1, 99);
      const auto n = ConvertRegions(c.bytes.data(), uint32_t(split), c.bytes.data() + split,
                                    uint32_t(c.bytes.size() - split), out.data(), c.format);
      ASSERT_EQ(n, c.samples.size()) << "format " << c.format << " split " << split;
      EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end() - 1), c.samples)
          << "format " << c.format << " split " << split;
      EXPECT_EQ(out.back(), 99) << "wrote past the end, format " << c.format << " split " << split;
    }
  }
}

TEST(SampleBlockPoolTest, ReusesBlocksFirstInFirstOutAndClearsThemAll) {
  SampleBlockPool pool;
  auto a = pool.Acquire(4);
  auto b = pool.Acquire(2);
  EXPECT_EQ(pool.created(), 2u);
  EXPECT_EQ(a->samples.size(), 4u);
  a->samples = {1, 2, 3, 4};
  a->count = 4;
  // Taken before the move, to recognise the block when it comes back.
  SampleBlock* first = a.get();
  pool.Recycle(std::move(a));
  pool.Recycle(std::move(b));
  auto again = pool.Acquire(6);
  EXPECT_EQ(again.get(), first);
  // The recycled block of 4 is grown to 6: old samples stay and only the added ones are zero, so
  // count, reset to 0, tells what is valid.
  EXPECT_EQ(again->samples, (std::vector<int32_t>{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(again->count, 0);
  EXPECT_EQ(pool.created(), 2u);
  pool.Recycle(std::move(again));
  pool.Clear();
  EXPECT_EQ(pool.created(), 0u);
  EXPECT_EQ(pool.freeBlocks(), 0u);
}

}  // namespace
}  // namespace brelix
