/*
 * Drives the plug-in through its method channel against a simulated platform and checks the
 * answers, sample blocks and plug events that come back. The host's task runner posts to a manual
 * scheduler, so messages from the plug-in's threads wait until a test lets that scheduler run.
 * With the fixture's manual pacing a test decides when frames appear; the last two tests build
 * their own host with a simulation that runs at speed 100. Watching begins with the first
 * successful device list, so tests about plug events make that call and wait for an open watcher
 * first. Shutting the host down destroys the plug-in, while the simulated platform stays with the
 * test to be inspected.
 */
#include "native/plugin/core/brelix_plugin.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "native/platform/sim/sim_platform.h"
#include "tests/native/plugin/plugin_channel_client.h"

namespace brelix {
namespace {

using host::EncodableMap;
using host::EncodableValue;
using platform::sim::SimPlatform;
using platform::sim::SimStep;
using testing::Answer;
using testing::startArguments;

// The two channels of "acc" carry different tones, so swapped or mixed channels show up in the
// data. "mic" has no usbId, which covers the empty id in the device list. The raw string keeps
// both backslashes for the JSON parser, so each pair ends up as one in the id.
constexpr const char* kManualSetup = R"js({"pacing": "manual", "devices": [
  {"key": "acc", "name": "Accelerometer (QV1001    1QV10014000040000261115)", "id": "acc", "channels": 2,
   "usbId": "USB\\VID_F0B2&PID_0A01\\QV1001    1QV10014000040000261115",
   "signals": [{"tones": [{"frequency": 159.2, "amplitude": 500000}]}, {"tones": [{"frequency": 80, "amplitude": 7000}]}]},
  {"key": "mic", "name": "Microphone", "id": "mic", "channels": 1}]})js";

// The kernel release as the system's own tool prints it.
std::string UnameRelease() {
  std::string text;
  // If the tool cannot be started the text stays empty, and the caller has to check for that.
  if (FILE* pipe = popen("uname -r", "r")) {
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe)) text += chunk;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The order of the data members matters. The host's task runner uses the scheduler and the gate,
// and the client is built from the scheduler and the host, so each stands after what it needs and
// is destroyed before it.
class BrelixPluginTest : public ::testing::Test {
 protected:
  // A setup that fails to parse ends here, before a null platform could be registered. The plug-in
  // shares the platform with the test, which can then inject failures and count buffers while the
  // plug-in runs.
  void SetUp() override {
    std::string error;
    sim = SimPlatform::fromJson(kManualSetup, &error);
    ASSERT_TRUE(sim) << error;
    plugin = BrelixPlugin::RegisterWithRegistrar(pluginHost.registrar(), sim);
  }
  // Messages already queued are delivered while the plug-in still exists. The second run takes
  // whatever the shutdown itself posted, while the scheduler and client are still alive.
  void TearDown() override {
    ui.runPending();
    pluginHost.shutdown();
    ui.runPending();
  }
  // Produces frames in the newest capture buffer of "acc", so a start must have come first. At
  // 8000 Hz 1000 frames make one block. A missing buffer marks the test as failed, but the
  // assertion leaves only the lambda and the caller goes on.
  void fill(uint32_t frames) {
    sim->withLatestBuffer("acc", [&](auto* b) {
      ASSERT_NE(b, nullptr);
      b->fillFrames(frames);
    });
  }
  // All three must be over: a start that fails halfway could leave the worker running, or a device
  // open, although no capture thread runs.
  bool idle() {
    return !plugin->capture().isRunning() && !plugin->sampleListener().running() && !plugin->capture().isOpen();
  }

