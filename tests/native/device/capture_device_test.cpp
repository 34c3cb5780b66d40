/*
 * Drives CaptureDevice on a simulated platform and checks what reaches the listener, the texts of
 * failures and the release of buffers. A typical test starts a capture, has frames written into
 * the simulated buffer, waits until the listener holds the expected calls and stops the device. It
 * then compares the bytes with samples computed afresh from the same signal settings. The wait
 * must come before the stop, because data is handed over on a capture thread.
 */
#include "native/device/capture_device.h"

#include <gtest/gtest.h>

#include "native/platform/sim/sim_platform.h"
#include "native/platform/sim/sim_signal.h"
#include "tests/native/device/recording_listener.h"

namespace brelix {
namespace {

using platform::sim::SimPlatform;
using platform::sim::SimStep;
using testing::RecordingListener;

// Manual pacing leaves it to the tests when frames arrive, which makes the number of listener
// calls exact. The default device is not the first entry, so opening the default can be told from
// falling back on the first.
constexpr const char* kSetup = R"js({"pacing": "manual", "devices": [
  {"key": "acc", "name": "Accelerometer (ABC123)", "id": "{0.0.1.00000000}.{acc}", "channels": 2,
   "guid": "6b29fc40-ca47-1067-b31d-00dd010662da",
   "signals": [{"tones": [{"frequency": 159.2, "amplitude": 500000}]}, {"tones": [{"frequency": 80, "amplitude": 7000}]}]},
  {"key": "mic", "name": "Microphone", "id": "{0.0.1.00000000}.{mic}", "channels": 1, "default": true,
   "signals": [{"tones": [{"frequency": 1000, "amplitude": 400000}], "noise": 50, "seed": 3}]},
  {"key": "primary", "name": "Primary Sound Capture Driver", "id": "", "defaultEntry": true, "channels": 1}
]})js";

class CaptureDeviceTest : public ::testing::Test {
 protected:
  // Declared first, since the initialiser of device uses it. The lambda returns a pointer, and the
  // fatal ASSERT macros need a function returning void, so a faulty setup is reported with
  // EXPECT_TRUE.
  std::shared_ptr<SimPlatform> sim = [] {
    std::string error;
    auto p = SimPlatform::fromJson(kSetup, &error);
    EXPECT_TRUE(p) << error;
    return p;
  }();
  CaptureDevice device{sim};
  RecordingListener listener;

  static constexpr const char* kAcc = "{0.0.1.00000000}.{acc}";

  // Fills frames on the device's buffer as the hardware would.
  void fill(const std::string& key, uint32_t frames) {
    // The ASSERT in the callback returns from the callback alone: it keeps a null buffer from
    // being used on the next line, while the test goes on.
    sim->withLatestBuffer(key, [&](platform::sim::SimCaptureBuffer* b) {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->fillFrames(frames), frames);
    });
  }
  // Recomputes what the listener should hold, with the channels of a frame side by side. fromFrame
  // counts from the start of the capture, not from the start of the buffer: at 48000 Hz the third
  // half begins at frame 12000, although it lies at the buffer's beginning.
  std::vector<uint8_t> expectedBytes(const std::string& key, uint64_t fromFrame, uint32_t frames, uint32_t channels,
                                     uint32_t rate, uint32_t bytesPerSample) {
    std::vector<uint8_t> out;
    const auto* d = &sim->config().devices[0];
    for (const auto& c : sim->config().devices) {
      if (c.key == key) d = &c;
    }
    for (uint64_t f = fromFrame; f < fromFrame + frames; ++f) {
      for (uint32_t ch = 0; ch < channels; ++ch) {
        uint8_t s[4];
        int32_t v = ch < d->signals.size() ? d->signals[ch].sample24(f, rate) : 0;
        uint32_t n = platform::sim::encodeSample(v, bytesPerSample, s);
        out.insert(out.end(), s, s + n);
      }
    }
    return out;
  }
};

