// The ALSA backend against ALSA itself: a private configuration whose default capture PCM is the
// file plugin reading a FIFO (over the null plugin), fed with tones that sox wrote.

#include "native/platform/alsa/alsa_capture_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "native/platform/alsa/alsa_capture_buffer.h"
#include "native/platform/platform.h"
#include "tests/native/platform/private_alsa_home.h"
#include "tests/native/platform/sox_tone.h"

namespace brelix::platform {
namespace {

using testing::PrivateAlsaHome;

// snd_card_next started at -1 yields the first card's index, and leaves -1 when there is none, so
// success alone does not prove that a card exists.
bool machineHasSoundCard() {
  int card = -1;
  return snd_card_next(&card) == 0 && card >= 0;
}

// Copies each entry while the callback runs, so that tests can look at the whole list after the
// enumeration has ended; the enumeration's own code comes back through result.
std::vector<CaptureDeviceEntry> listAll(CaptureSystem& system, ResultCode& result) {
  std::vector<CaptureDeviceEntry> entries;
  result = system.enumerateCaptureDevices([&](const CaptureDeviceEntry& e) {
    entries.push_back(e);
    return true;
  });
  return entries;
}

// std::get throws when the text holds another alternative than std::string, so a wrongly encoded
// text fails the test instead of being misread.
std::string utf8Of(const NativeText& text) { return std::get<std::string>(text.value); }

TEST(AlsaCaptureSystem, MachineWithoutSoundCardsListsNothingAndSaysNothing) {
  if (machineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  PrivateAlsaHome home;  // no .asoundrc: the system's own configuration
  ASSERT_TRUE(home.ready());
  auto platform = createPlatform("");  // the choice when the variable is unset
  ::testing::internal::CaptureStderr();
  ResultCode result = kResultFailed;
  auto entries = listAll(platform->capture(), result);
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, kResultOk);
  EXPECT_TRUE(entries.empty());
  // ALSA's default error handler prints to stderr when a PCM cannot be opened, so an empty capture
  // shows that probing a machine without cards stays silent as well as successful.
  EXPECT_EQ(printed, "");
}

// Derives the dependent fields so that they agree: 24 bits in 2 channels give a block of 2 * 24 /
// 8 = 6 bytes, and at 4000 frames per second 24000 bytes per second.
PcmFormat pcmFormat(uint16_t bits, uint16_t channels, uint32_t rate) {
  PcmFormat f;
  f.channels = channels;
  f.samplesPerSecond = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.averageBytesPerSecond = rate * f.blockAlign;
  return f;
}

// The first index where the two differ, -1 when equal.
long firstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  // An index instead of a yes or no lets a failed check print where the data first went wrong.
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

// Fixture for captures fed by hand. SetUp points the default PCM at a FIFO, open() builds a
// two-half buffer on it, and feedAndExpectHalf() pushes one period and reads it back. A fatal
// assertion inside these helpers only leaves the helper, which is why tests check buffer_ again
// after open().
class AlsaFifoCapture : public ::testing::Test {
 protected:
  static constexpr const char* kFifo = "capture-input";

  void SetUp() override {
    ASSERT_TRUE(home_.ready());
    ASSERT_TRUE(home_.useFifoAsDefaultCapture(kFifo));
  }

  std::vector<uint8_t> soxTone(const PcmFormat& f) {
    return testing::soxTone(home_.path("tone.raw"), f.bitsPerSample, f.channels, f.samplesPerSecond);
  }

  // Opens the default device with a buffer of two halves of halfBytes and its three events.
  void open(const PcmFormat& format, uint32_t halfBytes) {
    ASSERT_EQ(system_.createCaptureEndpoint(nullptr, endpoint_), kResultOk);
    ASSERT_EQ(endpoint_->createCaptureBuffer(format, 2 * halfBytes, buffer_), kResultOk);
    std::unique_ptr<CaptureNotify> notify;
    ASSERT_EQ(buffer_->queryNotifyInterface(notify), kResultOk);
    // Each half is announced by its last byte: with halves of 2000 bytes the offsets are 1999 and
    // 3999. The third event belongs to the stop and not to a position.
    ASSERT_EQ(notify->setNotificationPositions(
                  {{halfBytes - 1, &events_[0]}, {2 * halfBytes - 1, &events_[1]}, {kNotifyPositionStop, &events_[2]}}),
              kResultOk);
  }

