// The plug-in as the program meets it: the built library loaded by its path, registered through
// its export, with simulated devices chosen by QUORVANE_DEVICES, talked to over the channels.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>

#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"
#include "tests/native/plugin/plugin_channel_client.h"

namespace brelix {
namespace {

using testing::Answer;
using testing::startArguments;

// Accelerometer: 400000 counts at 159.2 Hz and 30000 counts at 80 Hz, no noise, so the expected
// samples follow from the tone formula alone.
constexpr const char* kSetup = R"js({"pacing": "lockstep", "speed": 40, "devices": [
  {"key": "acc", "name": "Digital Accelerometer (QV1001    1QV10014000040000261115)", "id": "sim-accelerometer",
   "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\QV1001    1QV10014000040000261115",
   "signals": [{"tones": [{"frequency": 159.2, "amplitude": 400000}]}, {"tones": [{"frequency": 80, "amplitude": 30000}]}]},
  {"key": "mic", "name": "Measurement Microphone", "id": "sim-microphone", "channels": 1, "default": true,
   "signals": [{"tones": [{"frequency": 1000, "amplitude": 420426}]}]}],
  "usbDevices": [{"instanceId": "USB\\VID_1234&PID_5678\\QV1001    1QV10014000040000261115"}],
  "script": [%SCRIPT%]})js";

class BrelixPluginLibraryTest : public ::testing::Test {
 protected:
  void load(const std::string& script = "") {
    std::string text = kSetup;
    text.replace(text.find("%SCRIPT%"), 8, script);
    dir = std::filesystem::temp_directory_path() / ("quorvane-plugin-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "setup.json") << text;
    ::setenv("QUORVANE_DEVICES", ("sim:" + (dir / "setup.json").string()).c_str(), 1);
    host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
    std::string error;
    ASSERT_TRUE(pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) << error;
  }
  void TearDown() override {
    ui.runPending();
    pluginHost.shutdown();
    ui.runPending();
    ::unsetenv("QUORVANE_DEVICES");
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  static int32_t expected(uint64_t frame, int channel) {
    const double amplitude = channel == 0 ? 400000 : 30000, frequency = channel == 0 ? 159.2 : 80;
    return static_cast<int32_t>(std::round(amplitude * std::sin(2 * std::numbers::pi * frequency * frame / 48000.0)));
  }

  quorvane::testing::ManualScheduler ui;
  host::PluginHost pluginHost{[this](std::function<void()> task) { ui.post(std::move(task)); }};
  testing::PluginChannelClient client{ui, pluginHost};
  std::filesystem::path dir;
};

TEST_F(BrelixPluginLibraryTest, DeviceListNamesEverySimulatedDeviceWithItsUsbId) {
  load();
  Answer a = client.call("getBrelixDevice");
  ASSERT_EQ(a.kind, Answer::Kind::success);
  const auto* texts = a.value.getIf<host::EncodableList>();
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 2u);
  auto acc = nlohmann::json::parse(*texts->at(0).getIf<std::string>());
  auto mic = nlohmann::json::parse(*texts->at(1).getIf<std::string>());
  EXPECT_EQ(acc["id"], "sim-accelerometer");
  EXPECT_EQ(acc["name"], "Digital Accelerometer (QV1001    1QV10014000040000261115)");
  // The other vendor's device also holds the text, but only the sensor vendor's devices count.
  EXPECT_EQ(acc["usbId"], "USB\\VID_F0B2&PID_0A01\\QV1001    1QV10014000040000261115");
  EXPECT_EQ(acc["chs"], 2);
  EXPECT_EQ(acc["type"], 0);
  EXPECT_EQ(acc["dev"], 1);
  EXPECT_EQ(acc["freqs"], nlohmann::json::parse("[8000,16000,44100,48000]"));
  EXPECT_EQ(acc["formats"], nlohmann::json::parse("[1,2,3]"));
  EXPECT_EQ(mic["id"], "sim-microphone");
  EXPECT_EQ(mic["usbId"], "");
  EXPECT_EQ(mic["chs"], 1);
}

TEST_F(BrelixPluginLibraryTest, TenSimulatedSecondsArriveWholeAndInOrder) {
  load();
  client.listenToBlocks();
  Answer start = client.call("startSample", startArguments(48000, 2, "sim-accelerometer", 2));
  ASSERT_EQ(start.kind, Answer::Kind::success) << start.message;
  EXPECT_EQ(start.value, host::EncodableValue(true));
  // A second start while sampling is refused and leaves the first stream as it was.
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() >= 3; }, std::chrono::seconds(30)));
  Answer again = client.call("startSample", startArguments(44100, 1, "sim-microphone", 1));
  ASSERT_EQ(again.kind, Answer::Kind::error);
  EXPECT_EQ(again.code, "Start sample failed");
  EXPECT_EQ(again.message, "start data listener failed");
  const size_t tenSeconds = 80;  // 125 ms blocks
  ASSERT_TRUE(ui.pumpUntil([&] { return client.blocks.size() >= tenSeconds; }, std::chrono::seconds(60)));
  Answer stop = client.call("stopSample");
  ASSERT_EQ(stop.kind, Answer::Kind::success);
  EXPECT_EQ(stop.value, host::EncodableValue(true));
  ui.runPending();
  const size_t received = client.blocks.size();
  ASSERT_GE(received, tenSeconds);
  uint64_t frame = 0;
  for (size_t i = 0; i < received; ++i) {
    const auto& b = client.blocks[i];
    ASSERT_TRUE(b.wellFormed) << i;
    ASSERT_TRUE(b.onUiThread) << i;
    ASSERT_EQ(b.chs, 2) << i;
    ASSERT_EQ(b.countPerCh, 6000) << i;
    ASSERT_EQ(b.data.size(), 12000u) << i;
    for (uint32_t f = 0; f < 6000; ++f, ++frame) {
      ASSERT_EQ(b.data[2 * f], expected(frame, 0)) << "block " << i << " frame " << f;
      ASSERT_EQ(b.data[2 * f + 1], expected(frame, 1)) << "block " << i << " frame " << f;
    }
  }
  // Nothing comes after the stop.
  ui.pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(client.blocks.size(), received);
}