// An eighth of a second is taken if the rate divides evenly, then a quarter, then the whole
// second. 44100 / 8 leaves a remainder, so a quarter gives 11025; 22050 divides by neither 8 nor 4
// and yields 22050, since a half is not tried.
TEST(CaptureDevicePeriodTest, PeriodIsAnEighthOrAQuarterOrAWholeSecond) {
  struct Case {
    uint32_t rate, frames;
  } cases[] = {{48000, 6000},  {44100, 11025}, {16000, 2000}, {8000, 1000}, {11025, 11025},
               {96000, 12000}, {22050, 22050}, {44, 11},      {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(CaptureDevice::PeriodFrames(c.rate), c.frames) << c.rate;
}

// Buffer size is 2 * period frames * channels * bytes per sample. For 11025 Hz, stereo, 16 bits
// the period is a whole second, so one half is 11025 * 4 = 44100 bytes and the buffer 88200.
TEST_F(CaptureDeviceTest, BufferIsTwoHalvesOfOnePeriod) {
  struct Case {
    int32_t rate, channels, format;
    uint32_t bufferBytes;
    uint16_t bits;
  } cases[] = {
      {48000, 2, 1, 48000, 16},                                                   // H = 24000
      {44100, 1, 2, 66150, 24},                                                   // H = 33075
      {48000, 2, 3, 96000, 32}, {8000, 1, 0, 2000, 8}, {48000, 1, 7, 24000, 16},  // an unknown format code opens 16-bit
      {11025, 2, 1, 88200, 16},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(device.StartCapture(kAcc, c.rate, c.channels, c.format, &listener)) << device.LastErrorText();
    EXPECT_EQ(device.bufferBytes(), c.bufferBytes) << c.rate << " " << c.format;
    const auto& f = device.format();
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.samplesPerSecond, uint32_t(c.rate));
    EXPECT_EQ(f.bitsPerSample, c.bits);
    EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(f.averageBytesPerSecond, uint32_t(c.rate * c.channels * c.bits / 8));
    EXPECT_EQ(f.extraSize, 0);
    EXPECT_EQ(device.channels(), c.channels);
    device.StopCapture();
    EXPECT_FALSE(device.isOpen());
  }
}

TEST_F(CaptureDeviceTest, EachHalfReachesTheListenerInOrderOnTheCaptureThread) {
  ASSERT_TRUE(device.StartCapture(kAcc, 48000, 2, 2, &listener));
  for (size_t half = 0; half < 3; ++half) {  // the third goes round into the first half again
    fill("acc", 6000);
    // The buffer has room for two halves, so the next fill waits until this one has been
    // delivered; otherwise new frames could overwrite bytes not yet read.
    ASSERT_TRUE(listener.waitForCalls(half + 1));
  }
  device.StopCapture();
  auto calls = listener.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].length1, 36000u);
    EXPECT_EQ(calls[i].length2, 0u);
    EXPECT_EQ(calls[i].formatCode, 2);
    EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[i].bytes, expectedBytes("acc", 6000 * i, 6000, 2, 48000, 3)) << "half " << i;
  }
}

TEST_F(CaptureDeviceTest, WrappedLockDeliversBothRegionsInOrder) {
  ASSERT_TRUE(device.StartCapture(kAcc, 8000, 2, 1, &listener));
  // Set before the fill, because the filled half is what makes the capture thread lock. 1000
  // frames at 4 bytes are 4000 bytes, which the split at 1000 divides into 1000 and 3000.
  sim->withLatestBuffer("acc", [](auto* b) { b->splitNextLock(1000); });
  fill("acc", 1000);
  ASSERT_TRUE(listener.waitForCalls(1));
  device.StopCapture();
  auto calls = listener.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].length1, 1000u);
  EXPECT_EQ(calls[0].length2, 3000u);
  EXPECT_EQ(calls[0].bytes, expectedBytes("acc", 0, 1000, 2, 8000, 2));
}