  // Holds the plug-in's own threads (not the UI thread) where they hand a message to the UI thread,
  // while it is closed.
  struct SendGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    // Threads inside pass() at the moment; guarded by the mutex like the open flag.
    int held = 0;
    // The thread counts itself before it waits, so that waitHeld() can see it arrive. With the
    // gate open the predicate holds at once, the lock is never given up in between, and the count
    // is back to its old value before another thread can read it.
    void pass() {
      std::unique_lock lock(mutex);
      ++held;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --held;
    }
    // Threads waiting for the gate and threads waiting for the count share one condition variable,
    // hence notify_all: a single wake-up could go to the wrong one.
    void set(bool o) {
      std::lock_guard lock(mutex);
      open = o;
      changed.notify_all();
    }
    // Gives false after 20 seconds, so a send that never comes fails the test instead of hanging
    // it.
    bool waitHeld(int n) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(20), [&] { return held >= n; });
    }
  };

  quorvane::testing::ManualScheduler ui;
  SendGate gate;
  // Called for each task meant for the UI thread. Other threads pass the gate before they post;
  // the UI thread skips it, so a closed gate cannot block the thread that runs the test's calls.
  host::PluginHost pluginHost{[this](std::function<void()> task) {
    if (!ui.onUiThread()) gate.pass();
    ui.post(std::move(task));
  }};
  std::shared_ptr<SimPlatform> sim;
  // Owned by the host: the pointer is valid only until the host is shut down.
  BrelixPlugin* plugin = nullptr;
  testing::PluginChannelClient client{ui, pluginHost};
};

TEST_F(BrelixPluginTest, SimpleMethodsAnswerAsSpecified) {
  Answer version = client.call("getPlatformVersion");
  ASSERT_EQ(version.kind, Answer::Kind::success);
  ASSERT_TRUE(version.value.is<std::string>());
  const std::string release = UnameRelease();
  // Without this check a failed "uname" would be compared as a bare "Linux " and give a misleading
  // message.
  ASSERT_FALSE(release.empty());
  EXPECT_EQ(*version.value.getIf<std::string>(), "Linux " + release);
  Answer stamp = client.call("deviceUpdateTimestamp");
  ASSERT_EQ(stamp.kind, Answer::Kind::success);
  EXPECT_EQ(stamp.value, EncodableValue(int64_t{0}));
  // Names close to "getBrelixDevice" are not aliases of it. They must answer not implemented,
  // which a caller can tell from an error.
  EXPECT_EQ(client.call("getAllAudioInputAndUsbDevices").kind, Answer::Kind::notImplemented);
  EXPECT_EQ(client.call("getBrelixDevices").kind, Answer::Kind::notImplemented);
  // Stopping while nothing is sampled is a success, so a program may stop without knowing whether
  // its start worked.
  Answer stop = client.call("stopSample");
  ASSERT_EQ(stop.kind, Answer::Kind::success);
  EXPECT_EQ(stop.value, EncodableValue(true));
}

TEST_F(BrelixPluginTest, DeviceListFailureAnswersOhOhAndStartsNoWatcher) {
  sim->setFailure(SimStep::enumerate, platform::kResultFailed);
  Answer a = client.call("getBrelixDevice");
  ASSERT_EQ(a.kind, Answer::Kind::error);
  EXPECT_EQ(a.code, "Oh Oh");
  EXPECT_EQ(a.message, "Oh Oh 2");
  EXPECT_EQ(a.details, EncodableValue(std::string()));
  // The same call starts the watcher when it has a list to answer; a failed enumeration must not
  // leave one behind.
  EXPECT_FALSE(plugin->usb().isListening());
}