TEST_F(BrelixPluginLibraryTest, AnUnknownIdIsRefusedAndLeavesThePluginIdle) {
  load();
  Answer a = client.call("startSample", startArguments(48000, 2, "nope", 2));
  ASSERT_EQ(a.kind, Answer::Kind::error);
  EXPECT_EQ(a.code, "Start sample failed");
  EXPECT_EQ(a.message, "No device found with required guid for nope");
  EXPECT_EQ(a.details, host::EncodableValue(std::string()));
  // Idle: a proper start goes through (the sample listener was stopped again).
  Answer b = client.call("startSample", startArguments(48000, 1, "", 1));
  ASSERT_EQ(b.kind, Answer::Kind::success) << b.message;
  EXPECT_EQ(client.call("stopSample").kind, Answer::Kind::success);
}

TEST_F(BrelixPluginLibraryTest, UnpluggingASimulatedDeviceCallsDeviceRemovedOnTheUiThread) {
  load(R"js({"at": 40, "unplug": "acc"})js");                             // one real second at speed 40
  ASSERT_EQ(client.call("getBrelixDevice").kind, Answer::Kind::success);  // starts the watcher
  client.listenToPluginCalls();
  ASSERT_TRUE(ui.pumpUntil([&] { return !client.pluginCalls.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(client.pluginCalls[0].first, "deviceRemoved");
  EXPECT_EQ(client.pluginCalls[0].second,
            "\\\\?\\USB#VID_F0B2&PID_0A01#QV1001    1QV10014000040000261115#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_TRUE(client.pluginCallsOnUi);
}

TEST_F(BrelixPluginLibraryTest, ABadSetupFileMakesTheDeviceListFail) {
  ::setenv("QUORVANE_DEVICES", "sim:/nonexistent/setup.json", 1);
  host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
  std::string error;
  ASSERT_TRUE(pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) << error;
  Answer a = client.call("getBrelixDevice");
  ASSERT_EQ(a.kind, Answer::Kind::error);
  EXPECT_EQ(a.code, "Oh Oh");
}

// Thread-locals of a library loaded at run time live in a block of their own that each thread
// reaches through __tls_get_addr. The leak checker's interceptor of that call takes a block
// starting 16 bytes into a page for one carrying an old glibc header, reads a bogus range from the
// bytes before it and crashes scanning it at exit, now and then or every time depending on where
// the allocator put the block. So the plug-in keeps its thread-locals in static TLS.
TEST(BrelixPluginImageTest, ThreadLocalsSitInStaticTls) {
  void* handle = dlopen(QUORVANE_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  struct Found {
    std::string file;
    bool seen = false, tls = false, staticTls = false;
  } found{std::filesystem::canonical(QUORVANE_PLUGIN_FILE).string()};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& f = *static_cast<Found*>(data);
        std::error_code ec;
        if (!info->dlpi_name || std::filesystem::canonical(info->dlpi_name, ec).string() != f.file) return 0;
        f.seen = true;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_TLS && ph.p_memsz > 0) f.tls = true;
          if (ph.p_type != PT_DYNAMIC) continue;
          for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_STATIC_TLS) != 0) f.staticTls = true;
          }
        }
        return 1;
      },
      &found);
  dlclose(handle);
  ASSERT_TRUE(found.seen) << found.file;
  EXPECT_TRUE(!found.tls || found.staticTls) << "the plug-in has thread-locals reached through __tls_get_addr";
}

}  // namespace
}  // namespace brelix
