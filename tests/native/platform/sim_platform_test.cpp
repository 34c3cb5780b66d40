/*
 * Tests the simulated platform from signal arithmetic up to whole devices. The signal tests
 * compare encoded samples, single-frame values and rendered stretches with hand-worked bytes, a
 * plain sine and normal-distribution statistics. The platform tests build a SimPlatform from JSON,
 * open endpoints and buffers on it, and either fill frames by hand or let simulated time do so.
 * Plug changes, made by call or by script, are followed through a watcher: it is opened first,
 * then run on its own thread, and ended by quit and a join.
 */
#include "native/platform/sim/sim_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

namespace brelix::platform::sim {
namespace {

using namespace std::chrono_literals;

// Reports the parser's message but returns a null pointer on failure, since gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::shared_ptr<SimPlatform> make(const char* json) {
  std::string error;
  auto p = SimPlatform::fromJson(json, &error);
  EXPECT_TRUE(p) << error;
  return p;
}

std::string utf8Of(const NativeText& t) { return std::get<std::string>(t.value); }

// The 24-bit value is the common source. One byte keeps the top 8 bits offset by 0x80, two keep
// the top 16 bits, and four shift the value up by 8, leaving the lowest byte 0. Multi-byte samples
// are little-endian.
TEST(SimSignalTest, EncodesEachWidthFromThe24BitValue) {
  struct Case {
    int32_t value;
    uint32_t bytes;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, 1, {0x80}},
      {-8388608, 1, {0x00}},
      {8388607, 1, {0xFF}},
      {0x123456, 2, {0x34, 0x12}},
      {-256, 2, {0xFF, 0xFF}},
      {8388607, 3, {0xFF, 0xFF, 0x7F}},
      {-8388608, 3, {0x00, 0x00, 0x80}},
      {-1, 4, {0x00, 0xFF, 0xFF, 0xFF}},
      {0x123456, 4, {0x00, 0x56, 0x34, 0x12}},
      {0x123456, 7, {0x34, 0x12}},
  };
  for (const auto& c : cases) {
    // Four bytes are enough for the widest sample. The unsupported width 7 falls back to two
    // bytes, and the returned size is checked before the contents.
    uint8_t out[4] = {};
    ASSERT_EQ(encodeSample(c.value, c.bytes, out), c.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.expected.size()), c.expected) << c.value << " in " << c.bytes;
  }
}

TEST(SimSignalTest, ToneIsRoundedAndClippedAndNoiseIsRepeatable) {
  SimSignal s;
  s.tones.push_back({1000, 100.4, 90});  // a cosine
  EXPECT_EQ(s.sample24(0, 48000), 100);
  // 1000 Hz at 48000 frames per second is 48 frames a period, so frame 24 has the opposite sign.
  // The amplitude 100.4 rounds to 100 on both sides.
  EXPECT_EQ(s.sample24(24, 48000), -100);  // half a period later
  s.tones[0].amplitude = 1e9;
  // The limits are those of a signed 24-bit number and not symmetric: 8388607 above, -8388608
  // below.
  EXPECT_EQ(s.sample24(0, 48000), 8388607);
  EXPECT_EQ(s.sample24(24, 48000), -8388608);
  SimSignal n;
  n.noise = 1000;
  n.seed = 5;
  // Noise depends on seed and frame number alone, not on how many samples were drawn before, so
  // frames can be asked for in any order.
  EXPECT_EQ(n.sample24(12345, 48000), n.sample24(12345, 48000));
  SimSignal other = n;
  other.seed = 6;
  int differ = 0;
  double sumSquares = 0;
  for (uint64_t f = 0; f < 4000; ++f) {
    differ += n.sample24(f, 48000) != other.sample24(f, 48000);
    sumSquares += double(n.sample24(f, 48000)) * n.sample24(f, 48000);
  }
  // Two independent normal draws with an RMS of 1000 round to the same count in roughly one frame
  // of 3500, so about one match in 4000 is expected and the limit leaves ample room.
  EXPECT_GT(differ, 3900);
  // The RMS estimate from 4000 frames scatters by about 1000 / sqrt(8000) = 11 counts, so 60 is
  // more than five times that.
  EXPECT_NEAR(std::sqrt(sumSquares / 4000), 1000, 60);
}