TEST_F(BrelixPluginTest, BadStartArgumentsStartNothing) {
  // Changes one entry of an otherwise valid request, so a refusal can only come from that entry.
  auto with = [](const char* key, EncodableValue v) {
    auto args = startArguments(48000, 2, "acc", 2);
    (*args.getIf<EncodableMap>())[EncodableValue(key)] = std::move(v);
    return args;
  };
  auto without = [](const char* key) {
    auto args = startArguments(48000, 2, "acc", 2);
    args.getIf<EncodableMap>()->erase(EncodableValue(key));
    return args;
  };
  // The first three are not maps at all; then come missing keys, wrong types and values out of
  // range. 48000.0 is refused because it is a double, although it is whole, and 1 << 32 is
  // 4294967296, too large for 32 bits. Formats 0 to 3 are accepted, so -1 and 4 lie just outside.
  const EncodableValue cases[] = {
      EncodableValue(),
      EncodableValue(std::string("frequency")),
      EncodableValue(host::EncodableList{EncodableValue(48000)}),
      without("frequency"),
      without("format"),
      without("id"),
      without("chs"),
      with("frequency", EncodableValue(std::string("48000"))),
      with("frequency", EncodableValue(48000.0)),
      with("frequency", EncodableValue(int64_t{1} << 32)),
      with("chs", EncodableValue(true)),
      with("id", EncodableValue(7)),
      with("id", EncodableValue()),
      with("frequency", EncodableValue(0)),
      with("frequency", EncodableValue(-48000)),
      with("chs", EncodableValue(0)),
      with("chs", EncodableValue(-2)),
      with("format", EncodableValue(4)),
      with("format", EncodableValue(-1)),
  };
  // One plug-in takes all the cases in turn, so each has to leave it idle or the next would be
  // judged in the wrong state.
  for (const auto& args : cases) {
    Answer a = client.call("startSample", args);
    ASSERT_EQ(a.kind, Answer::Kind::error);
    EXPECT_EQ(a.code, "Start sample failed");
    EXPECT_EQ(a.message, "arguments is not correct");
    EXPECT_EQ(a.details, EncodableValue(std::string()));
    EXPECT_TRUE(idle());
  }
  // A 64-bit integer that fits in 32 bits is taken.
  Answer ok = client.call("startSample", with("frequency", EncodableValue(int64_t{48000})));
  // Shows that the base request is valid; otherwise the refusals above could all have come from
  // something else in it.
  ASSERT_EQ(ok.kind, Answer::Kind::success) << ok.message;
  EXPECT_EQ(client.call("stopSample").kind, Answer::Kind::success);
  EXPECT_TRUE(idle());
}

TEST_F(BrelixPluginTest, CaptureFailuresAnswerTheDevicesTextAndLeaveThePluginIdle) {
  sim->setDeviceFailure("acc", SimStep::caps, platform::kResultFailed);
  Answer a = client.call("startSample", startArguments(48000, 1, "acc", 2));
  ASSERT_EQ(a.kind, Answer::Kind::error);
  EXPECT_EQ(a.code, "Start sample failed");
  EXPECT_EQ(a.message, "Get caps failed");
  EXPECT_EQ(a.details, EncodableValue(std::string()));
  // idle() looks at the sample listener too, so a failure on the capture side may not leave the
  // worker running.
  EXPECT_TRUE(idle());
  Answer unknown = client.call("startSample", startArguments(48000, 1, "nope", 2));
  EXPECT_EQ(unknown.message, "No device found with required guid for nope");
  EXPECT_TRUE(idle());
}

TEST_F(BrelixPluginTest, CaptureRequestsNoDeviceCouldServeAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    int32_t rate, format, chs;
  } cases[] = {
      {2147483640, 3, 1},  // two halves of 1 GB each
      {2147483647, 1, 2},  // not divisible by 4: one-second halves
      {768001, 3, 64},     // just above two seconds at the highest rate and channel count
  };
  // These requests pass the argument check: the rates are positive and fit in 32 bits, and the
  // formats lie within 0 to 3. The refusal therefore has to come from creating the buffer, which
  // its different message confirms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Answer a = client.call("startSample", startArguments(c.rate, c.format, "acc", c.chs));
    ASSERT_EQ(a.kind, Answer::Kind::error);
    EXPECT_EQ(a.code, "Start sample failed");
    EXPECT_EQ(a.message, "Create capture buffer failed: 80000003");
    EXPECT_EQ(sim->liveBuffers("acc"), 0u);
    EXPECT_TRUE(idle());
  }
}

