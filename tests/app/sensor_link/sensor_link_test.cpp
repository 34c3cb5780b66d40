// The program's sensor link as it runs: the built plug-in library loaded by its path and
// registered through its export, simulated devices chosen by QUORVANE_DEVICES, and the channel
// client talking to it through the host's messenger.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/model/brelix.h"
#include "app/model/method_channel_brelix.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Runs the built plug-in behind the channel client and checks its device list, hot-plug notices,
// sample blocks and refusals. load() writes the device file, names it in the environment and
// registers the library, so it has to come before the first call on brelix. The host posts its
// tasks to the manual scheduler ui, so each test pumps ui until the answer it waits for has come.
// Changes and sample blocks collect in the fixture, where the tests read them. TearDown stops the
// sampling while the host is still up to answer.
const std::string kAccelerometerPath =
    "\\\\?\\USB#VID_F0B2&PID_0A01#QV1001    1QV10014000040000261115#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// The accelerometer's tones carry no noise, so every sample follows from the tone formula.
constexpr const char* kDevices = R"js(
  {"key": "acc", "name": "Digital Accelerometer (QV1001    1QV10014000040000261115)", "id": "sim-accelerometer",
   "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\QV1001    1QV10014000040000261115",
   "signals": [{"tones": [{"frequency": 159.2, "amplitude": 400000}]},
               {"tones": [{"frequency": 80, "amplitude": 30000}]}]},
  {"key": "cond", "name": "Signal Conditioner (CND300 3XY987600005000000600240131)", "id": "sim-conditioner",
   "channels": 2},
  {"key": "mic", "name": "Measurement \"Lab\" Microphone", "id": "sim\\microphone", "channels": 1, "default": true},
  {"key": "dead", "name": "Line In", "id": "sim-line-in", "failures": {"caps": "0x80004005"}})js";

// Recomputes a sample from the tones in kDevices, so amplitudes and frequencies must be changed in
// both places together. Frames count from the start of sampling at 48000 per second. On channel 1
// the 80 Hz tone repeats every 600 frames, so frame 0 gives 0 and frame 150, a quarter period,
// gives 30000.
int32_t accelerometerSample(uint64_t frame, int channel) {
  const double amplitude = channel == 0 ? 400000 : 30000;
  const double frequency = channel == 0 ? 159.2 : 80;
  return static_cast<int32_t>(std::round(amplitude * std::sin(2 * std::numbers::pi * frequency * frame / 48000.0)));
}

// One call of the data callback, kept so that it can be checked after the pumping. Samples are
// interleaved: with two channels, frame f sits at 2f and 2f + 1.
struct Block {
  std::vector<int32_t> samples;
  int64_t chs = 0;
  int64_t countPerCh = 0;
  bool onUiThread = false;
};

class SensorLink : public testing::DataDirTest {
 protected:
  // The script is pasted as it is between the brackets of a JSON array, so it must be a
  // comma-separated run of objects; the empty default gives an empty array.
  void load(const std::string& script = "") {
    auto setup = dataDir() / "devices.json";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // plug-in can be asked to read the file.
    std::ofstream(setup) << "{\"pacing\": \"lockstep\", \"devices\": [" << kDevices << "], \"script\": [" << script
                         << "]}";
    ::setenv("QUORVANE_DEVICES", ("sim:" + setup.string()).c_str(), 1);
    host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
    std::string error;
    ASSERT_TRUE(pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) << error;
    BrelixPlatform::setInstance(std::make_shared<MethodChannelBrelix>(pluginHost.messenger()));
  }
  // Either answer to the stop will do, since many tests never start sampling or have a start
  // refused. The last runPending() works off tasks that were already queued while the members they
  // refer to still exist.
  void TearDown() override {
    bool stopped = false;
    brelix.stopSample([&] { stopped = true; }, [&](const ChannelError&) { stopped = true; });
    EXPECT_TRUE(ui.pumpUntil([&] { return stopped; })) << "the plug-in did not answer the stop";
    pluginHost.shutdown();
    ui.runPending();
    // load() put this host's messenger into process-wide state, which must not carry over into the
    // next test.
    BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
    ::unsetenv("QUORVANE_DEVICES");
    testing::DataDirTest::TearDown();
  }

