// Sampling and recording started and stopped over and over while the sensor is unplugged and
// plugged in again: the plug-in's capture, worker and device threads against the UI thread's
// controller, recorder and sensor manager. Built to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/engine/record/wav_reader.h"
#include "app/engine/sensor/platform_spec_creator.h"
#include "app/engine/sensor/sensor_listener.h"
#include "app/engine/sensor/sensor_manager.h"
#include "tests/app/engine/control/live_test_support.h"
#include "tests/app/engine/control/probe_group.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class PlugCounter : public SensorListener {
 public:
  void onSensorChanged(const std::shared_ptr<SensorSource>&) override {}
  void onSensorsFound() override {}
  void onCurSensorLost() override { ++lost; }
  void onCurSensorFound() override { ++found; }
  int lost = 0;
  int found = 0;
};

class LiveCycles : public testing::LiveTest {};

TEST_F(LiveCycles, StartStopAndRecordWhileTheSensorComesAndGoes) {
  // Unplugged and plugged in twice; the script runs on real time (0.3 s to 2.1 s at this speed),
  // far apart enough for the manager's re-checks to see each state.
  Json script = parseJson(R"([{"at": 15, "unplug": "sim-accelerometer"}, {"at": 45, "plug": "sim-accelerometer"},
                              {"at": 75, "unplug": "sim-accelerometer"}, {"at": 105, "plug": "sim-accelerometer"}])");
  Json devices = testing::shippedDevices();
  devices.erase(1);  // the accelerometer alone: when it goes, the current sensor is lost
  startPlugin(devices, script, 50.0);

  SensorManager manager(PlatformSpecCreator::createDbSensorSource(), ui);
  PlugCounter plugs;
  manager.addListener(&plugs);
  std::optional<std::vector<SensorManager::Source>> sources;
  manager.loadSensors([&](std::vector<SensorManager::Source> list) { sources = std::move(list); });
  ASSERT_TRUE(ui.pumpEachUntil([&] { return sources.has_value(); }));
  ASSERT_EQ(sources->size(), 1u);
  const auto source = sources->front();
  manager.setCurrentSensorSource(source);

  auto records = std::make_shared<DbRecordFile>();
  auto recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
  testing::ProbeFactory probes;
  SensorSourceController controller(ui, source, recorder, probes, records);
  int cycles = 0, sampled = 0, recorded = 0;
  // The script has long ended by then, even on a slow machine.
  const auto scriptOver = std::chrono::steady_clock::now() + 20s;
  while (cycles < 6 || ((plugs.lost < 2 || plugs.found < 2) && std::chrono::steady_clock::now() < scriptOver)) {
    ++cycles;
    const int lostBefore = plugs.lost;
    std::optional<bool> started;
    controller.startSample([&](bool ok) { started = ok; });
    ASSERT_TRUE(ui.pumpEachUntil([&] { return started.has_value(); }));
    if (*started) {
      ++sampled;
      if (sampled % 2 == 1) {
        ASSERT_TRUE(controller.startRecord());
      }
      const int64_t before = recorder->writtenSamples;
      const size_t blocks = testing::probeOf(controller.analyzerGroups[0]).blocks.size();
      // Twenty blocks (2.5 simulated seconds), or the sensor went away meanwhile.
      ui.pumpEachUntil(
          [&] {
            return testing::probeOf(controller.analyzerGroups[0]).blocks.size() >= blocks + 20 ||
                   plugs.lost != lostBefore || ui.pendingTimers() > 0;
          },
          2s);
      if (recorder->isRecording && recorder->writtenSamples > before) ++recorded;
    } else {
      // Refused while the sensor is away: wait for the plug-in's next report.
      ui.pumpEachUntil([&] { return ui.pendingTimers() > 0; }, 5s);
    }
    EXPECT_TRUE(controller.stopSample().ok);
    EXPECT_FALSE(controller.sampling);
    // Lets the manager's re-check after a plug report run.
    if (ui.pendingTimers() > 0) ui.advance(SensorManager::kRecheckDelay);
    ui.runPending();
  }
  manager.removeListener(&plugs);
  RecordProperty("cycles", cycles);
  RecordProperty("sampled", sampled);
  RecordProperty("recorded", recorded);
  RecordProperty("lost", plugs.lost);
  RecordProperty("found", plugs.found);
  // At least one whole unplug and return went through the manager.
  EXPECT_GE(plugs.lost, 1);
  EXPECT_GE(plugs.found, 1);
  EXPECT_GE(sampled, 2);
  EXPECT_GE(recorded, 1);

  // Every listed recording is whole.
  DbRecordFile stored;
  ASSERT_TRUE(stored.loadFromFile(Preference::getAppDirectory() + "/records.json"));
  EXPECT_EQ(stored.records.size(), records->records.size());
  for (const auto& entry : stored.records) {
    WavReader reader;
    ASSERT_TRUE(reader.open(Preference::getRecordDirectory() + "/" + entry->dataFile)) << reader.error();
    EXPECT_GT(reader.frames(), 0);
    EXPECT_EQ(reader.channels, 2);
  }
}

}  // namespace
}  // namespace quorvane