TEST_F(BrelixPluginTest, ThreadsThatCannotStartAreAnsweredAndUndone) {
  struct Case {
    int after;  // thread starts that succeed first: the worker, then the capture thread
    const char* message;
  } cases[] = {
      {0, "cannot start the sample worker thread: Resource temporarily unavailable"},
      {1, "Start capture thread failed: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Fails one thread start after letting c.after of them through. With 1 the worker is already
    // running when the capture thread fails, so the answer must come with the worker stopped and
    // the buffer released.
    sim->failThreadStarts(1, c.after);
    Answer a = client.call("startSample", startArguments(8000, 1, "acc", 2));
    ASSERT_EQ(a.kind, Answer::Kind::error);
    EXPECT_EQ(a.code, "Start sample failed");
    EXPECT_EQ(a.message, c.message);
    EXPECT_EQ(a.details, EncodableValue(std::string()));
    EXPECT_TRUE(idle());
    EXPECT_EQ(sim->liveBuffers("acc"), 0u);
    // Nothing was left half started: the next start samples.
    client.listenToBlocks();
    // Both rounds share one client. Without clearing, the second round would wait for a size of 1
    // that the first one's block had already reached.
    client.blocks.clear();
    ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "acc", 2)).kind, Answer::Kind::success);
    fill(1000);
    ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() == 1; }));
    ASSERT_EQ(client.call("stopSample").kind, Answer::Kind::success);
    EXPECT_TRUE(idle());
  }
}

TEST_F(BrelixPluginTest, AWatcherThatCannotStartLeavesTheListAndTriesAgainNextTime) {
  // The only thread this call starts is the watcher, so that is the start that fails. The list
  // does not depend on it and must still be answered.
  sim->failThreadStarts(1);
  Answer first = client.call("getBrelixDevice");
  ASSERT_EQ(first.kind, Answer::Kind::success);
  EXPECT_EQ(first.value.getIf<host::EncodableList>()->size(), 2u);
  EXPECT_FALSE(plugin->usb().isListening());
  ASSERT_EQ(client.call("getBrelixDevice").kind, Answer::Kind::success);
  EXPECT_TRUE(plugin->usb().isListening());
  // The watcher opens on its own thread, so it may not be open yet when the call returns.
  ASSERT_TRUE(ui.pumpUntil([&] { return sim->openWatchers() == 1; }));
}

TEST_F(BrelixPluginTest, BlocksTravelInOrderAndQueuedOnesAreDroppedAtStop) {
  client.listenToBlocks();
  ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "acc", 2)).kind, Answer::Kind::success);
  fill(1000);
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() == 1; }));
  // Refers into the client's list, so it is used only before the next block arrives, which may
  // move the elements.
  const auto& b = client.blocks[0];
  ASSERT_TRUE(b.wellFormed);
  EXPECT_EQ(b.chs, 2);
  EXPECT_EQ(b.countPerCh, 1000);  // a period at 8000 Hz
  // 1000 frames of 2 channels, interleaved: frame 3 has its samples at indexes 6 and 7.
  ASSERT_EQ(b.data.size(), 2000u);
  EXPECT_TRUE(b.onUiThread);
  const auto& sig = sim->config().devices[0].signals;
  for (uint32_t f = 0; f < 1000; ++f) {
    // The simulation yields 24-bit values and 16-bit capture keeps the upper 16 bits: 500000 >> 8
    // is 1953.
    ASSERT_EQ(b.data[2 * f], sig[0].sample24(f, 8000) >> 8) << f;  // 16-bit capture
    ASSERT_EQ(b.data[2 * f + 1], sig[1].sample24(f, 8000) >> 8) << f;
  }
  // Blocks still queued at the stop are dropped, never sent: the worker is held in its send of
  // the second block while five more queue up, and let go only once the stop has begun.
  gate.set(false);
  fill(1000);
  // Once the worker is held it has taken the second block out of the queue, so the counts below
  // include only later blocks.
  ASSERT_TRUE(gate.waitHeld(1));
  // Each block has to be queued before more frames are written, or the capture thread could find
  // its half of the buffer overwritten.
  for (size_t queued = 1; queued <= 5; ++queued) {
    fill(1000);
    ASSERT_TRUE(ui.pumpUntil([&] { return plugin->sampleListener().queuedBlocks() == queued; })) << queued;
  }
  // stopSample waits for the worker and the worker waits at the gate, so a third thread has to
  // open it. It waits for running() to turn false, which happens when the stop begins and before
  // the worker is joined; opening earlier would let queued blocks out.
  std::thread opener([&] {
    while (plugin->sampleListener().running()) std::this_thread::yield();
    gate.set(true);
  });
  ASSERT_EQ(client.call("stopSample").kind, Answer::Kind::success);
  opener.join();
  EXPECT_EQ(plugin->sampleListener().queuedBlocks(), 0u);
  // Dropped blocks have to be freed as well as taken off the queue.
  EXPECT_EQ(plugin->sampleListener().createdBlocks(), 0u);
  ui.runPending();
  EXPECT_EQ(client.blocks.size(), 2u) << "the block being sent at the stop arrives; the queued five do not";
  EXPECT_TRUE(idle());
}