  // Asking for the list also registers the change callback, which goes on filling changes after
  // this returns. Without an answer the failure is recorded and the list comes back empty, so
  // callers need no check of their own for a missing value.
  std::vector<BrelixDevice> listDevices() {
    std::optional<std::vector<BrelixDevice>> devices;
    brelix.getBrelixDevices([this](const std::string& path, int change) { changes.emplace_back(path, change); },
                            [&](std::vector<BrelixDevice> list) { devices = std::move(list); });
    EXPECT_TRUE(ui.pumpUntil([&] { return devices.has_value(); }));
    return devices.value_or(std::vector<BrelixDevice>{});
  }

  // The result points into the caller's vector, which must stay alive and unchanged while the
  // pointer is used. An unknown id records a failure and gives null, hence the ASSERT_TRUE after
  // each lookup.
  const BrelixDevice* find(const std::vector<BrelixDevice>& devices, const std::string& id) {
    for (const auto& d : devices) {
      if (d.id == id) return &d;
    }
    ADD_FAILURE() << "no device " << id;
    return nullptr;
  }

  // An empty result means that no answer came; it equals neither true nor false, so both kinds of
  // expectation fail on it. After a successful start, blocks grows whenever ui is pumped.
  std::optional<bool> start(const BrelixDevice& device, SampleParameter parameter) {
    std::optional<bool> started;
    brelix.startSample(
        device, parameter,
        [this](const std::vector<int32_t>& samples, int64_t chs, int64_t countPerCh) {
          blocks.push_back(Block{samples, chs, countPerCh, ui.onUiThread()});
        },
        [&](bool ok) { started = ok; });
    EXPECT_TRUE(ui.pumpUntil([&] { return started.has_value(); }));
    return started;
  }

  // Declared before the host, whose task runner posts here: members are destroyed in reverse
  // order, so the scheduler outlives the host.
  testing::ManualScheduler ui;
  host::PluginHost pluginHost{[this](std::function<void()> task) { ui.post(std::move(task)); }};
  Brelix brelix;
  std::vector<std::pair<std::string, int>> changes;
  std::vector<Block> blocks;
};

TEST_F(SensorLink, ListsTheDevicesWithTheirDecodedSensitivities) {
  load();
  auto devices = listDevices();
  ASSERT_EQ(devices.size(), 4u);

  const BrelixDevice* acc = find(devices, "sim-accelerometer");
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->type, DeviceType::Sensor);
  EXPECT_EQ(acc->input, InputType::Mic);
  EXPECT_EQ(acc->name, "-QV1001");
  EXPECT_EQ(acc->sn, "QV1001");
  EXPECT_EQ(acc->manu, std::string(kSensorBrand));
  EXPECT_EQ(acc->usbId, "USB\\VID_F0B2&PID_0A01\\QV1001    1QV10014000040000261115");
  // The end of the device name carries these figures: 40000 and 40000 return as the channel counts
  // below, 261115 as the date 26, 11, 15.
  EXPECT_EQ(acc->calibrateDate, (CalibrationDate{26, 11, 15}));
  EXPECT_EQ(acc->channels, (std::vector<BrelixChannel>{{40000, 1.0, "m/s^2"}, {40000, 1.0, "m/s^2"}}));
  EXPECT_EQ(acc->freqs, (std::vector<int64_t>{8000, 16000, 44100, 48000}));
  EXPECT_EQ(acc->formats, (std::vector<int64_t>{1, 2, 3}));

  const BrelixDevice* cond = find(devices, "sim-conditioner");
  ASSERT_TRUE(cond);
  EXPECT_EQ(cond->type, DeviceType::Conditioner);
  EXPECT_EQ(cond->name, "CND300-XY9876");
  // The two counts differ, so channels read in the wrong order would show up here.
  EXPECT_EQ(cond->channels, (std::vector<BrelixChannel>{{500, 50.0, "mV"}, {600, 50.0, "mV"}}));

  // Quotes and backslashes in the device texts arrive as they are.
  const BrelixDevice* mic = find(devices, "sim\\microphone");
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->name, "Measurement \"Lab\" Microphone");
  EXPECT_EQ(mic->type, DeviceType::Mic);
  EXPECT_EQ(mic->channels, (std::vector<BrelixChannel>{{1, 1.0, ""}}));
  EXPECT_EQ(mic->usbId, "");

  // A device whose channel count cannot be read is listed with none, and is not started.
  const BrelixDevice* dead = find(devices, "sim-line-in");
  ASSERT_TRUE(dead);
  EXPECT_TRUE(dead->channels.empty());
  EXPECT_EQ(start(*dead, {SampleFormat::PCM16, 48000}), false);
}