TEST_F(CaptureDeviceTest, AFailedLockSkipsOnlyThatHalf) {
  ASSERT_TRUE(device.StartCapture(kAcc, 8000, 1, 1, &listener));
  sim->withLatestBuffer("acc", [](auto* b) { b->failNextLocks(1, platform::kResultFailed); });
  fill("acc", 1000);
  // A half whose lock failed produces no call to wait for, so the test watches the armed failure
  // being used up instead. Filling again before that would leave open which of the two halves the
  // failure hits.
  auto failurePending = [&] {
    int n = 0;
    sim->withLatestBuffer("acc", [&](auto* b) { n = b->pendingLockFailures(); });
    return n;
  };
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (failurePending() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  fill("acc", 1000);
  ASSERT_TRUE(listener.waitForCalls(1));
  device.StopCapture();
  auto calls = listener.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The data starts at frame 1000: the first half is dropped, not delivered late.
  EXPECT_EQ(calls[0].bytes, expectedBytes("acc", 1000, 1000, 1, 8000, 2));
}

TEST_F(CaptureDeviceTest, StopEndsTheThreadThroughTheStopEvent) {
  ASSERT_TRUE(device.StartCapture(kAcc, 48000, 2, 1, &listener));
  device.StopCapture();
  // No wait ran out, so it was the stop event that woke the thread and not the time limit.
  EXPECT_EQ(sim->waitTimeouts(), 0u);
  EXPECT_FALSE(device.isRunning());
  EXPECT_EQ(sim->liveBuffers("acc"), 0u);
}

TEST_F(CaptureDeviceTest, StopWithoutTheStopEventEndsThroughTheTimeOut) {
  sim->setWithholdStopEvent("acc", true);
  ASSERT_TRUE(device.StartCapture(kAcc, 48000, 2, 1, &listener));
  device.StopCapture();
  // With the event withheld, the thread can notice the stop only when its wait runs out, so the
  // stop takes longer but still ends.
  EXPECT_GE(sim->waitTimeouts(), 1u);
  EXPECT_FALSE(device.isRunning());
  EXPECT_EQ(sim->liveBuffers("acc"), 0u);
}

TEST_F(CaptureDeviceTest, AFailingWaitEndsTheThread) {
  sim->setFailure(SimStep::wait, platform::kResultFailed);
  // The start still succeeds, as the wait that fails is made afterwards on the capture thread,
  // which then ends without a call.
  ASSERT_TRUE(device.StartCapture(kAcc, 8000, 1, 1, &listener));
  fill("acc", 1000);
  device.StopCapture();
  EXPECT_EQ(listener.count(), 0u);
}

// The entry listed with an empty id is the primary driver, yet the buffer is opened on the
// microphone, which is marked as default.
TEST_F(CaptureDeviceTest, EmptyIdOpensTheDefaultDevice) {
  ASSERT_TRUE(device.StartCapture("", 8000, 1, 1, &listener)) << device.LastErrorText();
  EXPECT_EQ(sim->liveBuffers("mic"), 1u);
  EXPECT_EQ(sim->liveBuffers("acc"), 0u);
  fill("mic", 1000);
  ASSERT_TRUE(listener.waitForCalls(1));
  device.StopCapture();
  EXPECT_EQ(listener.calls()[0].bytes, expectedBytes("mic", 0, 1000, 1, 8000, 2));
}

// A listed entry without identifier (the system's primary driver) is asked for by its own id and
// opens the default device, not itself and not the first device.
TEST(CaptureDeviceDefaultEntryTest, AnEntryWithoutIdentifierOpensTheDefaultDevice) {
  std::string error;
  auto sim = SimPlatform::fromJson(R"js({"pacing": "manual", "devices": [
    {"key": "acc", "id": "acc", "channels": 2, "guid": "6b29fc40-ca47-1067-b31d-00dd010662da"},
    {"key": "primary", "name": "Primary Sound Capture Driver", "id": "primary", "defaultEntry": true, "channels": 1},
    {"key": "mic", "id": "mic", "channels": 1, "default": true, "guid": "00000001-0000-0000-0000-000000000000",
     "signals": [{"tones": [{"frequency": 1000, "amplitude": 400000}]}]}]})js",
                                   &error);
  ASSERT_TRUE(sim) << error;
  CaptureDevice device(sim);
  std::vector<CaptureDeviceInfo> list;
  ASSERT_TRUE(device.EnumerateCaptureDevices(list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].id, "primary");
  EXPECT_TRUE(list[1].guid.isZero());

  RecordingListener listener;
  ASSERT_TRUE(device.StartCapture("primary", 8000, 1, 1, &listener)) << device.LastErrorText();
  EXPECT_EQ(sim->liveBuffers("mic"), 1u);
  EXPECT_EQ(sim->liveBuffers("primary"), 0u);
  EXPECT_EQ(sim->liveBuffers("acc"), 0u);
  sim->withLatestBuffer("mic", [](platform::sim::SimCaptureBuffer* b) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fillFrames(1000), 1000u);
  });
  ASSERT_TRUE(listener.waitForCalls(1));
  device.StopCapture();
  const auto bytes = listener.calls()[0].bytes;
  ASSERT_EQ(bytes.size(), 2000u);
  const auto& tone = sim->config().devices[2].signals[0];
  for (uint32_t f = 0; f < 1000; ++f) {
    // The low byte comes first, and the cast restores the sign: FF FF is 65535 as an int and -1 as
    // a sample.
    const auto sample = static_cast<int16_t>(bytes[2 * f] | bytes[2 * f + 1] << 8);
    ASSERT_EQ(sample, tone.sample24(f, 8000) >> 8) << f;
  }
}