// Rendering a stretch gives each frame's own value, wherever the stretch starts and ends (across
// the spans the renderer's tables cover), and the tones stay the plain sine to within rounding
// even an hour or a day into a capture.
TEST(SimSignalTest, RenderedStretchesAreTheFramesOwnValues) {
  SimSignal two;
  two.tones = {{159.2, 392400, 0}, {1000, 20000, 33}};
  two.noise = 40;
  two.seed = 11;
  SimSignal noiseOnly;
  noiseOnly.noise = 200;
  noiseOnly.seed = 12;
  SimSignal clipped;
  clipped.tones = {{50, 9e6, 0}};
  struct Case {
    const SimSignal* signal;
    double rate;
    uint64_t from;
    uint32_t count;
  } cases[] = {
      {&two, 48000, 0, 5000},
      {&two, 48000, 1023, 2},
      {&two, 44100, 172800000 - 700, 3000},      // an hour into a capture
      {&noiseOnly, 48000, 4147200000ull, 1500},  // a day
      {&clipped, 8000, 17, 4000},
  };
  for (const Case& c : cases) {
    SimSignalRenderer renderer(*c.signal, c.rate);
    // Twice as many slots as frames, prefilled with 7: a stride of 2 may touch only the even
    // slots, and the odd ones reveal a stray write.
    std::vector<int32_t> out(size_t{c.count} * 2, 7);
    renderer.render(c.from, c.count, out.data(), 2);
    for (uint32_t i = 0; i < c.count; ++i) {
      const uint64_t frame = c.from + i;
      ASSERT_EQ(out[2 * i], c.signal->sample24(frame, c.rate)) << frame;
      ASSERT_EQ(out[2 * i + 1], 7) << "wrote past its stride";
      // Three routes to one frame have to agree exactly: the rendered stretch, the signal's own
      // function and the renderer's single-frame call.
      ASSERT_EQ(renderer.sample24(frame), out[2 * i]);
      // The sine formula below cannot predict noise, so only noise-free signals go on; in this
      // table that is the clipped tone.
      if (c.signal->noise > 0) continue;
      double plain = 0;
      // fmod keeps only the fraction of a period before scaling by 2 pi, so the sine's argument
      // stays small however large the frame number is.
      for (const SimTone& t : c.signal->tones)
        plain += t.amplitude * std::sin(2 * std::numbers::pi * std::fmod(t.frequency * frame / c.rate, 1.0) +
                                        t.phase * std::numbers::pi / 180);
      // Rounding to whole counts costs at most 0.5; the extra 1e-6 covers floating-point error in
      // the two calculations.
      EXPECT_NEAR(out[2 * i], std::clamp(plain, -8388608.0, 8388607.0), 0.5 + 1e-6) << frame;
    }
  }
}

