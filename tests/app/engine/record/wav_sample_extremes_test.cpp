// The extremes of each channel in a run of stored frames, both builds, against a plain search
// over the samples decoded on their own here: every bit depth, channel counts that do and do not
// fill a vector evenly, runs shorter than a vector, ties, and the full range of each size.
#include "app/engine/record/wav_sample_extremes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quorvane::wav {
namespace {

// Little-endian bytes of interleaved samples; 8-bit samples are stored around 128.
std::vector<unsigned char> encode(const std::vector<int32_t>& samples, int bits) {
  const int bytes = bits / 8;
  std::vector<unsigned char> out;
  for (int32_t v : samples) {
    const auto u = static_cast<uint32_t>(bits == 8 ? v + 128 : v);
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<unsigned char>(u >> (8 * b)));
  }
  return out;
}

// The first frame of each channel's lowest and highest sample, by a plain search.
std::vector<SampleExtremes> reference(const std::vector<int32_t>& samples, int64_t frames, int channels) {
  std::vector<SampleExtremes> out(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    auto at = [&](int64_t i) { return samples[static_cast<size_t>(i * channels + c)]; };
    for (int64_t i = 1; i < frames; ++i) {
      auto& e = out[static_cast<size_t>(c)];
      if (at(i) < at(e.lowest)) e.lowest = i;
      if (at(i) > at(e.highest)) e.highest = i;
    }
  }
  return out;
}

using Finder = void (*)(const unsigned char*, int64_t, int, int, std::span<SampleExtremes>);

struct Build {
  const char* name;
  Finder find;
  bool available;
};

std::vector<Build> builds() {
  return {{"portable", findSampleExtremesPortable, true},
          {"wide", findSampleExtremesWide, wideSampleExtremesAvailable()},
          {"chosen", findSampleExtremes, true}};
}

void expectSame(const std::vector<SampleExtremes>& got, const std::vector<SampleExtremes>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t c = 0; c < got.size(); ++c) {
    EXPECT_EQ(got[c].lowest, want[c].lowest) << "channel " << c;
    EXPECT_EQ(got[c].highest, want[c].highest) << "channel " << c;
  }
}

TEST(WavSampleExtremesTest, EveryBuildFindsTheFirstExtremesOfEveryChannel) {
  std::mt19937 rng(17);
  for (int bits : {8, 16, 24, 32}) {
    const int32_t top = bits == 32 ? INT32_MAX : (1 << (bits - 1)) - 1;
    const int32_t bottom = bits == 32 ? INT32_MIN : -(1 << (bits - 1));
    for (int channels : {1, 2, 3, 4, 6, 8, 16, 64}) {
      for (int64_t frames : {1, 3, 4, 7, 8, 9, 33, 1000, 4099}) {
        // Narrow values tie often; wide ones reach both ends of the sample size.
        for (bool narrow : {true, false}) {
          SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels, " +
                       std::to_string(frames) + " frames" + (narrow ? ", narrow" : ", full range"));
          std::uniform_int_distribution<int32_t> d(narrow ? -3 : bottom, narrow ? 3 : top);
          std::vector<int32_t> samples(static_cast<size_t>(frames * channels));
          for (auto& s : samples) s = d(rng);
          if (!narrow && frames > 2) {
            // Both ends of the range, twice each in the last channel: the first must be found.
            const size_t last = static_cast<size_t>(channels - 1);
            samples[static_cast<size_t>(frames / 2) * static_cast<size_t>(channels) + last] = top;
            samples[static_cast<size_t>(frames - 1) * static_cast<size_t>(channels) + last] = top;
            samples[last] = bottom;
            samples[static_cast<size_t>(frames - 2) * static_cast<size_t>(channels) + last] = bottom;
          }
          const std::vector<unsigned char> bytes = encode(samples, bits);
          const std::vector<SampleExtremes> want = reference(samples, frames, channels);
          for (const Build& build : builds()) {
            if (!build.available) continue;
            SCOPED_TRACE(build.name);
            std::vector<SampleExtremes> got(static_cast<size_t>(channels), {-1, -1});
            build.find(bytes.data(), frames, bits, channels, got);
            expectSame(got, want);
          }
        }
      }
    }
  }
}

// The wide build counts its vectors in 32 bits and takes a long run in pieces: an extreme tied
// across a piece's end stays with the earlier frame.
TEST(WavSampleExtremesTest, LongRunsKeepTheEarliestOfTiedExtremes) {
  const int64_t frames = (int64_t{1} << 24) + 100;
  std::vector<int32_t> samples(static_cast<size_t>(frames), 0);
  const int64_t early = (int64_t{1} << 24) - 3, late = (int64_t{1} << 24) + 50;
  samples[static_cast<size_t>(early)] = 127;
  samples[static_cast<size_t>(late)] = 127;
  samples[static_cast<size_t>(late + 1)] = -128;
  const std::vector<unsigned char> bytes = encode(samples, 8);
  for (const Build& build : builds()) {
    if (!build.available) continue;
    SCOPED_TRACE(build.name);
    std::vector<SampleExtremes> got(1, {-1, -1});
    build.find(bytes.data(), frames, 8, 1, got);
    EXPECT_EQ(got[0].highest, early);
    EXPECT_EQ(got[0].lowest, late + 1);
  }
}

TEST(WavSampleExtremesTest, NothingToSearchLeavesTheAnswerAlone) {
  const std::vector<unsigned char> bytes(16, 0);
  for (const Build& build : builds()) {
    SCOPED_TRACE(build.name);
    std::vector<SampleExtremes> got(2, {-1, -1});
    build.find(bytes.data(), 0, 16, 2, got);
    build.find(bytes.data(), 2, 16, 0, got);
    build.find(bytes.data(), 2, 16, 2, std::span(got).first(1));  // shorter than the channels
    EXPECT_EQ(got[0].lowest, -1);
    EXPECT_EQ(got[1].highest, -1);
  }
}

}  // namespace
}  // namespace quorvane::wav
