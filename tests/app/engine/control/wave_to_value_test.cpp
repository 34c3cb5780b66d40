// One channel of a raw block into values: the 24-bit scaling of each sample width, the digital
// sensitivity and the sensor's frequency correction.
#include "app/engine/control/source_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quorvane {
namespace {

// A digital sensitivity: count counts stand for value of unit.
inline CalibrationDigitalInput digitalSensitivity(int64_t count, double value, const std::string& unit) {
  CalibrationDigitalInput d;
  d.count = count;
  d.value = value;
  d.unit = unit;
  return d;
}

TEST(WaveToValue, ScalesEachSampleWidthToTwentyFourBits) {
  struct Case {
    int32_t sample;
    SampleFormat format;
    int64_t scaled;
  };
  // Narrower samples are multiplied up, by 65536 for PCM8 and 256 for PCM16, and PCM24 passes
  // unchanged. PCM32 is divided by 256, rounding toward zero: -255 gives 0 and -257 gives -1,
  // where an arithmetic right shift would give -1 and -2. The last row needs a 64-bit result,
  // since its product overflows int32_t.
  const Case cases[] = {
      {127, SampleFormat::PCM8, 127 * 65536},
      {-128, SampleFormat::PCM8, -8388608},
      {16384, SampleFormat::PCM16, 4194304},
      {-32768, SampleFormat::PCM16, -8388608},
      {8388607, SampleFormat::PCM24, 8388607},
      {-255, SampleFormat::PCM32, 0},
      {-256, SampleFormat::PCM32, -1},
      {-257, SampleFormat::PCM32, -1},
      {511, SampleFormat::PCM32, 1},
      {std::numeric_limits<int32_t>::min(), SampleFormat::PCM32, -8388608},
      {std::numeric_limits<int32_t>::max(), SampleFormat::PCM16, int64_t{2147483647} * 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WaveToValue::scaleTo24Bits(c.sample, c.format), c.scaled) << c.sample;
  }
}

TEST(WaveToValue, TakesOneChannelThroughTheSensitivity) {
  Sensitivity mic;
  mic.digitalInput = digitalSensitivity(8388607, 1.0, "");
  // Samples are interleaved by frame, so channel 0 is 16384, 32767, 0 and channel 1 is -1, -2, -3.
  const std::vector<int32_t> block = {16384, -1, 32767, -2, 0, -3};  // 3 frames, 2 channels
  auto ch0 = WaveToValue(false, 48000, SampleFormat::PCM16, mic).convert(block, 2, 3, 0);
  ASSERT_EQ(ch0.size(), 3u);
  EXPECT_DOUBLE_EQ(ch0[0], 16384.0 * 256 / 8388607);  // 0.50000006
  // 32767 * 256 = 8388352 falls 255 counts short of 8388607, about 3e-5 below 1, hence the loose
  // tolerance.
  EXPECT_NEAR(ch0[1], 1.0, 1e-4);
  EXPECT_EQ(ch0[2], 0.0);
  // Read as PCM24 the same numbers are not scaled up; frame 2 of channel 1 is block[2 * 2 + 1] =
  // -3.
  auto ch1 = WaveToValue(false, 48000, SampleFormat::PCM24, mic).convert(block, 2, 3, 1);
  EXPECT_DOUBLE_EQ(ch1[2], -3.0 / 8388607);
}

TEST(WaveToValue, CorrectsSensorsForTheRateButNotMicrophones) {
  Sensitivity s;
  s.digitalInput = digitalSensitivity(40000, 1.0, "m/s^2");
  const std::vector<int32_t> block = {400000};
  struct Case {
    bool isSensor;
    int64_t rate;
    double value;
  };
  // 400000 / 40000 gives 10 for both rows; only the sensor's value is then divided by the
  // correction for 22050 Hz, giving about 9.795.
  const Case cases[] = {
      {true, 22050, 10.0 / 1.02091196},
      {false, 22050, 10.0},
  };
  for (const auto& c : cases) {
    auto v = WaveToValue(c.isSensor, c.rate, SampleFormat::PCM24, s).convert(block, 1, 1, 0);
    EXPECT_NEAR(v[0], c.value, 1e-12) << c.isSensor;
  }
}

TEST(WaveToValue, RefusesABlockShorterThanItsFrames) {
  Sensitivity s;
  const std::vector<int32_t> block(5);
  // 3 frames of 2 channels need 6 samples and the block has 5.
  EXPECT_THROW(WaveToValue(false, 48000, SampleFormat::PCM24, s).convert(block, 2, 3, 0), std::invalid_argument);
  // The 4 samples needed are there, but channel indexes start at 0, so 2 is out of range for 2
  // channels.
  EXPECT_THROW(WaveToValue(false, 48000, SampleFormat::PCM24, s).convert(block, 2, 2, 2), std::invalid_argument);
  // A block longer than its frames is accepted: the fifth sample adds no value.
  EXPECT_EQ(WaveToValue(false, 48000, SampleFormat::PCM24, s).convert(block, 2, 2, 1).size(), 2u);
}

}  // namespace
}  // namespace quorvane
