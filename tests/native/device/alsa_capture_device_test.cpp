// The capture device on the machine's own backend: ALSA's file plugin (reading a FIFO, over the
// null plugin) as the default capture PCM of a private configuration, fed period by period with
// sox tones, through the device code to its listener.

#include <gtest/gtest.h>

#include "native/device/capture_device.h"
#include "native/platform/platform.h"
#include "tests/native/device/recording_listener.h"
#include "tests/native/platform/private_alsa_home.h"
#include "tests/native/platform/sox_tone.h"

namespace brelix {
namespace {

using platform::testing::PrivateAlsaHome;

class AlsaCaptureDevice : public ::testing::Test {
 protected:
  static constexpr const char* kFifo = "capture-input";
  void SetUp() override {
    ASSERT_TRUE(home_.ready());
    ASSERT_TRUE(home_.useFifoAsDefaultCapture(kFifo));
  }
  PrivateAlsaHome home_;
  std::shared_ptr<platform::Platform> platform_ = platform::createPlatform("");  // as with the variable unset
};

TEST_F(AlsaCaptureDevice, DefaultDeviceIsListedWithAnEmptyIdAndItsChannelCount) {
  CaptureDevice device(platform_);
  std::vector<CaptureDeviceInfo> list;
  ASSERT_TRUE(device.EnumerateCaptureDevices(list));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].id, "");
  EXPECT_EQ(list[0].name, "default");
  EXPECT_EQ(list[0].chs, 1);  // the null plugin takes any count; it surely gives one
  EXPECT_TRUE(list[0].guid.isZero());
}

struct ToneCase {
  const char* name;
  int32_t formatCode;
  unsigned bits;
  int32_t channels;
};

class AlsaCaptureDeviceTone : public AlsaCaptureDevice, public ::testing::WithParamInterface<ToneCase> {};

// At 8000 Hz a half is 1000 frames; every case keeps it within one atomic FIFO write (4096 bytes).
TEST_P(AlsaCaptureDeviceTone, EachPeriodReachesTheListenerWholeAndInOrder) {
  const ToneCase c = GetParam();
  constexpr int32_t kRate = 8000;
  const uint32_t halfBytes = CaptureDevice::PeriodFrames(kRate) * (c.bits / 8) * c.channels;
  const auto tone = platform::testing::soxTone(home_.path("tone.raw"), c.bits, c.channels, kRate);
  constexpr size_t kPeriods = 6;
  ASSERT_GE(tone.size(), kPeriods * halfBytes) << "sox did not write the tone";

  CaptureDevice device(platform_);
  testing::RecordingListener listener;
  ASSERT_TRUE(device.StartCapture("", kRate, c.channels, c.formatCode, &listener)) << device.LastErrorText();
  EXPECT_EQ(device.bufferBytes(), 2 * halfBytes);
  for (size_t k = 0; k < kPeriods; ++k) {
    ASSERT_TRUE(home_.feed(tone.data() + k * halfBytes, halfBytes));
    ASSERT_TRUE(listener.waitForCalls(k + 1)) << "period " << k;
  }
  home_.closeFifo();  // from here the reader gets silence instead of waiting
  device.StopCapture();

  auto calls = listener.calls();
  ASSERT_GE(calls.size(), kPeriods);
  for (size_t k = 0; k < kPeriods; ++k) {
    EXPECT_EQ(calls[k].formatCode, c.formatCode);
    EXPECT_EQ(calls[k].length2, 0u);
    ASSERT_EQ(calls[k].bytes.size(), halfBytes);
    EXPECT_TRUE(std::equal(calls[k].bytes.begin(), calls[k].bytes.end(), tone.begin() + k * halfBytes))
        << "period " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaCaptureDeviceTone,
                         ::testing::Values(ToneCase{"U8_stereo", 0, 8, 2}, ToneCase{"S16_mono", 1, 16, 1},
                                           ToneCase{"S24_3LE_mono", 2, 24, 1}, ToneCase{"S32_mono", 3, 32, 1}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

TEST_F(AlsaCaptureDevice, UnknownIdFailsWithTheDeviceText) {
  CaptureDevice device(platform_);
  testing::RecordingListener listener;
  EXPECT_FALSE(device.StartCapture("hw:CARD=Absent,DEV=0", 8000, 1, 1, &listener));
  EXPECT_EQ(device.LastErrorText(), "No device found with required guid for hw:CARD=Absent,DEV=0");
}

}  // namespace
}  // namespace brelix
