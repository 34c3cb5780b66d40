// A small program that records from the plug-in's simulated devices, for the tests that end a
// recording process abruptly. It takes its data folder and device setup from the environment
// (QUORVANE_DATA_DIR, QUORVANE_DEVICES), records the device named by its argument once to the
// end, then starts a second recording and keeps it running. It reports on standard output:
//   listed <records in the list>      after the first recording was finished and listed
//   recording <temporary file path>   when the second recording has started
//   written <samples>                 after each block the second recording appended
// and exits with 1 when anything fails, or after a minute without being stopped.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix.h"
#include "app/model/db_transducers.h"
#include "app/model/method_channel_brelix.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"
#include "tests/support/manual_scheduler.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

int fail(const std::string& why) {
  std::fprintf(stderr, "live_record_driver: %s\n", why.c_str());
  return 1;
}

// No analysis: the recording is what this program is for.
class NoAnalysis : public AnalyzerGroup {};
class NoAnalysisFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<NoAnalysis>(); }
};

int run(const std::string& deviceId) {
  testing::ManualScheduler ui;
  host::PluginHost pluginHost([&](std::function<void()> task) { ui.post(std::move(task)); });
  host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
  std::string error;
  if (!pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) return fail(error);
  BrelixPlatform::setInstance(std::make_shared<MethodChannelBrelix>(pluginHost.messenger()));

  std::optional<std::vector<BrelixDevice>> devices;
  Brelix().getBrelixDevices([](const std::string&, int) {},
                            [&](std::vector<BrelixDevice> list) { devices = std::move(list); });
  if (!ui.pumpEachUntil([&] { return devices.has_value(); })) return fail("no device list");
  DBSensorSourceFile sensors;
  DbTransducers transducers;
  std::shared_ptr<SensorSource> source;
  for (auto& device : *devices) {
    if (device.id != deviceId) continue;
    source = std::make_shared<SensorSource>();
    source->fromBrelixDevice(std::make_shared<BrelixDevice>(device), sensors, transducers);
  }
  if (!source) return fail("no device " + deviceId);

  auto records = std::make_shared<DbRecordFile>();
  auto recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
  NoAnalysisFactory factory;
  SensorSourceController controller(ui, source, recorder, factory, records);
  std::optional<bool> started;
  controller.startSample([&](bool ok) { started = ok; });
  if (!ui.pumpEachUntil([&] { return started.has_value(); }) || !*started) return fail("sampling did not start");

  // A first recording of a quarter second, finished and listed.
  const int64_t quarter = controller.sampleFrequency / 4 * static_cast<int64_t>(source->inputs.size());
  if (!controller.startRecord()) return fail("the first recording did not start");
  if (!ui.pumpEachUntil([&] { return recorder->writtenSamples >= quarter; }, 30s)) return fail("nothing recorded");
  if (auto done = controller.stopRecord(); !done.ok) return fail(done.error);
  std::printf("listed %zu\n", records->records.size());

  if (!controller.startRecord()) return fail("the second recording did not start");
  std::printf("recording %s\n", recorder->tempPath.c_str());
  std::fflush(stdout);
  int64_t reported = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    ui.pumpEachUntil([&] { return recorder->writtenSamples != reported; }, 100ms);
    if (!recorder->writeError().empty()) return fail(recorder->writeError());
    if (recorder->writtenSamples != reported) {
      reported = recorder->writtenSamples;
      std::printf("written %lld\n", static_cast<long long>(reported));
      std::fflush(stdout);
    }
  }
  return fail("not stopped within a minute");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: live_record_driver <device id>");
  AnalysisProfile::resetInstance();
  return run(argv[1]);
}