TEST_F(SensorLink, HotPlugReachesTheChangeCallback) {
  load(R"({"at": 1.0, "unplug": "acc"}, {"at": 1.5, "plug": "acc"})");
  listDevices();  // starts the plug-in's USB watcher
  ASSERT_TRUE(ui.pumpUntil([&] { return changes.size() >= 2; }));
  // Comparing the whole list proves that there were exactly two notices, removal (-1) before
  // arrival (1), both carrying the device path and not the usbId of the set-up.
  EXPECT_EQ(changes, (std::vector<std::pair<std::string, int>>{{kAccelerometerPath, -1}, {kAccelerometerPath, 1}}));
}

TEST_F(SensorLink, BlocksAfterTheFirstTwoReachTheDataCallbackOnTheUiThread) {
  load();
  auto devices = listDevices();
  const BrelixDevice* acc = find(devices, "sim-accelerometer");
  ASSERT_TRUE(acc);
  ASSERT_EQ(start(*acc, {SampleFormat::PCM24, 48000}), true);
  ASSERT_TRUE(ui.pumpUntil([&] { return blocks.size() >= 6; }, 30s));

  bool stopped = false;
  brelix.stopSample([&] { stopped = true; }, [](const ChannelError& e) { ADD_FAILURE() << e.toString(); });
  ASSERT_TRUE(ui.pumpUntil([&] { return stopped; }));
  // Counted only once the stop is answered, because blocks may still arrive while it is under way;
  // those are checked as well.
  const size_t received = blocks.size();

  // 125 ms blocks at 48 kHz; the first two blocks (frames 0 to 11999) never arrive.
  uint64_t frame = 2 * 6000;
  for (size_t i = 0; i < received; ++i) {
    const Block& b = blocks[i];
    ASSERT_TRUE(b.onUiThread) << i;
    ASSERT_EQ(b.chs, 2) << i;
    ASSERT_EQ(b.countPerCh, 6000) << i;
    ASSERT_EQ(b.samples.size(), 12000u) << i;
    // The frame number runs on across blocks: block 0 starts at 12000, block 1 at 18000. A block
    // holds exactly 10 periods of the 80 Hz tone but 19.9 of the 159.2 Hz tone, so it is channel 0
    // that reveals a lost or repeated block.
    for (size_t f = 0; f < 6000; ++f, ++frame) {
      ASSERT_EQ(b.samples[2 * f], accelerometerSample(frame, 0)) << "block " << i << " frame " << f;
      ASSERT_EQ(b.samples[2 * f + 1], accelerometerSample(frame, 1)) << "block " << i << " frame " << f;
    }
  }
  ui.runPending();
  EXPECT_EQ(blocks.size(), received) << "nothing arrives after the stop";
}

TEST_F(SensorLink, FailedStartsAnswerFalse) {
  load();
  auto devices = listDevices();
  const BrelixDevice* acc = find(devices, "sim-accelerometer");
  ASSERT_TRUE(acc);
  // Only the id differs from a device that can be started, so the refusal must come from the id.
  BrelixDevice unknown = *acc;
  unknown.id = "no-such-device";
  EXPECT_EQ(start(unknown, {SampleFormat::PCM24, 48000}), false);

  // This run is left going on purpose: the second start needs it, and TearDown ends it.
  ASSERT_EQ(start(*acc, {SampleFormat::PCM16, 48000}), true);
  EXPECT_EQ(start(*acc, {SampleFormat::PCM16, 48000}), false) << "a second start while sampling";
}

TEST_F(SensorLink, DebugTextsComeFromThePlugin) {
  load();
  std::optional<std::string> version;
  bool answered = false;
  brelix.getPlatformVersion(
      [&](std::optional<std::string> v) {
        version = v;
        answered = true;
      },
      [&](const ChannelError& e) {
        ADD_FAILURE() << e.toString();
        // An error counts as an answer too, so the wait below ends at once instead of running to
        // its limit.
        answered = true;
      });
  std::optional<std::string> debugText;
  brelix.getAllAudioInputAndUsbDevices([&](std::string text) { debugText = std::move(text); });
  ASSERT_TRUE(ui.pumpUntil([&] { return answered && debugText.has_value(); }));
  ASSERT_TRUE(version.has_value());
  EXPECT_FALSE(version->empty());
  // The call has no error callback; a method the plug-in does not implement comes back as ordinary
  // text.
  EXPECT_EQ(debugText, "No implementation found for method getAllAudioInputAndUsbDevices on channel brelix");
}

}  // namespace
}  // namespace quorvane