// The noise is normally distributed with the asked RMS: the tails beyond 1, 2, 3 and 3.5 RMS (the
// last in the drawing's tail region) hold the normal distribution's shares, and neighbouring
// frames are uncorrelated.
TEST(SimSignalTest, NoiseIsNormalWithTheAskedRms) {
  SimSignal n;
  n.noise = 100000;  // rounding to counts does not move the shares
  n.seed = 3;
  constexpr uint32_t kFrames = 400000;
  std::vector<int32_t> v(kFrames);
  SimSignalRenderer(n, 48000).render(0, kFrames, v.data(), 1);
  // Shares of |x| > k for the standard normal (erfc(k / sqrt 2)).
  const struct {
    double k, share;
  } tails[] = {{1, 0.31731050786}, {2, 0.04550026390}, {3, 0.00269979606}, {3.5, 0.00046525816}};
  double sum = 0, squares = 0, lag = 0;
  for (uint32_t i = 0; i < kFrames; ++i) {
    sum += v[i];
    squares += double(v[i]) * v[i];
    // Frame 0 has no predecessor. The sum of neighbouring products, divided by the squares below,
    // estimates the correlation at a distance of one frame.
    if (i) lag += double(v[i]) * v[i - 1];
  }
  // The allowance is three standard errors of the mean: 3 * 100000 / sqrt(400000), about 474
  // counts. With a fixed seed the outcome is the same on each run, so the test is not flaky.
  EXPECT_NEAR(sum / kFrames, 0, 3 * n.noise / std::sqrt(kFrames));
  EXPECT_NEAR(std::sqrt(squares / kFrames), n.noise, 0.005 * n.noise);
  EXPECT_NEAR(lag / squares, 0, 0.01);
  for (const auto& t : tails) {
    const auto beyond = std::count_if(v.begin(), v.end(), [&](int32_t x) { return std::abs(x) > t.k * n.noise; });
    // The count of rare frames scatters by about the square root of its expectation. Beyond 3.5
    // RMS that is 186 frames with a sigma of 13.6, so the count may lie some 55 to either side.
    const double expected = t.share * kFrames, sigma = std::sqrt(expected);
    EXPECT_NEAR(double(beyond), expected, 4 * sigma) << "beyond " << t.k;
  }
}

TEST(SimSignalTest, ASumThatIsNoNumberGivesSilence) {
  SimSignal s;
  s.tones.push_back({1e308, 1000, 0});  // the sine of infinity
  // Frame 1 is needed because at frame 0 even this frequency contributes no angle.
  EXPECT_EQ(s.sample24(1, 48000), 0);
  SimSignal t;
  t.tones.push_back({0, 1e308, 90});
  // With frequency 0 and phase 90 each tone is a constant 1e308, and two of them exceed the
  // largest double. Infinity still has a sign and clips; only a value that is not a number turns
  // into 0.
  t.tones.push_back({0, 1e308, 90});  // an infinite sum still clips
  EXPECT_EQ(t.sample24(0, 48000), 8388607);
}

