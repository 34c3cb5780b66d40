// The sensor manager as it runs: the built plug-in library with simulated devices, its plug and
// removal reports re-checked one second later on a manual scheduler, and the sensor list stored
// in a fresh data folder.
#include "app/engine/sensor/sensor_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/engine/sensor/platform_spec_creator.h"
#include "app/model/db_transducers.h"
#include "app/model/method_channel_brelix.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"
#include "tests/app/engine/control/live_test_support.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMicrophone =
    R"({"key": "microphone", "name": "Measurement Microphone", "id": "sim-microphone", "channels": 1})";
// The js delimiter is needed because the name ends in a closing parenthesis followed by a quote,
// which would end a plain raw string there.
constexpr const char* kConditioner =
    R"js({"key": "conditioner", "name": "Signal Conditioner (CND300 3XY987600005000000600240131)",
          "id": "sim-conditioner", "channels": 2})js";

// Totals since the fixture was built, not reset during a test. The braces list changed, found,
// lost, back: Counts{1, 1, 0, 0} is one change and one sensors-found notice.
struct Counts {
  int changed = 0, found = 0, lost = 0, back = 0;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{changed " << c.changed << ", sensorsFound " << c.found << ", curLost " << c.lost << ", curFound "
             << c.back << "}";
}

// Counts each notice and keeps the source from the latest change alive, so a test can inspect what
// listeners were handed.
class CountingListener : public SensorListener {
 public:
  void onSensorChanged(const std::shared_ptr<SensorSource>& s) override {
    ++counts.changed;
    last = s;
  }
  void onSensorsFound() override { ++counts.found; }
  void onCurSensorLost() override { ++counts.lost; }
  void onCurSensorFound() override { ++counts.back; }
  Counts counts;
  std::shared_ptr<SensorSource> last;
};

// Members are declared so that ui outlives pluginHost, whose task callback posts into it. A test
// calls load() before anything else, since manager is null until then.
class SensorManagerTest : public testing::DataDirTest {
 protected:
  // The shipped hot-plug setup with its accelerometer, the extra devices and a quicker script.
  void load(const std::vector<std::string>& extraDevices, const std::string& script, bool accelerometerPresent = true) {
    std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/hot_plug.json");
    std::stringstream text;
    text << in.rdbuf();
    Json setup = parseJson(text.str());
    // Relies on the accelerometer being the first entry of the shipped list. When not present it
    // stays listed, so a script can still plug it in later.
    setup["devices"][0]["present"] = accelerometerPresent;
    for (const auto& d : extraDevices) setup["devices"].push_back(parseJson(d));
    setup["script"] = parseJson("[" + script + "]");
    ASSERT_NO_FATAL_FAILURE(testing::registerSimulatedPlugin(pluginHost, dataDir() / "devices.json", setup));
    manager = std::make_unique<SensorManager>(PlatformSpecCreator::createDbSensorSource(), ui);
    manager->addListener(&listener);
  }
  void TearDown() override {
    // The manager goes before the host is shut down. Tasks still queued on ui are run before the
    // default messenger and the environment variable, both process-wide, are cleared for the next
    // test.
    manager.reset();
    pluginHost.shutdown();
    ui.runPending();
    BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
    ::unsetenv("QUORVANE_DEVICES");
    testing::DataDirTest::TearDown();
  }

  std::vector<SensorManager::Source> loadSensors(SensorManager& m) {
    // The optional tells an answer not yet given from an empty list. If the wait runs out, the
    // test is marked failed and goes on with an empty list.
    std::optional<std::vector<SensorManager::Source>> sources;
    m.loadSensors([&](std::vector<SensorManager::Source> list) { sources = std::move(list); });
    EXPECT_TRUE(ui.pumpUntil([&] { return sources.has_value(); }));
    return sources.value_or(std::vector<SensorManager::Source>{});
  }
  SensorManager::Source byId(const std::vector<SensorManager::Source>& sources, const std::string& id) {
    for (const auto& s : sources) {
      if (s->devId == id) return s;
    }
    // An unknown id fails the test without stopping it, and the blank source spares the caller a
    // null pointer.
    ADD_FAILURE() << "no source " << id;
    return std::make_shared<SensorSource>();
  }
  // A re-check asked for directly, run to its end.
  void recheck() {
    bool done = false;
    manager->checkForSensorChange([&] { done = true; });
    ASSERT_TRUE(ui.pumpUntil([&] { return done; }));
  }
  // Waits for the plug-in's next report, then lets the one second pass.
  void afterNextReport(const std::function<bool()>& until) {
    // A pending timer is the sign that a report has come in and its re-check is scheduled. The
    // manual clock then moves by exactly the delay, and the re-check's own answer is pumped for.
    ASSERT_TRUE(ui.pumpUntil([&] { return ui.pendingTimers() > 0; })) << "no report";
    ui.advance(SensorManager::kRecheckDelay);
    ASSERT_TRUE(ui.pumpUntil(until)) << listener.counts;
  }

