// The sensor list file and a source's own rules, without a device: names, identity, the stored
// text, broken entries and ids.
#include "app/engine/sensor/db_sensor_source_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

SensorSource accelerometer(const std::string& manufacture = "Brelix") {
  SensorSource s;
  s.devId = "sim-accelerometer";
  s.manufacture = manufacture;
  s.product = "QA-100";
  s.sn = "QV1001";
  s.deviceType = DeviceType::Sensor;
  s.freqs = {8000, 48000};
  s.inputs.resize(2);
  return s;
}

TEST(SensorSourceRules, NamesSupportAndReset) {
  SensorSource s = accelerometer();
  EXPECT_EQ(s.readableName(), "QA-100-QV1001");
  s.setReadableName("QA-100-QV1001");
  EXPECT_EQ(s.name, "");
  s.setReadableName("Rig");
  EXPECT_EQ(s.readableName(), "Rig");

  struct Case {
    DeviceType type;
    std::vector<int64_t> freqs;
    bool mayNotBeSupported;
  };
  const Case cases[] = {{DeviceType::Sensor, {8000}, true},
                        {DeviceType::Sensor, {8000, 16000}, false},
                        {DeviceType::Conditioner, {}, true},
                        {DeviceType::Mic, {}, false}};
  for (const auto& c : cases) {
    s.deviceType = c.type;
    s.freqs = c.freqs;
    EXPECT_EQ(s.isDeviceMayNotBeSupported(), c.mayNotBeSupported) << c.freqs.size();
  }
  EXPECT_FALSE(s.resetDigitalSentivity(s.inputs[0])) << "no device";
  EXPECT_EQ(s.velumetModel(), "");
  EXPECT_EQ(s.velumetSerialNumberDescriptor(), "");
}

TEST(SensorSourceRules, StoredTextKeepsItsKeyOrderAndRefusesBadKinds) {
  SensorSource s = accelerometer();
  s.databaseId = 3;
  const std::string text = s.toJson();
  EXPECT_TRUE(text.starts_with(
      R"({"devId":"sim-accelerometer","name":"","manufacture":"Brelix","product":"QA-100","sn":"QV1001","deviceType":2,"databaseId":3,"freqs":[8000,48000],"inputs":[{)"))
      << text;
  SensorSource back;
  back.fromJson(text);
  EXPECT_EQ(back.toJson(), text);
  for (const char* bad : {R"("deviceType":4)", R"("freqs":[1.5])"}) {
    std::string broken = text;
    const std::string key = std::string(bad).substr(0, std::string(bad).find(':') + 1);
    const size_t at = broken.find(key);
    broken.replace(at, broken.find(',', at) - at, bad);
    EXPECT_THROW(back.fromJson(broken), JsonError) << broken;
  }
}

class SensorList : public testing::DataDirTest {};

TEST_F(SensorList, BrokenEntriesAreKeptAndTheirIdsAreNotGivenAgain) {
  SensorSource good = accelerometer();
  good.databaseId = 2;
  good.name = "Rig";
  std::string broken = accelerometer("Other").toJson();
  broken.replace(broken.find("\"databaseId\":0"), 14, "\"databaseId\":7");
  broken.replace(broken.find("\"deviceType\":2"), 14, "\"deviceType\":4");
  Json file = {{"nextId", 3}, {"sensors", {good.toJson(), broken}}};
  std::ofstream(Preference::getSensorSourcesFile()) << dumpJson(file);

  DBSensorSourceFile db;
  EXPECT_FALSE(db.loadFromFile()) << "not every entry was read";
  ASSERT_EQ(db.sensors.size(), 1u);
  EXPECT_EQ(db.nextId, 8);

  SensorSource probe = accelerometer();
  EXPECT_TRUE(db.query(probe));
  EXPECT_EQ(probe.readableName(), "Rig");
  EXPECT_EQ(probe.databaseId, 2);
  SensorSource blank = accelerometer("Brelix ");
  EXPECT_EQ(blank.identifier(), probe.identifier());
  EXPECT_FALSE(db.query(blank)) << "the stored texts match exactly";

  SensorSource fresh = accelerometer("Fresh");
  ASSERT_TRUE(db.save(fresh));
  EXPECT_EQ(fresh.databaseId, 8);
  Json stored = parseJson(readText(Preference::getSensorSourcesFile()));
  EXPECT_EQ(stored["nextId"], 9);
  ASSERT_EQ(stored["sensors"].size(), 3u);
  EXPECT_EQ(stored["sensors"][2], broken) << "the broken entry as it was";

  SensorSource unknown = accelerometer();
  unknown.databaseId = 99;
  FileWriteResult refused = db.save(unknown);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error, DBSensorSourceFile::kNotFoundWhileUpdate);
}

TEST_F(SensorList, ANewSourceSavedFirstReadsTheFileSoIdsNeverRepeat) {
  {
    DBSensorSourceFile db;
    SensorSource a = accelerometer("A");
    ASSERT_TRUE(db.save(a));
    SensorSource again = a;
    again.name = "renamed";
    ASSERT_TRUE(db.save(again));
    EXPECT_EQ(db.sensors.size(), 1u) << "a stored source updates its entry";
  }
  DBSensorSourceFile restarted;
  SensorSource b = accelerometer("B");
  ASSERT_TRUE(restarted.save(b));
  EXPECT_EQ(b.databaseId, 2);
  DBSensorSourceFile third;
  auto& all = third.loadAllSensorSources();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->name, "renamed");
  EXPECT_EQ(all[1]->manufacture, "B");
}

}  // namespace
}  // namespace quorvane