TEST(SimPlatformTest, SetupFilesAreReadWithinTheirLimit) {
  // The process number in the name keeps test runs going on at the same time out of each other's
  // files.
  auto dir = std::filesystem::temp_directory_path() / ("sim-setup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed on.
    std::ofstream((dir / name).string(), std::ios::binary) << text;
    return (dir / name).string();
  };
  // The JSON text is 26 characters long, so the padding brings the file to exactly the limit, and
  // trailing blanks are valid JSON. One more blank makes the file too large.
  const std::string padded = R"({"devices": [{"id": "a"}]})" + std::string(kSetupFileLimit - 26, ' ');
  struct Case {
    std::string path;
    bool accepted;
    const char* error;
  } cases[] = {
      {write("at_limit.json", padded), true, ""},
      {write("over.json", padded + " "), false, "larger than 4 MB"},
      {"/dev/zero", false, "larger than 4 MB"},
      {(dir / "missing.json").string(), false, "cannot read the simulated setup"},
      {write("torn.json", R"({"devices": [)"), false, "not valid JSON"},
  };
  // /dev/zero never ends, so that case passes only if reading stops at the limit instead of
  // looking for the end of the file first.
  for (const auto& c : cases) {
    std::string error;
    auto p = SimPlatform::fromFile(c.path, &error);
    EXPECT_EQ(p != nullptr, c.accepted) << c.path;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(SimPlatformTest, AScriptTimeBeyondReachIsNever) {
  // 1 simulated second at this speed is far beyond any clock: the device stays, and the platform
  // still stops at once.
  auto p = make(R"({"speed": 1e-300, "devices": [{"key": "acc", "id": "a", "name": "A"}],
                    "script": [{"at": 1, "unplug": "acc"}]})");
  int listed = 0;
  ASSERT_EQ(p->capture().enumerateCaptureDevices([&](const CaptureDeviceEntry&) {
    ++listed;
    return true;
  }),
            kResultOk);
  EXPECT_EQ(listed, 1);
  // Destroying the platform inside the test body makes a wait that ignores the shutdown show up
  // here as a hang.
  p.reset();
}

TEST(SimPlatformTest, ListsPresentDevicesInOrderAndOpensTheDefault) {
  auto p = make(R"({"pacing": "manual", "devices": [
      {"key": "a", "name": "Alpha", "id": "ida", "channels": 2},
      {"key": "b", "name": "Beta", "id": "idb", "present": false},
      {"key": "c", "name": "Gamma", "id": "idc", "default": true}]})");
  std::vector<std::string> names;
  ASSERT_EQ(p->capture().enumerateCaptureDevices([&](const CaptureDeviceEntry& e) {
    names.push_back(utf8Of(e.description));
    return true;
  }),
            kResultOk);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Gamma"}));
  std::unique_ptr<CaptureEndpoint> ep;
  ASSERT_EQ(p->capture().createCaptureEndpoint(nullptr, ep), kResultOk);
  CaptureCaps caps;
  ASSERT_EQ(ep->getCaps(caps), kResultOk);
  // Gamma sets no channel count and gets 1, while Alpha has 2, so the count tells which device the
  // null identifier opened.
  EXPECT_EQ(caps.channels, 1u);  // Gamma
  DeviceGuid unknown;
  unknown.data1 = 42;
  EXPECT_EQ(p->capture().createCaptureEndpoint(&unknown, ep), kResultNoDevice);
  // With the marked default gone, the choice moves on to the first device still present.
  ASSERT_TRUE(p->setPresent("c", false));
  ASSERT_EQ(p->capture().createCaptureEndpoint(nullptr, ep), kResultOk);
  ASSERT_EQ(ep->getCaps(caps), kResultOk);
  EXPECT_EQ(caps.channels, 2u);  // now the first present one, Alpha
  EXPECT_FALSE(p->setPresent("nobody", false));
}

TEST(SimPlatformTest, ManualBufferDeliversTheSignalInTheFormatsWidth) {
  auto p = make(R"({"pacing": "manual", "devices": [{"id": "a", "channels": 2,
      "signals": [{"tones": [{"frequency": 1000, "amplitude": 1000000}]}, {"tones": [{"frequency": 500, "amplitude": 2000}]}]}]})");
  std::unique_ptr<CaptureEndpoint> ep;
  ASSERT_EQ(p->capture().createCaptureEndpoint(nullptr, ep), kResultOk);
  // Two channels of 24 bits make a 6-byte frame, so the 96-byte buffer below holds 16 frames.
  PcmFormat f{kPcmFormatTag, 2, 8000, 8000 * 6, 6, 24, 0};
  std::unique_ptr<CaptureBuffer> buf;
  ASSERT_EQ(ep->createCaptureBuffer(f, 6 * 16, buf), kResultOk);
  // Widening to three channels also needs a matching 9-byte block; the refusal then concerns the
  // device's two channels and not an inconsistent format.
  PcmFormat three = f;
  three.channels = 3;
  three.blockAlign = 9;
  std::unique_ptr<CaptureBuffer> tooWide;
  EXPECT_EQ(ep->createCaptureBuffer(three, 9 * 16, tooWide), kResultUnsupported);
  // 7 bytes is not a whole number of 6-byte frames.
  EXPECT_EQ(ep->createCaptureBuffer(f, 7, tooWide), kResultInvalidArgument);
  ASSERT_EQ(buf->startLooping(), kResultOk);
  auto* sim = static_cast<SimCaptureBuffer*>(buf.get());
  // With manual pacing the test itself asks for frames. 16 frames fill the ring exactly once, so
  // frame 0 is still at offset 0.
  ASSERT_EQ(sim->fillFrames(16), 16u);
  LockedRegions r;
  ASSERT_EQ(buf->lock(0, 96, r), kResultOk);
  const auto& sig = p->config().devices[0].signals;
  for (uint32_t frame = 0; frame < 16; ++frame) {
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const uint8_t* s = r.first + frame * 6 + ch * 3;
      // The three bytes go into the top of a 32-bit word and the arithmetic shift brings them down
      // with their sign: FF FF FF becomes 0xFFFFFF00 and then -1.
      int32_t v = static_cast<int32_t>(uint32_t{s[0]} << 8 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 24) >> 8;
      // 1000 Hz at 8000 frames per second has 8 frames a period, so frame 1 of the first channel
      // is 1000000 * sin(45 degrees), rounded to 707107.
      double expected = std::round((ch == 0 ? 1000000 : 2000) *
                                   std::sin(2 * std::numbers::pi * (ch == 0 ? 1000 : 500) * frame / 8000.0));
      EXPECT_EQ(v, expected) << frame << "/" << ch;
      EXPECT_EQ(v, sig[ch].sample24(frame, 8000));
    }
  }
  buf->unlock(r);
}