TEST_F(BrelixPluginTest, AWrappedHalfBecomesOneBlockInOrder) {
  client.listenToBlocks();
  ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "acc", 2)).kind, Answer::Kind::success);
  // Has to be set before the frames are written, since they trigger the lock. The half then comes
  // back in two pieces, as it does where a ring buffer wraps, and the listener must join them.
  sim->withLatestBuffer("acc", [](auto* b) { b->splitNextLock(1000); });
  fill(1000);
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() == 1; }));
  const auto& sig = sim->config().devices[0].signals;
  ASSERT_EQ(client.blocks[0].data.size(), 2000u);
  // Every frame is compared, so a gap or exchanged pieces fail at the first frame that is out of
  // place.
  for (uint32_t f = 0; f < 1000; ++f) ASSERT_EQ(client.blocks[0].data[2 * f], sig[0].sample24(f, 8000) >> 8) << f;
  client.call("stopSample");
}

TEST_F(BrelixPluginTest, ASecondStartIsRefusedAndTheFirstGoesOn) {
  client.listenToBlocks();
  ASSERT_EQ(client.call("startSample", startArguments(8000, 2, "acc", 2)).kind, Answer::Kind::success);
  // Device, rate, format and channel count all differ from the first start, so any setting that
  // leaked into the running capture would show in its next block.
  Answer again = client.call("startSample", startArguments(48000, 1, "mic", 1));
  ASSERT_EQ(again.kind, Answer::Kind::error);
  EXPECT_EQ(again.message, "start data listener failed");
  fill(1000);
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() == 1; }));
  EXPECT_EQ(client.blocks[0].chs, 2);
  EXPECT_EQ(client.blocks[0].countPerCh, 1000);  // still 24-bit stereo at 8000 Hz
  client.call("stopSample");
}

TEST_F(BrelixPluginTest, UsbArrivalAndRemovalReachTheProgramOnItsUiThread) {
  Answer list = client.call("getBrelixDevice");
  ASSERT_EQ(list.kind, Answer::Kind::success);
  const auto* texts = list.value.getIf<host::EncodableList>();
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 2u);
  // Each list entry is itself JSON text, where a backslash is written as two, and the C++ literal
  // doubles them again: four here stand for one in the id.
  EXPECT_NE(texts->at(0).getIf<std::string>()->find(
                "\"usbId\":\"USB\\\\VID_F0B2&PID_0A01\\\\QV1001    1QV10014000040000261115\""),
            std::string::npos);
  EXPECT_NE(texts->at(1).getIf<std::string>()->find("\"usbId\":\"\""), std::string::npos);
  // A removal before the watcher is open could go unreported, so the test waits here before it
  // touches the device.
  ASSERT_TRUE(ui.pumpUntil([&] { return sim->openWatchers() == 1; }));
  client.call("getBrelixDevice");  // the watcher stays the one it was
  EXPECT_EQ(sim->openWatchers(), 1u);
  client.listenToPluginCalls();
  sim->setPresent("acc", false);
  sim->setPresent("acc", true);
  ASSERT_TRUE(ui.pumpUntil([&] { return client.pluginCalls.size() == 2; }));
  // Events carry a device path, not the usbId of the list. The backslashes of the id become "#",
  // with a prefix and a class suffix around it: USB\A\B turns into \\?\USB#A#B#{...}. A program
  // has to allow for that when it matches the two.
  const std::string path =
      "\\\\?\\USB#VID_F0B2&PID_0A01#QV1001    1QV10014000040000261115#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  EXPECT_EQ(client.pluginCalls[0], std::make_pair(std::string("deviceRemoved"), path));
  EXPECT_EQ(client.pluginCalls[1], std::make_pair(std::string("devicePlugin"), path));
  EXPECT_TRUE(client.pluginCallsOnUi);
}