  // Hands period k of source to the device and checks it arrives whole in half k % 2.
  void feedAndExpectHalf(const std::vector<uint8_t>& source, size_t period, uint32_t halfBytes) {
    // The ring holds two periods, so even periods land at offset 0 and odd ones at halfBytes. This
    // holds only if periods are fed in unbroken order from a fresh start.
    const size_t half = period % 2;
    ASSERT_LE((period + 1) * halfBytes, source.size());
    const uint8_t* expected = source.data() + period * halfBytes;
    ASSERT_TRUE(home_.feed(expected, halfBytes));
    NotifyEvent* wanted[] = {&events_[half]};
    // Waiting for this half's event alone means that data landing in the other half runs into the
    // 20 second limit and fails instead of passing unnoticed.
    ASSERT_EQ(waitForAnyEvent(wanted, std::chrono::seconds(20)).kind, WaitResult::Kind::signalled)
        << "period " << period;
    // Events stay set until reset. Without this, the wait for the period two later would return at
    // once, before its bytes had arrived.
    events_[half].reset();
    LockedRegions regions;
    ASSERT_EQ(buffer_->lock(static_cast<uint32_t>(half * halfBytes), halfBytes, regions), kResultOk);
    // The half lies within the ring and does not wrap, so the lock has to come back as one region
    // with an empty second one.
    EXPECT_EQ(regions.firstBytes, halfBytes);
    EXPECT_EQ(regions.secondBytes, 0u);
    EXPECT_EQ(firstDifference(regions.first, expected, halfBytes), -1) << "period " << period;
    EXPECT_EQ(buffer_->unlock(regions), kResultOk);
  }