// Collects device changes together with the thread each arrived on. The watcher's thread calls it
// while the test thread waits and reads, so the mutex guards both lists, and the accessors return
// copies taken under the lock.
class RecordingSink {
 public:
  void operator()(const DeviceChangeEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back({e.event, utf8Of(e.path)});
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate looks at the count, so events that came before the wait started are not
    // missed. After 10 seconds it gives up and returns false.
    return changed_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
  }
  std::vector<std::pair<uint32_t, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint32_t, std::string>> events_;
  std::vector<std::thread::id> threads_;
};

TEST(SimPlatformTest, PlugAndUnplugReachAnOpenWatcherOnItsThread) {
  auto p = make(R"({"devices": [{"key": "acc", "id": "a", "usbId": "USB\\VID_F0B2&PID_0001\\S1"}],
                    "usbDevices": [{"key": "kbd", "instanceId": "USB\\VID_1111&PID_2222\\K"}]})");
  auto watcher = p->usb().createDeviceChangeWatcher();
  RecordingSink sink;
  // The lambda refers to the sink instead of passing it directly, because its mutex makes it
  // impossible to copy.
  ASSERT_EQ(watcher->open([&](const DeviceChangeEvent& e) { sink(e); }), kResultOk);
  std::thread::id watcherThread;
  std::thread t([&] {
    watcherThread = std::this_thread::get_id();
    watcher->run();
  });
  // Opening is what counts, not running: the new thread may not have reached run() yet.
  EXPECT_EQ(p->openWatchers(), 1u);
  p->setPresent("acc", false);
  p->setPresent("acc", false);  // no change, no event
  p->setPresent("kbd", false);
  p->setPresent("acc", true);
  // Four calls but three events, since the repeated removal changes nothing.
  ASSERT_TRUE(sink.waitFor(3));
  watcher->quit();
  t.join();
  watcher->close();
  EXPECT_EQ(p->openWatchers(), 0u);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  // The path is built from the instance identifier: backslashes become #, a prefix goes in front
  // and the interface GUID follows at the end.
  const std::string accPath = "\\\\?\\USB#VID_F0B2&PID_0001#S1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  EXPECT_EQ(events[0], std::make_pair(kDeviceRemoveComplete, accPath));
  EXPECT_EQ(events[1].first, kDeviceRemoveComplete);
  EXPECT_EQ(events[1].second, "\\\\?\\USB#VID_1111&PID_2222#K#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(events[2], std::make_pair(kDeviceArrival, accPath));
  // watcherThread was written on the other thread; the join above makes it complete and visible
  // here.
  for (auto id : sink.threads()) EXPECT_EQ(id, watcherThread);
  std::vector<NativeText> ids;
  ASSERT_EQ(p->usb().enumerateUsbDeviceInterfaces(ids), kResultOk);
  ASSERT_EQ(ids.size(), 1u);  // the keyboard is still out
  EXPECT_EQ(utf8Of(ids[0]), "USB\\VID_F0B2&PID_0001\\S1");
}