// The contract for a device unplugged while it is sampled: it delivers nothing more, but the
// sampling is not over until "stopSample" (the program stops when it hears "deviceRemoved"); a
// start before that is refused like any start while sampling.
TEST_F(BrelixPluginTest, UnpluggedMidStreamTheSamplingLastsUntilStopSample) {
  // Called for its side effect: without a device list no watcher runs and the removal would not be
  // heard.
  ASSERT_EQ(client.call("getBrelixDevice").kind, Answer::Kind::success);
  ASSERT_TRUE(ui.pumpUntil([&] { return sim->openWatchers() == 1; }));
  client.listenToBlocks();
  client.listenToPluginCalls();
  ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "acc", 2)).kind, Answer::Kind::success);
  fill(1000);
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() == 1; }));

  sim->setPresent("acc", false);
  ASSERT_TRUE(ui.pumpUntil([&] { return client.pluginCalls.size() == 1; }));
  EXPECT_EQ(client.pluginCalls[0].first, "deviceRemoved");
  sim->withLatestBuffer("acc", [](auto* b) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fillFrames(1000), 0u) << "a device that is gone produces nothing";
  });
  // The removal by itself ends neither the capture nor the worker, although no data can come any
  // more.
  EXPECT_TRUE(plugin->capture().isRunning());
  EXPECT_TRUE(plugin->sampleListener().running());
  EXPECT_EQ(plugin->sampleListener().queuedBlocks(), 0u);

  Answer again = client.call("startSample", startArguments(8000, 1, "acc", 2));
  ASSERT_EQ(again.kind, Answer::Kind::error);
  EXPECT_EQ(again.code, "Start sample failed");
  EXPECT_EQ(again.message, "start data listener failed");
  ASSERT_EQ(client.call("stopSample").kind, Answer::Kind::success);
  EXPECT_TRUE(idle());

  sim->setPresent("acc", true);
  ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "acc", 2)).kind, Answer::Kind::success);
  fill(1000);
  // Two, because the block from before the unplugging is still in the client's list.
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() == 2; }));
  ASSERT_EQ(client.call("stopSample").kind, Answer::Kind::success);
}