  // Declared first, so that HOME already points at the private folder when system_ is built, and
  // the folder outlives the endpoint and the buffer.
  PrivateAlsaHome home_;
  alsa::AlsaCaptureSystem system_;
  std::unique_ptr<CaptureEndpoint> endpoint_;
  std::unique_ptr<CaptureBuffer> buffer_;
  NotifyEvent events_[3];
};

TEST_F(AlsaFifoCapture, DefaultDeviceIsListedFirstWithoutIdentifierWhenItOpens) {
  ResultCode result = kResultFailed;
  auto entries = listAll(system_, result);
  EXPECT_EQ(result, kResultOk);
  ASSERT_FALSE(entries.empty());
  // The missing identifier mirrors createCaptureEndpoint, where a null identifier asks for the
  // default device.
  EXPECT_FALSE(entries[0].identifier.has_value());
  EXPECT_EQ(utf8Of(entries[0].module), "");
  EXPECT_EQ(utf8Of(entries[0].description), "default");
  // Every other entry is a card's device with its own identifier.
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_TRUE(entries[i].identifier.has_value());
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(utf8Of(entries[i].module).rfind("hw:CARD=", 0), 0u);
  }
}

struct StreamCase {
  const char* name;
  uint16_t bits;
  uint16_t channels;
  uint32_t rate;
};

// Adds the format parameter to the FIFO fixture, so the same period test runs once for each
// StreamCase and can use the helpers above.
class AlsaFifoStream : public AlsaFifoCapture, public ::testing::WithParamInterface<StreamCase> {};

// Each half is one period of rate / 8 frames; every case keeps a period within one atomic FIFO
// write (4096 bytes).
TEST_P(AlsaFifoStream, TonePeriodsArriveWholeInAlternateHalves) {
  const StreamCase c = GetParam();
  const PcmFormat format = pcmFormat(c.bits, c.channels, c.rate);
  // The four cases give periods of 500, 2000, 3000 and 4000 bytes; the last is 4000 / 8 = 500
  // frames of 8 bytes. A higher rate or a wider format could exceed the 4096 byte limit and let
  // the reader see part of a period.
  const uint32_t halfBytes = c.rate / 8 * format.blockAlign;
  const auto tone = soxTone(format);
  ASSERT_GE(tone.size(), 6u * halfBytes) << "sox did not write the tone";

  open(format, halfBytes);
  ASSERT_NE(buffer_, nullptr);
  PcmFormat actual;
  ASSERT_EQ(buffer_->getFormat(actual), kResultOk);
  EXPECT_EQ(actual, format);
  ASSERT_EQ(buffer_->startLooping(), kResultOk);
  // Six periods go round the ring three times, so each half is also checked after being
  // overwritten.
  for (size_t period = 0; period < 6; ++period) feedAndExpectHalf(tone, period, halfBytes);

  home_.closeFifo();  // the reader no longer waits for data
  EXPECT_EQ(buffer_->stop(), kResultOk);
  EXPECT_TRUE(events_[2].isSet());
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaFifoStream,
                         ::testing::Values(StreamCase{"U8_mono_4000", 8, 1, 4000},
                                           StreamCase{"S16_mono_8000", 16, 1, 8000},
                                           StreamCase{"S24_3LE_stereo_4000", 24, 2, 4000},
                                           StreamCase{"S32_stereo_4000", 32, 2, 4000}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST_F(AlsaFifoCapture, StartsAgainAfterStopFromTheFirstHalf) {
  const PcmFormat format = pcmFormat(16, 1, 8000);
  const uint32_t halfBytes = 1000 * format.blockAlign;
  const auto tone = soxTone(format);
  ASSERT_GE(tone.size(), 4u * halfBytes);
  open(format, halfBytes);
  ASSERT_NE(buffer_, nullptr);

  ASSERT_EQ(buffer_->startLooping(), kResultOk);
  feedAndExpectHalf(tone, 0, halfBytes);
  // The FIFO is closed before the stop because a reader waiting on an empty FIFO would otherwise
  // have nothing to wake it.
  home_.closeFifo();
  ASSERT_EQ(buffer_->stop(), kResultOk);
  EXPECT_TRUE(events_[2].isSet());
  // The stop has just set the third event; clearing all of them makes any later signal belong to
  // the second run.
  for (auto& e : events_) e.reset();

  // Has to come before the restart: with no writer the new run would read end-of-file instead of
  // waiting for the next period.
  ASSERT_TRUE(home_.reopenFifo(kFifo));
  ASSERT_EQ(buffer_->startLooping(), kResultOk);
  // If the restart kept the old write position, these bytes would fill the second half and the
  // wait for the first half's event would time out.
  feedAndExpectHalf(tone, 2, halfBytes);  // an even period: it lands in the first half again
  feedAndExpectHalf(tone, 3, halfBytes);
  home_.closeFifo();
  ASSERT_EQ(buffer_->stop(), kResultOk);
}

TEST_F(AlsaFifoCapture, ReleasingARunningBufferEndsItsReader) {
  const PcmFormat format = pcmFormat(16, 1, 8000);
  open(format, 2000);
  ASSERT_NE(buffer_, nullptr);
  ASSERT_EQ(buffer_->startLooping(), kResultOk);
  // Nothing was fed, so the reader may be waiting inside a read; end-of-file lets it return and be
  // joined below.
  home_.closeFifo();
  buffer_.reset();  // joins the reader; a hang here is the fault
  endpoint_.reset();
}

// The read an unplugged USB device answers: the real reads until one half has come, then
// "no such device" for good.
std::atomic<long> framesBeforeUnplug{0};
snd_pcm_sframes_t readUntilUnplugged(snd_pcm_t* pcm, void* to, snd_pcm_uframes_t frames) {
  // ALSA reports errors as negative errno values. The counter never rises again within a run, so
  // once it is used up each further read fails the same way.
  if (framesBeforeUnplug.load() <= 0) return -ENODEV;
  snd_pcm_sframes_t got = snd_pcm_readi(pcm, to, frames);
  // Only frames really delivered count; an error or an empty read leaves the allowance as it was.
  // The counter is atomic because the test sets it while the reader thread lowers it.
  if (got > 0) framesBeforeUnplug -= got;
  return got;
}

TEST_F(AlsaFifoCapture, AReadThatFailsForGoodEndsTheCaptureAndSaysWhy) {
  const PcmFormat format = pcmFormat(16, 1, 8000);
  const uint32_t halfBytes = 1000 * format.blockAlign;
  const auto tone = soxTone(format);
  ASSERT_GE(tone.size(), 2u * halfBytes);
  open(format, halfBytes);
  // The read hook and running() are reached through the concrete ALSA class, as the test otherwise
  // holds only a CaptureBuffer.
  auto* alsaBuffer = dynamic_cast<alsa::AlsaCaptureBuffer*>(buffer_.get());
  ASSERT_NE(alsaBuffer, nullptr);
  // 1000 frames of 2 bytes are exactly one half, so the failure falls on the boundary between the
  // halves. The hook is installed before the start so that the first read already goes through it.
  framesBeforeUnplug = 1000;
  alsaBuffer->setReadFunctionForTesting(&readUntilUnplugged);

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(buffer_->startLooping(), kResultOk);
  feedAndExpectHalf(tone, 0, halfBytes);  // what came before the failure is delivered whole
  // The deadline turns a reader that keeps retrying into a failed check below instead of an
  // endless loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (alsaBuffer->running() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(alsaBuffer->running()) << "the buffer gives up on a device that is gone";
  EXPECT_NE(printed.find("capture: reading from default failed: No such device"), std::string::npos) << printed;
  EXPECT_FALSE(events_[1].isSet()) << "nothing more arrives";

  EXPECT_EQ(buffer_->stop(), kResultOk);
  EXPECT_TRUE(events_[2].isSet()) << "the capture thread still hears the stop";
  EXPECT_EQ(buffer_->startLooping(), kResultNoDevice) << "a buffer of a device that went away cannot start again";
}

TEST_F(AlsaFifoCapture, BufferRequestsThatCannotBeServedFail) {
  ASSERT_EQ(system_.createCaptureEndpoint(nullptr, endpoint_), kResultOk);
  std::unique_ptr<CaptureBuffer> buffer;
  PcmFormat twelveBits = pcmFormat(16, 1, 8000);
  // Changed after pcmFormat, so the block size stays that of 16 bits and the sample width is the
  // only odd field. The check accepts any failure code here, unlike the two that follow.
  twelveBits.bitsPerSample = 12;
  EXPECT_TRUE(failed(endpoint_->createCaptureBuffer(twelveBits, 4000, buffer)));
  // Stereo 16-bit frames take 4 bytes, and 4002 bytes would make halves of 2001, which 4 does not
  // divide.
  EXPECT_EQ(endpoint_->createCaptureBuffer(pcmFormat(16, 2, 8000), 4002, buffer), kResultInvalidArgument)
      << "halves must be whole frames";
  EXPECT_EQ(endpoint_->createCaptureBuffer(pcmFormat(16, 1, 8000), 0, buffer), kResultInvalidArgument);
  EXPECT_EQ(buffer, nullptr);
}

TEST(AlsaCaptureSystemIdentifiers, UnknownIdentifierIsNoDevice) {
  alsa::AlsaCaptureSystem system;
  DeviceGuid unknown;
  unknown.data1 = 0x12345678;
  std::unique_ptr<CaptureEndpoint> endpoint;
  // An unknown identifier has to be refused; falling back to the default device would record from
  // the wrong input without a word.
  EXPECT_EQ(system.createCaptureEndpoint(&unknown, endpoint), kResultNoDevice);
  EXPECT_EQ(endpoint, nullptr);
}

TEST(AlsaCaptureCaps, ChannelCountComesFromTheHardwareParameters) {
  PrivateAlsaHome home;
  ASSERT_TRUE(home.ready());
  // A converting PCM whose device side has three channels: without channel conversion that is
  // the only count it offers.
  home.writeAsoundrc("pcm.!default {\n  type plug\n  slave { pcm \"null\"\n  channels 3 }\n}\n");
  alsa::AlsaCaptureSystem system;
  std::unique_ptr<CaptureEndpoint> endpoint;
  // The configuration is written before the system is created and the endpoint opened, and the
  // null identifier selects the default PCM it defines.
  ASSERT_EQ(system.createCaptureEndpoint(nullptr, endpoint), kResultOk);
  CaptureCaps caps;
  ASSERT_EQ(endpoint->getCaps(caps), kResultOk);
  EXPECT_EQ(caps.channels, 3u);
}

}  // namespace
}  // namespace brelix::platform