TEST_F(CaptureDeviceTest, AnAlreadyOpenDeviceRefusesWithATextAndKeepsRunning) {
  ASSERT_TRUE(device.StartCapture(kAcc, 8000, 2, 1, &listener));
  // Asks for another rate, channel count and format, so that the checks below would show if the
  // refused start had touched the running capture: 1000 frames of 2 * 2 bytes still arrive as
  // 4000.
  EXPECT_FALSE(device.StartCapture(kAcc, 48000, 1, 3, &listener));
  EXPECT_EQ(device.LastErrorText(), "Sound capture device is already open");
  EXPECT_TRUE(device.isRunning());
  EXPECT_EQ(device.channels(), 2);
  fill("acc", 1000);
  ASSERT_TRUE(listener.waitForCalls(1));
  device.StopCapture();
  EXPECT_EQ(listener.calls()[0].formatCode, 1);
  EXPECT_EQ(listener.calls()[0].bytes.size(), 4000u);
}

TEST_F(CaptureDeviceTest, EveryFailureHasItsTextAndLeavesTheDeviceReleased) {
  // With system set, the failure is armed for the whole platform, otherwise for the named device.
  // A code of 0 arms nothing and leaves step and device unused: an unknown id fails by itself. A
  // failed enumeration gives the same text as an unknown id, since no guid is found either way.
  struct Case {
    std::string id;
    bool system;
    SimStep step;
    const char* device;
    platform::ResultCode code;
    std::string text;
  } cases[] = {
      {"nope", false, SimStep::create, "acc", 0, "No device found with required guid for nope"},
      {kAcc, true, SimStep::enumerate, "", platform::kResultFailed,
       std::string("No device found with required guid for ") + kAcc},
      {kAcc, false, SimStep::create, "acc", 0x88780078,
       "Sound capture create for(6b29fc40-ca47-1067-b31d-00dd010662da) failed: 88780078"},
      {"", false, SimStep::create, "mic", 0x8007001F, "Sound capture create for(NULL) failed: 8007001F"},
      {kAcc, false, SimStep::caps, "acc", platform::kResultFailed, "Get caps failed"},
      {kAcc, false, SimStep::buffer, "acc", 0x8878000A, "Create capture buffer failed: 8878000A"},
      {kAcc, false, SimStep::queryBuffer, "acc", platform::kResultFailed, "Query buffer interface failed"},
      {kAcc, false, SimStep::queryNotify, "acc", platform::kResultFailed, "Query nofity interface failed"},
      {kAcc, false, SimStep::getFormat, "acc", platform::kResultFailed, "Get capture format failed"},
      {kAcc, true, SimStep::createEvent, "", platform::kResultFailed, "Create notify event failed"},
      {kAcc, false, SimStep::setPositions, "acc", platform::kResultFailed, "Set notify positions failed"},
      {kAcc, false, SimStep::start, "acc", platform::kResultFailed, "Sound capture start looping failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.code) {
      if (c.system) {
        sim->setFailure(c.step, c.code);
      } else {
        sim->setDeviceFailure(c.device, c.step, c.code);
      }
    }
    EXPECT_FALSE(device.StartCapture(c.id, 48000, 2, 1, &listener));
    EXPECT_EQ(device.LastErrorText(), c.text);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.isRunning());
    EXPECT_EQ(sim->liveBuffers("acc"), 0u);
    EXPECT_EQ(sim->liveBuffers("mic"), 0u);
    // The armed failure would last into the start below, so it is taken back first.
    if (c.code) {
      if (c.system) {
        sim->setFailure(c.step, platform::kResultOk);
      } else {
        sim->setDeviceFailure(c.device, c.step, platform::kResultOk);
      }
    }
    // Released for real: the next start works and clears the text.
    ASSERT_TRUE(device.StartCapture(kAcc, 48000, 2, 1, &listener)) << device.LastErrorText();
    EXPECT_EQ(device.LastErrorText(), "");
    device.StopCapture();
  }
}