TEST(SimPlatformTest, QuitBeforeRunReturnsAtOnce) {
  auto p = make(R"({})");
  auto watcher = p->usb().createDeviceChangeWatcher();
  // The request has to be remembered through the open that follows; otherwise run() would wait for
  // a quit that has already been given.
  watcher->quit();
  ASSERT_EQ(watcher->open(nullptr), kResultOk);
  watcher->run();  // must not block
  watcher->close();
  SUCCEED();
}

TEST(SimPlatformTest, ScriptUnplugsAndPlugsOnTime) {
  // At speed 1000 the steps at 400 and 600 simulated seconds come after 0.4 and 0.6 real ones.
  // They are listed in reverse, so the expected removal before arrival also shows that time
  // decides and not the order in the setup.
  auto p = make(R"({"speed": 1000, "devices": [{"key": "acc", "id": "a", "usbId": "USB\\VID_F0B2&PID_0001\\S1"}],
                    "script": [{"at": 600, "plug": "acc"}, {"at": 400, "unplug": "acc"}]})");
  auto watcher = p->usb().createDeviceChangeWatcher();
  RecordingSink sink;
  ASSERT_EQ(watcher->open([&](const DeviceChangeEvent& e) { sink(e); }), kResultOk);
  std::thread t([&] { watcher->run(); });
  ASSERT_TRUE(sink.waitFor(2));
  watcher->quit();
  t.join();
  auto events = sink.events();
  EXPECT_EQ(events[0].first, kDeviceRemoveComplete);
  EXPECT_EQ(events[1].first, kDeviceArrival);
}

TEST(SimPlatformTest, RealtimeBufferFillsHalvesByItself) {
  auto p = make(
      R"({"speed": 50, "devices": [{"id": "a", "signals": [{"tones": [{"frequency": 100, "amplitude": 5000}]}]}]})");
  std::unique_ptr<CaptureEndpoint> ep;
  ASSERT_EQ(p->capture().createCaptureEndpoint(nullptr, ep), kResultOk);
  PcmFormat f{kPcmFormatTag, 1, 8000, 16000, 2, 16, 0};
  std::unique_ptr<CaptureBuffer> buf;
  // Half of the 4000 bytes is 1000 frames of 2 bytes, or 0.125 simulated seconds at 8000 frames
  // per second. At speed 50 that takes 2.5 ms of real time.
  ASSERT_EQ(ep->createCaptureBuffer(f, 4000, buf), kResultOk);
  std::unique_ptr<CaptureNotify> notify;
  ASSERT_EQ(buf->queryNotifyInterface(notify), kResultOk);
  NotifyEvent e0, e1, stop;
  ASSERT_EQ(notify->setNotificationPositions({{1999, &e0}, {3999, &e1}, {kNotifyPositionStop, &stop}}), kResultOk);
  ASSERT_EQ(buf->startLooping(), kResultOk);
  std::array<NotifyEvent*, 3> events{&e0, &e1, &stop};
  auto w = waitForAnyEvent(events, 10s);
  ASSERT_EQ(w.kind, WaitResult::Kind::signalled);
  // Still holds on a slow machine where the second half has also filled, because the wait reports
  // the lowest set index and nothing resets the first event.
  EXPECT_EQ(w.index, 0u);
  ASSERT_EQ(buf->stop(), kResultOk);
  EXPECT_TRUE(stop.isSet());
}

}  // namespace
}  // namespace brelix::platform::sim