// The host destroys the plug-in at shutdown whatever it is doing: here blocks flow, the watcher
// runs and plug events arrive while it goes. Nothing may run or arrive afterwards.
TEST(BrelixPluginShutdownTest, DestroyedWhileItSamplesAndWatches) {
  std::string error;
  auto sim = SimPlatform::fromJson(R"js({"speed": 100, "devices": [
      {"key": "acc", "id": "acc", "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\S1",
       "signals": [{"tones": [{"frequency": 159.2, "amplitude": 500000}]}]}]})js",
                                   &error);
  ASSERT_TRUE(sim) << error;
  quorvane::testing::ManualScheduler ui;
  host::PluginHost pluginHost([&](std::function<void()> task) { ui.post(std::move(task)); });
  BrelixPlugin::RegisterWithRegistrar(pluginHost.registrar(), sim);
  testing::PluginChannelClient client(ui, pluginHost);
  ASSERT_EQ(client.call("getBrelixDevice").kind, Answer::Kind::success);
  ASSERT_TRUE(ui.pumpUntil([&] { return sim->openWatchers() == 1; }));
  client.listenToBlocks();
  client.listenToPluginCalls();
  ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "acc", 2)).kind, Answer::Kind::success);
  // Waits for a second block so that the shutdown hits a stream that is really flowing.
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() >= 2; }));

  // Even steps unplug and odd ones plug in, so the last step, 19, leaves the device present. The
  // removal after the shutdown is then a real change that a surviving watcher would report.
  std::thread plugging([&] {
    for (int i = 0; i < 20; ++i) sim->setPresent("acc", i % 2 != 0);
  });
  pluginHost.shutdown();  // destroys the plug-in: watcher, capture and worker stop and are joined
  plugging.join();
  EXPECT_EQ(sim->openWatchers(), 0u);
  EXPECT_EQ(sim->liveBuffers("acc"), 0u);
  // Taken after the shutdown and the join, so anything added later comes from something that
  // outlived the plug-in.
  const size_t blocks = client.blocks.size(), calls = client.pluginCalls.size();
  sim->setPresent("acc", false);
  ui.runPending();  // what was queued before the shutdown was dropped with the messenger
  EXPECT_EQ(client.blocks.size(), blocks);
  EXPECT_EQ(client.pluginCalls.size(), calls);
}

// Start, stop and unplug through the channels while data flows, the watcher reports and the UI
// thread pumps: clean under the thread sanitizer, nothing left running.
TEST(BrelixPluginStressTest, StartStopAndUnplugThroughTheChannels) {
  std::string error;
  auto sim = SimPlatform::fromJson(R"js({"speed": 100, "devices": [
      {"key": "acc", "id": "acc", "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\S1",
       "signals": [{"tones": [{"frequency": 159.2, "amplitude": 500000}], "noise": 10}]}]})js",
                                   &error);
  ASSERT_TRUE(sim) << error;
  quorvane::testing::ManualScheduler ui;
  host::PluginHost pluginHost([&](std::function<void()> task) { ui.post(std::move(task)); });
  BrelixPlugin* plugin = BrelixPlugin::RegisterWithRegistrar(pluginHost.registrar(), sim);
  testing::PluginChannelClient client(ui, pluginHost);
  ASSERT_EQ(client.call("getBrelixDevice").kind, Answer::Kind::success);
  ASSERT_TRUE(ui.pumpUntil([&] { return sim->openWatchers() == 1; }));
  client.listenToBlocks();
  client.listenToPluginCalls();
  for (int cycle = 0; cycle < 40; ++cycle) {
    // cycle % 4 walks through all four formats, ten times each in 40 cycles.
    ASSERT_EQ(client.call("startSample", startArguments(8000, cycle % 4, "acc", 2)).kind, Answer::Kind::success);
    // Blocks add up over the cycles, so each one waits for growth and not for a set number.
    size_t before = client.blocks.size();
    ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() > before; })) << cycle;
    // Unplugs and replugs once in the middle of a stream. The stop must still succeed, and the
    // next cycle has to find the device again.
    if (cycle == 20) {
      sim->setPresent("acc", false);
      sim->setPresent("acc", true);
    }
    ASSERT_EQ(client.call("stopSample").kind, Answer::Kind::success);
  }
  // The events are independent of the stream and may still be on their way when the loop ends. One
  // unplugging and one plugging in must give exactly two.
  ASSERT_TRUE(ui.pumpUntil([&] { return client.pluginCalls.size() == 2; }));
  EXPECT_EQ(client.pluginCalls[0].first, "deviceRemoved");
  EXPECT_EQ(client.pluginCalls[1].first, "devicePlugin");
  for (const auto& b : client.blocks) {
    ASSERT_TRUE(b.wellFormed);
    ASSERT_EQ(b.chs, 2);
    ASSERT_EQ(b.countPerCh * 2, int32_t(b.data.size()));
  }
  EXPECT_FALSE(plugin->sampleListener().running());
  pluginHost.shutdown();
  ui.runPending();
}

}  // namespace
}  // namespace brelix