TEST_F(CaptureDeviceTest, EnumerationListsEveryDeviceWithItsChannelsAndDefaults) {
  // One unreadable device costs its own channel count alone; a failed enumeration, at the end,
  // fails the whole call.
  sim->setDeviceFailure("mic", SimStep::caps, platform::kResultFailed);
  std::vector<CaptureDeviceInfo> list;
  ASSERT_TRUE(device.EnumerateCaptureDevices(list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, kAcc);
  EXPECT_EQ(list[0].name, "Accelerometer (ABC123)");
  EXPECT_EQ(list[0].chs, 2);
  EXPECT_EQ(list[0].guid.data1, 0x6b29fc40u);
  EXPECT_EQ(list[1].chs, 0);  // capabilities unreadable: listed all the same
  EXPECT_EQ(list[0].dev, 1);
  EXPECT_EQ(list[0].type, 0);
  EXPECT_EQ(list[0].freqs, (std::vector<int32_t>{8000, 16000, 44100, 48000}));
  EXPECT_EQ(list[0].formats, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list[0].usbId, "");
  sim->setFailure(SimStep::enumerate, platform::kResultFailed);
  std::vector<CaptureDeviceInfo> none;
  EXPECT_FALSE(device.EnumerateCaptureDevices(none));
}

TEST_F(CaptureDeviceTest, WhileOpenTheListKeepsWhatItWasBefore) {
  auto channelsOf = [&] {
    std::vector<CaptureDeviceInfo> list;
    EXPECT_TRUE(device.EnumerateCaptureDevices(list));
    std::vector<int32_t> chs;
    for (const auto& d : list) chs.push_back(d.chs);
    return chs;
  };
  const std::vector<int32_t> before = channelsOf();
  ASSERT_EQ(before, (std::vector<int32_t>{2, 1, 1}));
  ASSERT_TRUE(device.StartCapture(kAcc, 8000, 2, 1, &listener));
  // Neither the open device nor another one (the same hardware under another name) can be read
  // meanwhile.
  sim->setDeviceFailure("acc", SimStep::create, 0x80070010);
  sim->setDeviceFailure("mic", SimStep::caps, platform::kResultBusy);
  // If the devices were asked now, the failures just armed would turn the counts to 0, as they do
  // after the stop.
  EXPECT_EQ(channelsOf(), before);
  EXPECT_TRUE(device.isRunning());
  device.StopCapture();
  // Idle, the list says what the devices say (the default entry opens the microphone).
  EXPECT_EQ(channelsOf(), (std::vector<int32_t>{0, 0, 0}));
}

TEST(CaptureDeviceTextTest, DeviceTextsArriveAsUtf8FromEitherEncoding) {
  platform::sim::SimConfig config;
  platform::sim::SimDeviceConfig wide;
  wide.name = "Mikrofon \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xA4";
  wide.id = "w";
  wide.utf16 = true;
  wide.guid = platform::DeviceGuid{1, 0, 0, {}};
  platform::sim::SimDeviceConfig broken;
  // FF can begin nothing and C3 lacks its second byte, so each becomes one U+FFFD; the id's E4 B8
  // is a single cut-off sequence and becomes one.
  broken.name = "bad \xFF\xC3 end";
  broken.id = "b\xE4\xB8";
  broken.guid = platform::DeviceGuid{2, 0, 0, {}};
  config.devices = {wide, broken};
  auto sim = std::make_shared<SimPlatform>(config);
  CaptureDevice device(sim);
  std::vector<CaptureDeviceInfo> list;
  ASSERT_TRUE(device.EnumerateCaptureDevices(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, wide.name);
  EXPECT_EQ(list[1].name, "bad \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(list[1].id, "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace brelix
