// The simulated accelerometer the program starts with by default must read like a real sensor on
// a hand-held calibrator: a decodable descriptor with a model, and a 1 g peak tone at 159.2 Hz.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/model/brelix_device.h"
#include "app/model/json.h"
#include "app/model/serial_number_descriptor.h"
#include "app/model/unit_manager.h"

namespace quorvane {
namespace {

Json shippedSetup(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return parseJson(s.str());
}

std::string inParentheses(const std::string& name) {
  const auto open = name.find('('), close = name.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return name.substr(open + 1, close - open - 1);
}

class ShippedAccelerometer : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedAccelerometer, DecodesWithItsModelAndPeaksAtOneG) {
  const Json setup = shippedSetup(GetParam());
  const Json& acc = json::getArray(setup, "devices").at(0);
  const std::string name = json::getString(acc, "name");

  SerialNumberDescriptor descriptor;
  ASSERT_TRUE(descriptor.decode(inParentheses(name))) << name;
  EXPECT_EQ(descriptor.model, "QA-100");
  EXPECT_EQ(descriptor.sn, "QV1001");
  EXPECT_EQ(descriptor.version, 1);
  EXPECT_EQ(descriptor.ch1, 40000);
  EXPECT_EQ(descriptor.ch2, 40000);
  EXPECT_EQ(inParentheses(name).size(), 30u);

  // The device text the plug-in sends for it, read as the program reads it.
  Json text = Json::object();
  text["id"] = json::getString(acc, "id");
  text["name"] = name;
  text["sn"] = "";
  text["prod"] = "";
  text["manu"] = "";
  text["usbId"] = json::getString(acc, "usbId");
  text["type"] = 0;
  text["chs"] = json::getInt(acc, "channels");
  text["freqs"] = Json::array({48000});
  BrelixDevice device;
  ASSERT_TRUE(device.fromJson(dumpJson(text)));
  EXPECT_EQ(device.name, "QA-100-QV1001");
  EXPECT_EQ(device.prod, "QA-100");

  // 1 g peak in the unit table's g, at the descriptor's counts per m/s^2: 9.81 * 40000 counts.
  const Unit* g = UnitManager::instance().getUnit("g");
  ASSERT_NE(g, nullptr);
  const Json& tone = json::getArray(json::getArray(acc, "signals").at(0), "tones").at(0);
  EXPECT_DOUBLE_EQ(json::getDouble(tone, "frequency"), 159.2);
  EXPECT_DOUBLE_EQ(json::getDouble(tone, "amplitude"), g->ratio() * static_cast<double>(descriptor.ch1));
  EXPECT_DOUBLE_EQ(json::getDouble(tone, "amplitude"), 392400.0);
}

INSTANTIATE_TEST_SUITE_P(Setups, ShippedAccelerometer,
                         ::testing::Values("accelerometer_and_microphone.json", "hot_plug.json"), [](const auto& info) {
                           std::string n = info.param.substr(0, info.param.find('.'));
                           return n;
                         });

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The microphone alone is the default setup's microphone, so both sound the same.
TEST(ShippedMicrophone, IsTheDefaultSetupsMicrophoneAlone) {
  const Json alone = shippedSetup("microphone.json");
  const Json& devices = json::getArray(alone, "devices");
  ASSERT_EQ(devices.size(), 1u);
  const Json both = shippedSetup("accelerometer_and_microphone.json");
  const Json* microphone = nullptr;
  for (const Json& d : json::getArray(both, "devices")) {
    if (json::getString(d, "key") == "microphone") microphone = &d;
  }
  ASSERT_TRUE(microphone);
  EXPECT_EQ(devices.at(0), *microphone);
  EXPECT_FALSE(alone.contains("script")) << "nothing is plugged or unplugged";
}

}  // namespace
}  // namespace quorvane
