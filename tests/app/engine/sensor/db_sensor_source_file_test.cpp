// The sensor list file and a source's own rules, without a device: names, identity, the stored
// text, broken entries and ids.
#include "app/engine/sensor/db_sensor_source_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/model/json_file.h"

#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

std::string readSensorsFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeSensorsFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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

namespace fs = std::filesystem;

class SensorList : public testing::DataDirTest {
 protected:
  std::vector<fs::path> keptAside() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dataDir())) {
      if (e.path().filename().string().starts_with("sensors.json.bad-")) found.push_back(e.path());
    }
    return found;
  }
};

TEST_F(SensorList, AnIllTypedEntryFailsTheLoadIsToldAndKeptAsideAndItsIdIsNotGivenAgain) {
  SensorSource good = accelerometer();
  good.databaseId = 2;
  good.name = "Rig";
  std::string broken = accelerometer("Other").toJson();
  broken.replace(broken.find("\"databaseId\":0"), 14, "\"databaseId\":7");
  broken.replace(broken.find("\"deviceType\":2"), 14, "\"deviceType\":4");
  const std::string stored = dumpJson(Json{{"nextId", 3}, {"sensors", {good.toJson(), broken}}});
  writeSensorsFile(Preference::getSensorSourcesFile(), stored);
  std::vector<std::string> told;
  setKeptAsideListener([&](const std::string&, const std::string& keptAs, const UserText& why) {
    told.push_back(fs::path(keptAs).filename().string() + ": " + why.en);
  });

  DBSensorSourceFile db;
  EXPECT_FALSE(db.loadFromFile()) << "not every entry was read";
  setKeptAsideListener(nullptr);
  ASSERT_EQ(db.sensors.size(), 1u);
  EXPECT_EQ(db.nextId, 8);
  const auto aside = keptAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::fileContent(aside.front()), stored) << "kept byte for byte";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.front(), aside.front().filename().string() +
                              ": one of its 2 sensors is not in the form the program stores; the others are still "
                              "in use");
  // What read is in the file at once, for any holder that reads it next.
  Json rewritten = parseJson(readSensorsFile(Preference::getSensorSourcesFile()));
  EXPECT_EQ(rewritten["nextId"], 8);
  EXPECT_EQ(rewritten["sensors"], Json::array({good.toJson()}));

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
  Json saved = parseJson(readSensorsFile(Preference::getSensorSourcesFile()));
  EXPECT_EQ(saved["nextId"], 9);
  EXPECT_EQ(saved["sensors"].size(), 2u);
  EXPECT_EQ(keptAside().size(), 1u) << "the rewritten list is whole: nothing more goes aside";

  SensorSource unknown = accelerometer();
  unknown.databaseId = 99;
  FileWriteResult refused = db.save(unknown);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error, DBSensorSourceFile::kNotFoundWhileUpdate);
}

// A list cut anywhere keeps every sensor whose own text lies whole before the cut, the last one
// too when only its closing quote and what follows were cut; the rest stays in the kept copy, and
// a fresh holder (the calibration screen's) saving afterwards keeps them all and gives none of
// the kept copy's ids again.
TEST_F(SensorList, ACutListKeepsTheSensorsWholeBeforeTheCut) {
  std::vector<std::string> texts;
  {
    DBSensorSourceFile writer;
    for (const char* maker : {"A", "B", "C"}) {
      SensorSource s = accelerometer(maker);
      s.inputs[0].sensitivity.digitalInput.setStandardSensitivity(20000);
      ASSERT_TRUE(writer.save(s));
      texts.push_back(writer.sensors.back()->toJson());
    }
  }
  const std::string whole = readSensorsFile(Preference::getSensorSourcesFile());
  // Where each entry's own text ends in the file: at its string's closing quote.
  std::vector<size_t> ends;
  for (const std::string& text : texts) {
    const std::string quoted = dumpJson(Json(text));
    const size_t at = whole.find(quoted);
    ASSERT_NE(at, std::string::npos);
    ends.push_back(at + quoted.size() - 1);
  }
  // The file ends in "]}" and a line break; without the break alone it is still whole.
  ASSERT_TRUE(whole.ends_with("\"]}\n"));
  // The next id, 4, is written first: once the cut passes it, no new sensor takes 1, 2 or 3.
  ASSERT_TRUE(whole.starts_with(R"({"nextId":4,)"));
  const size_t nextIdRead = std::string_view(R"({"nextId":4)").size();
  std::vector<size_t> cuts = {0, 1, 10, whole.size() - 2, whole.size() - 3, whole.size() - 4};
  for (size_t end : ends) {
    for (size_t d = 0; d < 6; ++d) cuts.push_back(end - 3 + d);
  }
  for (size_t cut = 0; cut + 1 < whole.size(); cut += 97) cuts.push_back(cut);
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole.size()) + " bytes");
    for (const auto& e : fs::directory_iterator(dataDir())) fs::remove_all(e.path());
    const std::string damaged = whole.substr(0, cut);
    writeSensorsFile(Preference::getSensorSourcesFile(), damaged);
    const size_t expected =
        static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return cut >= e; }));
    int told = 0;
    setKeptAsideListener([&](const std::string&, const std::string&, const UserText&) { ++told; });
    DBSensorSourceFile db;
    EXPECT_FALSE(db.loadFromFile());
    setKeptAsideListener(nullptr);
    EXPECT_EQ(told, 1);
    const auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::fileContent(aside.front()), damaged);
    ASSERT_EQ(db.sensors.size(), expected);
    for (size_t i = 0; i < expected; ++i) EXPECT_EQ(db.sensors[i]->toJson(), texts[i]);
    if (expected > 0) {
      EXPECT_EQ(parseJson(readSensorsFile(Preference::getSensorSourcesFile()))["sensors"],
                Json(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(expected))));
    } else if (cut >= nextIdRead) {
      EXPECT_EQ(readSensorsFile(Preference::getSensorSourcesFile()), "{\"nextId\":4,\"sensors\":[]}\n")
          << "no sensor read, but the ids it names are kept from new ones";
    } else {
      EXPECT_FALSE(fs::exists(Preference::getSensorSourcesFile())) << "nothing read, nothing written";
    }
    DBSensorSourceFile calibration;
    SensorSource other = accelerometer("D");
    ASSERT_TRUE(calibration.save(other));
    EXPECT_EQ(other.databaseId, cut >= nextIdRead ? 4 : 1);
    EXPECT_EQ(parseJson(readSensorsFile(Preference::getSensorSourcesFile()))["sensors"].size(), expected + 1);
    EXPECT_EQ(keptAside().size(), 1u);
  }
}