  testing::ManualScheduler ui;
  host::PluginHost pluginHost{[this](std::function<void()> task) { ui.post(std::move(task)); }};
  CountingListener listener;
  std::unique_ptr<SensorManager> manager;
};

TEST_F(SensorManagerTest, TheCurrentSensorIsLostOnceAndFoundOnceWhenOnlyAMicrophoneStays) {
  load({kMicrophone}, R"({"at": 0.5, "unplug": "accelerometer"}, {"at": 1.5, "plug": "accelerometer"})");
  // Without a current source a finished re-check raises sensors-found, which is why found is
  // already 1 in the later totals.
  recheck();
  EXPECT_EQ(listener.counts, (Counts{0, 1, 0, 0})) << "no current source: the user may choose";

  auto sources = loadSensors(*manager);
  ASSERT_EQ(sources.size(), 2u);
  auto accelerometer = byId(sources, "sim-accelerometer");
  EXPECT_EQ(accelerometer->readableName(), "QA-100-QV1001");
  EXPECT_EQ(accelerometer->velumetModel(), "QA-100");
  manager->setCurrentSensorSource(accelerometer);
  EXPECT_FALSE(manager->currentSensorLost());
  manager->setCurrentSensorSource(accelerometer);
  EXPECT_EQ(listener.counts, (Counts{1, 1, 0, 0})) << "the same object again tells nobody";

  // The script removes the accelerometer, and the microphone left behind does not count as a
  // replacement, so this is a loss and found stays at 1.
  afterNextReport([&] { return listener.counts.lost == 1; });
  EXPECT_TRUE(manager->currentSensorLost());
  EXPECT_EQ(manager->currentSensorSource(), accelerometer) << "the manager keeps the object";
  recheck();
  EXPECT_EQ(listener.counts, (Counts{1, 1, 1, 0})) << "still missing: nothing new";

  // The returning sensor matches the kept source, so the lost state ends with a current-found
  // notice and not with another sensors-found.
  afterNextReport([&] { return listener.counts.back == 1; });
  EXPECT_FALSE(manager->currentSensorLost());
  recheck();
  EXPECT_EQ(listener.counts, (Counts{1, 1, 1, 1}));
}

// Same removal as in the test above, but the conditioner stays: listeners hear sensors-found, and
// the lost flag stays false although the current sensor is gone. The changed count of 1 comes from
// setting the source.
TEST_F(SensorManagerTest, AnotherDigitalSensorStayingMeansSensorsFound) {
  load({kMicrophone, kConditioner}, R"({"at": 0.5, "unplug": "accelerometer"})");
  auto sources = loadSensors(*manager);
  ASSERT_EQ(sources.size(), 3u);
  manager->setCurrentSensorSource(byId(sources, "sim-accelerometer"));
  afterNextReport([&] { return listener.counts.found == 1; });
  EXPECT_EQ(listener.counts, (Counts{1, 1, 0, 0}));
  EXPECT_FALSE(manager->currentSensorLost());
}

TEST_F(SensorManagerTest, ASensorPluggedBesideTheCurrentMicrophoneMeansSensorsFound) {
  // The accelerometer is listed but not present, so only the microphone loads until the script
  // plugs the other in.
  load({kMicrophone}, R"({"at": 0.5, "plug": "accelerometer"})", false);
  auto sources = loadSensors(*manager);
  ASSERT_EQ(sources.size(), 1u);
  ASSERT_EQ(sources[0]->deviceType, DeviceType::Mic);
  EXPECT_EQ(sources[0]->inputs[0].sensitivity.digitalInput.count, kMicFullScaleCounts);
  manager->setCurrentSensorSource(sources[0]);
  recheck();
  EXPECT_EQ(listener.counts, (Counts{1, 0, 0, 0})) << "the microphone alone: nothing to tell";
  afterNextReport([&] { return listener.counts.found == 1; });
  EXPECT_FALSE(manager->currentSensorLost());
}

TEST_F(SensorManagerTest, IdentityIgnoresBlanksAroundTheTexts) {
  load({}, "");
  auto sources = loadSensors(*manager);
  ASSERT_EQ(sources.size(), 1u);
  // A separate object with a blank after the maker and one before the serial number. The re-check
  // has to pair it with the connected sensor by identity, not by pointer, or a notice would be
  // raised.
  auto stored = std::make_shared<SensorSource>();
  stored->copy(*sources[0]);
  stored->manufacture += " ";
  stored->sn = " " + stored->sn;
  EXPECT_EQ(stored->identifier(), sources[0]->identifier());
  manager->setCurrentSensorSource(stored);
  recheck();
  EXPECT_EQ(listener.counts, (Counts{1, 0, 0, 0})) << "found, not lost";
  EXPECT_FALSE(manager->currentSensorLost());
}

TEST_F(SensorManagerTest, StoredSettingsComeBackAfterARestart) {
  load({kConditioner}, "");
  auto transducer = std::make_shared<Transducer>();
  transducer->manu = "Acme";
  transducer->model = "A1";
  transducer->sn = "7";
  transducer->sensitivity = 100.0;
  transducer->input = "mV";
  transducer->measure = "g";
  auto transducers = std::make_unique<DbTransducers>();
  ASSERT_TRUE(transducers->add(transducer));
  {
    auto sources = loadSensors(*manager);
    auto conditioner = byId(sources, "sim-conditioner");
    ASSERT_EQ(conditioner->inputs.size(), 2u);
    ASSERT_TRUE(conditioner->inputs[0].sensitivity.transducer);
    EXPECT_EQ(conditioner->inputs[0].sensitivity.transducer->sens, 1.0) << "a conditioner's own transducer";
    // 0 is the id of a source not yet stored; the save below writes the new id 1 back into the
    // same object.
    EXPECT_EQ(conditioner->databaseId, 0);
    conditioner->setReadableName("Left rig");
    conditioner->inputs[1].enabled = false;
    conditioner->inputs[0].sensitivity.transducer->transducer = transducer;
    // 654 overrides the input's default count. It must survive the restart, and the reset at the
    // end of the test must still bring back 600.
    conditioner->inputs[1].sensitivity.digitalInput.count = 654;
    ASSERT_TRUE(manager->dbSensorSource().save(*conditioner));
    EXPECT_EQ(conditioner->databaseId, 1);
    manager->setCurrentSensorSource(conditioner);
  }
  // The transducer entry changes meanwhile; the current source re-reads it.
  transducer->sensitivity = 98.5;
  ASSERT_TRUE(transducers->update());
  manager->updateCurSensorSettings();
  EXPECT_EQ(listener.counts.changed, 2);
  ASSERT_TRUE(listener.last);
  EXPECT_EQ(listener.last->inputs[0].sensitivity.transducer->transducer->sensitivity, 98.5);

  // A restart: new objects over the same folder.
  manager.reset();
  transducer.reset();
  transducers.reset();
  // This local manager ends with the test body, before TearDown shuts the plug-in host down.
  SensorManager restarted(PlatformSpecCreator::createDbSensorSource(), ui);
  auto sources = loadSensors(restarted);
  auto conditioner = byId(sources, "sim-conditioner");
  EXPECT_EQ(conditioner->readableName(), "Left rig");
  EXPECT_EQ(conditioner->databaseId, 1);
  ASSERT_EQ(conditioner->inputs.size(), 2u);
  EXPECT_TRUE(conditioner->inputs[0].enabled);
  EXPECT_FALSE(conditioner->inputs[1].enabled);
  EXPECT_EQ(conditioner->inputs[1].sensitivity.digitalInput.count, 654);
  const auto& link = conditioner->inputs[0].sensitivity.transducer;
  ASSERT_TRUE(link && link->linked());
  // The source was saved while the entry still read 100.0, so 98.5 shows that the link leads to
  // the updated entry and not to a value frozen at that save.
  EXPECT_EQ(link->transducer->sensitivity, 98.5);
  EXPECT_EQ(link->transducer->model, "A1");
  EXPECT_TRUE(conditioner->device) << "a connected source keeps its device";
  EXPECT_TRUE(conditioner->resetDigitalSentivity(conditioner->inputs[1]));
  EXPECT_EQ(conditioner->inputs[1].sensitivity.digitalInput.count, 600);
}

// A listener that removes itself and another one while it is told.
class LeavingListener : public CountingListener {
 public:
  // Counts first, then changes the listener list from inside the notification, so the manager has
  // to cope with removals while it is telling listeners.
  void onSensorsFound() override {
    CountingListener::onSensorsFound();
    manager->removeListener(this);
    manager->removeListener(other);
  }
  SensorManager* manager = nullptr;
  SensorListener* other = nullptr;
};

TEST_F(SensorManagerTest, ListenersLeavingDuringANotificationHearNothingMore) {
  load({}, "");
  LeavingListener leaving;
  CountingListener after;
  leaving.manager = manager.get();
  leaving.other = &after;
  // Order matters: listener came in with load(), then leaving, then after, and they are told in
  // that order. That is how leaving can drop after before its turn.
  manager->addListener(&leaving);
  manager->addListener(&after);
  recheck();
  EXPECT_EQ(leaving.counts.found, 1);
  EXPECT_EQ(after.counts.found, 0) << "removed before its turn";
  EXPECT_EQ(listener.counts.found, 1);
  recheck();
  EXPECT_EQ(leaving.counts.found, 1);
  EXPECT_EQ(listener.counts.found, 2);
}

TEST_F(SensorManagerTest, ALostListenerRunsItsCallbackOnlyWhenTheSensorIsLost) {
  load({kMicrophone}, R"({"at": 0.5, "unplug": "accelerometer"})");
  int stops = 0;
  SensorLostListener lost([&] { ++stops; });
  manager->addListener(&lost);
  manager->setCurrentSensorSource(byId(loadSensors(*manager), "sim-accelerometer"));
  EXPECT_EQ(stops, 0);
  afterNextReport([&] { return stops == 1; });
  // The listener is a local that dies before TearDown resets the manager, so it must be taken off
  // the list here.
  manager->removeListener(&lost);
}

}  // namespace
}  // namespace quorvane
