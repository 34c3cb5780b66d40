#pragma once
// The real plug-in serving simulated devices, for tests of the live road: the devices of a test's
// own setup, paced by the reader so many simulated seconds pass in a moment, and the sensor
// sources the program builds from them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix.h"
#include "app/model/db_transducers.h"
#include "app/model/json.h"
#include "app/model/method_channel_brelix.h"
#include "app/model/preference.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"
#include "tests/app/engine/control/settings_fixture.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane::testing {

// The shipped accelerometer's name: its descriptor gives 40000 counts per m/s^2 on both channels.
inline constexpr const char* kAccelerometerName = "Digital Accelerometer (QA-100 1QV10014000040000261115)";

inline Json simTone(double frequency, double amplitude, double noise, int seed) {
  Json signal = Json::object();
  if (amplitude != 0) {
    Json tone = Json::object();
    tone["frequency"] = frequency;
    tone["amplitude"] = amplitude;
    signal["tones"] = Json::array({tone});
  }
  signal["noise"] = noise;
  signal["seed"] = seed;
  return signal;
}

// A device entry of a simulated setup.
inline Json simDevice(const std::string& id, const std::string& name, std::vector<Json> channelSignals) {
  Json device = Json::object();
  device["key"] = id;
  device["name"] = name;
  device["id"] = id;
  device["channels"] = static_cast<int64_t>(channelSignals.size());
  Json list = Json::array();
  for (auto& s : channelSignals) list.push_back(std::move(s));
  device["signals"] = std::move(list);
  return device;
}

// Writes the simulated setup to file, points the plug-in at it and registers the built plug-in on
// the host; the program's device platform then talks to it.
inline void registerSimulatedPlugin(host::PluginHost& pluginHost, const std::filesystem::path& file,
                                    const Json& setup) {
  std::ofstream(file) << dumpJson(setup);
  ::setenv("QUORVANE_DEVICES", ("sim:" + file.string()).c_str(), 1);
  auto& library = host::PluginLibrary::shared();
  library.closeForTesting();
  library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  std::string error;
  ASSERT_TRUE(pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) << error;
  BrelixPlatform::setInstance(std::make_shared<MethodChannelBrelix>(pluginHost.messenger()));
}

// The shipped accelerometer (1 g peak at 159.2 Hz on channel 1, noise on channel 2) and
// microphone (94 dB SPL at 1 kHz, 420426 counts peak).
inline Json shippedDevices() {
  Json acc =
      simDevice("sim-accelerometer", kAccelerometerName, {simTone(159.2, 392400.0, 40, 11), simTone(0, 0, 200, 12)});
  acc["usbId"] = "USB\\VID_F0B2&PID_0A01\\QA-100 1QV10014000040000261115";
  Json mic = simDevice("sim-microphone", "Measurement Microphone", {simTone(1000.0, 420426.0, 30, 21)});
  return Json::array({acc, mic});
}

class LiveTest : public SettingsTest {
 protected:
  // Starts the plug-in with the devices (and the optional plug script).
  void startPlugin(Json devices, Json script = Json::array(), double speed = 50.0) {
    Json setup = Json::object();
    setup["pacing"] = "lockstep";
    setup["speed"] = speed;
    setup["devices"] = std::move(devices);
    if (!script.empty()) setup["script"] = std::move(script);
    ASSERT_NO_FATAL_FAILURE(registerSimulatedPlugin(pluginHost, dataDir() / "devices.json", setup));
    pluginStarted = true;
  }

  void TearDown() override {
    if (pluginStarted) {
      bool stopped = false;
      Brelix().stopSample([&] { stopped = true; }, [&](const ChannelError&) { stopped = true; });
      EXPECT_TRUE(ui.pumpUntil([&] { return stopped; })) << "the plug-in did not answer the stop";
      pluginHost.shutdown();
      ui.runPending();
      BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
      ::unsetenv("QUORVANE_DEVICES");
      host::PluginLibrary::shared().closeForTesting();
    }
    SettingsTest::TearDown();
  }

  std::vector<BrelixDevice> listDevices() {
    std::optional<std::vector<BrelixDevice>> devices;
    Brelix().getBrelixDevices([](const std::string&, int) {},
                              [&](std::vector<BrelixDevice> list) { devices = std::move(list); });
    EXPECT_TRUE(ui.pumpUntil([&] { return devices.has_value(); }));
    return devices.value_or(std::vector<BrelixDevice>{});
  }

  // The source the program builds for the listed device with this id, or null.
  std::shared_ptr<SensorSource> sourceOf(const std::string& id) {
    for (auto& device : listDevices()) {
      if (device.id != id) continue;
      auto source = std::make_shared<SensorSource>();
      source->fromBrelixDevice(std::make_shared<BrelixDevice>(device), sensors, transducers);
      return source;
    }
    ADD_FAILURE() << "no device " << id;
    return nullptr;
  }

  ManualScheduler ui;
  host::PluginHost pluginHost{[this](std::function<void()> task) { ui.post(std::move(task)); }};
  DBSensorSourceFile sensors;
  DbTransducers transducers;
  bool pluginStarted = false;
};

}  // namespace quorvane::testing