TEST_F(SensorList, WhatIsTakenFromADamagedTextIsEachWholeEntryBeforeTheDamage) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {R"({"nextId":3,"sensors":["a","b)", {"a", "b"}},
      {R"({"nextId":3,"sensors":["a","b\)", {"a"}},  // cut inside an escape
      {R"({"nextId":3,"sensors":["a",)", {"a"}},
      {R"({"nextId":3,"sensors":["a", x "b"]})", {"a"}},
      {R"({"nextId":3,"sensors":["a",2,"b"]}x)", {"a"}},
      {R"({"nextId":3,"sen)", {}},
      {R"({"other":["a","b)", {}},
      {R"({"sensors":["a"],"sensors":["c","d)", {"c", "d"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DBSensorSourceFile::entryTextsBeforeDamage(c.text), c.entries) << c.text;
  }
}
TEST_F(SensorList, ADamagedListGivesNoIdItNamesAgain) {
  SensorSource seven = accelerometer("Seven");
  seven.databaseId = 7;
  const std::string entry = dumpJson(Json(seven.toJson()));  // as the list holds it, quoted
  struct Case {
    std::string text;
    int64_t next;
  };
  const Case cases[] = {
      {R"({"nextId":3,"sensors":[)" + entry.substr(0, entry.size() / 2), 8},    // an id in the cut entry
      {R"({"nextId":12,"sensors":[)" + entry.substr(0, entry.size() / 2), 12},  // its own next id
      {R"({"nextId":3,"sensors":["a",)" + entry + ",", 8},                      // an id of what reads
      {R"({"nextId":5)", 5},  // a number cut short counts as the least it was
      {R"({"nextId")", 1},
      {R"({"nextId": -5, "sensors":[)", 1},
      {R"({"sensors":["{\"name\":\"x\\\"databaseId\\\":99\"}",)", 1},  // a name's text is no id
      {R"({"nextId":99999999999999999999999)", 1},                     // too large to be one
      {"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(DBSensorSourceFile::nextIdOfDamaged(c.text), c.next) << c.text;

  // Loaded: the id of the sensor that lies only in the kept copy is not given to a new one.
  // No sensor reads whole; another holder (the calibration screen's) reads the written-back list.
  writeSensorsFile(Preference::getSensorSourcesFile(), cases[0].text);
  DBSensorSourceFile db;
  EXPECT_FALSE(db.loadFromFile());
  EXPECT_TRUE(db.sensors.empty());
  ASSERT_EQ(keptAside().size(), 1u);
  EXPECT_EQ(testing::fileContent(keptAside().front()), cases[0].text);
  SensorSource fresh = accelerometer("Fresh");
  ASSERT_TRUE(db.save(fresh));
  EXPECT_EQ(fresh.databaseId, 8);
  DBSensorSourceFile calibration;
  SensorSource other = accelerometer("Other");
  ASSERT_TRUE(calibration.save(other));
  EXPECT_EQ(other.databaseId, 9);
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
