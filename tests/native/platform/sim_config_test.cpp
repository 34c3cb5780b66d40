/*
 * Tests the parser that turns a JSON setup into a simulated platform's configuration. One group
 * reads accepted setups field by field, including the defaults filled in for keys and identifiers.
 * Another feeds faulty setups and checks that the error names the offending key, with a
 * counterpart that takes values right at the limits. The last test loads setups from the source
 * tree and checks that their device names, USB identifiers and signal levels agree with each
 * other.
 */
#include "native/platform/sim/sim_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brelix::platform::sim {
namespace {

TEST(SimConfigTest, ReadsADeviceWithEverything) {
  std::string error;
  auto c = parseSimConfig(R"({
    "pacing": "lockstep", "speed": 4,
    "failures": {"enumerate": "0x80000010"},
    "devices": [{"key": "a", "name": "N", "id": "I", "guid": "{6b29fc40-ca47-1067-b31d-00dd010662da}",
                 "channels": 2, "usbId": "USB\\VID_F0B2&PID_0001\\X", "present": false, "utf16": true,
                 "signals": [{"tones": [{"frequency": 50, "amplitude": 1000, "phase": 90}], "noise": 3, "seed": 9}],
                 "failures": {"caps": 2147483666}}],
    "usbDevices": [{"instanceId": "USB\\VID_1234&PID_0001\\Y"}],
    "script": [{"at": 1.5, "plug": "a"}]
  })",
                          &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->pacing, SimPacing::lockstep);
  EXPECT_EQ(c->speed, 4);
  // Failure codes may be written as a hexadecimal string, as here, or as a plain number:
  // 2147483666 further down is 0x80000012.
  EXPECT_EQ(c->failures.at(SimStep::enumerate), 0x80000010u);
  ASSERT_EQ(c->devices.size(), 1u);
  const auto& d = c->devices[0];
  EXPECT_EQ(d.key, "a");
  ASSERT_TRUE(d.guid);
  EXPECT_EQ(d.guid->data1, 0x6b29fc40u);
  EXPECT_EQ(d.guid->data2, 0xca47);
  EXPECT_EQ(d.guid->data3, 0x1067);
  // The last two groups of the text fill data4 byte by byte in written order, so b31d-00dd010662da
  // starts with 0xb3 and ends with 0xda.
  EXPECT_EQ(d.guid->data4[0], 0xb3);
  EXPECT_EQ(d.guid->data4[7], 0xda);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_FALSE(d.present);
  EXPECT_TRUE(d.utf16);
  EXPECT_EQ(d.usbId, "USB\\VID_F0B2&PID_0001\\X");
  ASSERT_EQ(d.signals.size(), 1u);
  EXPECT_EQ(d.signals[0].tones[0].phase, 90);
  EXPECT_EQ(d.failures.at(SimStep::caps), 0x80000012u);
  ASSERT_EQ(c->usbDevices.size(), 1u);
  // A USB device without a key of its own is known by its instance identifier; a capture device
  // falls back to its id in the same way.
  EXPECT_EQ(c->usbDevices[0].key, "USB\\VID_1234&PID_0001\\Y");
  ASSERT_EQ(c->script.size(), 1u);
  EXPECT_TRUE(c->script[0].plug);
}

TEST(SimConfigTest, DevicesWithoutIdentifierGetDistinctOnes) {
  std::string error;
  auto c = parseSimConfig(R"({"devices": [{"id": "a"}, {"id": "b"}, {"id": "c", "defaultEntry": true}]})", &error);
  ASSERT_TRUE(c) << error;
  ASSERT_TRUE(c->devices[0].guid && c->devices[1].guid);
  EXPECT_NE(*c->devices[0].guid, *c->devices[1].guid);
  // The entry marked as the default one keeps an empty identifier, while the two ordinary devices
  // get generated ones that must differ.
  EXPECT_FALSE(c->devices[2].guid);
  EXPECT_EQ(c->devices[0].key, "a");
}

TEST(SimConfigTest, RejectsBadSetupsNamingTheKey) {
  struct Case {
    const char* json;
    // A fragment that the error message has to contain, mostly the path to the bad value with
    // array indices, so that a setup's author can find it.
    const char* where;
  } cases[] = {
      {"[1]", "setup"},
      {"{", "not valid JSON"},
      {R"({"pacing": "fast"})", "pacing"},
      {R"({"speed": 0})", "speed"},
      {R"({"devices": {}})", "devices"},
      {R"({"devices": [{"channels": -1}]})", "devices[0].channels"},
      {R"({"devices": [{"channels": 1.5}]})", "devices[0].channels"},
      {R"({"devices": [{"name": 3}]})", "devices[0].name"},
      {R"({"devices": [{"guid": "xyz"}]})", "devices[0].guid"},
      {R"({"devices": [{"failures": {"fly": "0x80000001"}}]})", "devices[0].failures"},
      {R"({"devices": [{"failures": {"caps": "0x1"}}]})", "devices[0].failures.caps"},
      {R"({"devices": [{"failures": {"caps": "nope"}}]})", "devices[0].failures.caps"},
      {R"({"devices": [{"signals": [{"noise": -1}]}]})", "devices[0].signals[0].noise"},
      // Values whose samples or times would not be finite numbers.
      {R"({"devices": [{"signals": [{"noise": 1e308}]}]})", "devices[0].signals[0].noise"},
      {R"({"devices": [{"signals": [{"tones": [{"frequency": 1e308}]}]}]})",
       "devices[0].signals[0].tones[0].frequency"},
      {R"({"devices": [{"signals": [{"tones": [{"frequency": 1000001}]}]}]})",
       "devices[0].signals[0].tones[0].frequency"},
      {R"({"devices": [{"signals": [{"tones": [{"amplitude": -1e308}]}]}]})",
       "devices[0].signals[0].tones[0].amplitude"},
      {R"({"devices": [{"signals": [{"tones": [{"phase": 1.7e308}]}]}]})", "devices[0].signals[0].tones[0].phase"},
      {R"({"devices": [{"id": "a"}], "script": [{"at": 1e300, "unplug": "a"}]})", "script[0].at"},
      {R"({"devices": [{"id": "a"}], "script": [{"at": -1, "unplug": "a"}]})", "script[0].at"},
      {R"({"usbDevices": [{"instanceId": ""}]})", "usbDevices[0].instanceId"},
      {R"({"devices": [{"id": "a"}], "script": [{"at": 1, "unplug": "b"}]})", "script[0]"},
      {R"({"devices": [{"id": "a"}], "script": [{"at": 1, "unplug": "a", "plug": "a"}]})", "script[0]"},
  };
  // A few rejections are less obvious: the failure code 0x1 lacks the high bit that the accepted
  // codes carry, a script step may not both plug and unplug, and it must name a device that
  // exists.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseSimConfig(c.json, &error)) << c.json;
    EXPECT_NE(error.find(c.where), std::string::npos) << c.json << " -> " << error;
  }
}

// Counterpart of the rejections above: a frequency of 1000000 passes where 1000001 does not, so
// moving a limit breaks one of the two tests.
TEST(SimConfigTest, TakesTheLargestValuesItAllows) {
  std::string error;
  auto c = parseSimConfig(R"({"devices": [{"id": "a", "signals": [{"noise": 1e9,
      "tones": [{"frequency": 1000000, "amplitude": -1e9, "phase": 1e6}]}]}],
      "script": [{"at": 1e9, "unplug": "a"}]})",
                          &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->devices[0].signals[0].tones[0].frequency, 1e6);
  EXPECT_EQ(c->script[0].at, 1e9);
}

// The macro comes from the build, so the setups are found from the source directory it names.
std::string sourceDir() { return QUORVANE_TEST_SOURCE_DIR; }

// An unreadable file gives an empty text instead of an error here; the caller's check on the
// parsed setup is what catches it.
std::string shippedSetup(const char* name) {
  std::ifstream in(sourceDir() + "/sim/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The 30-character form of the sensor descriptor: a 7-character model field, "1", the 6-character
// serial number, two 5-digit counts and six date digits.
bool isValidV1ModelDescriptor(const std::string& text, std::string& model, std::string& serial, int& ch1) {
  // The length is tested first, so reading position 7 and the fixed fields below stays within the
  // text.
  if (text.size() != 30 || text[7] != '1') return false;
  model = text.substr(0, 7);
  // Strips the padding of the fixed-width model field. For a field of blanks find_last_not_of
  // gives npos, and npos + 1 wraps to 0, so the model becomes empty.
  model.erase(model.find_last_not_of(' ') + 1);
  serial = text.substr(8, 6);
  // Positions 14 to 29 are the two counts and the date, 5 + 5 + 6 = 16 digits. Checking them first
  // means std::stoi below cannot throw, and five digits fit an int.
  for (size_t i = 14; i < 30; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  ch1 = std::stoi(text.substr(14, 5));
  return true;
}

TEST(SimConfigTest, ShippedSetupHasASensorWithAValidDescriptorAndAMicrophone) {
  std::string error;
  auto c = parseSimConfig(shippedSetup("accelerometer_and_microphone.json"), &error);
  ASSERT_TRUE(c) << error;
  ASSERT_EQ(c->devices.size(), 2u);
  const auto& acc = c->devices[0];
  auto open = acc.name.find('('), close = acc.name.find(')');
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // The descriptor is the text strictly between the first pair of parentheses, hence the - 1 in
  // the length.
  std::string descriptor = acc.name.substr(open + 1, close - open - 1);
  std::string model, serial;
  int countsPerUnit = 0;
  ASSERT_TRUE(isValidV1ModelDescriptor(descriptor, model, serial, countsPerUnit)) << descriptor;
  EXPECT_EQ(model, "QA-100");
  EXPECT_EQ(serial, "QV1001");
  // The USB identifier has to carry the same descriptor as the device name; editing one in the
  // setup without the other fails here.
  EXPECT_NE(acc.usbId.find(descriptor), std::string::npos);
  EXPECT_EQ(acc.usbId.rfind("USB\\VID_F0B2&", 0), 0u);
  // 1 g peak at 159.2 Hz in counts, with the program's g of 9.81 m/s^2: 9.81 * counts per m/s^2.
  ASSERT_EQ(acc.signals[0].tones.size(), 1u);
  EXPECT_DOUBLE_EQ(acc.signals[0].tones[0].frequency, 159.2);
  // The amplitude depends on the count inside the descriptor: a count of 10000 would need 98100.
  // Whoever changes the sensitivity has to change the tone too.
  EXPECT_DOUBLE_EQ(acc.signals[0].tones[0].amplitude, 9.81 * countsPerUnit);
  const auto& mic = c->devices[1];
  // A name without a parenthesis carries no descriptor, which keeps the microphone distinct from
  // the sensor.
  EXPECT_EQ(mic.name.find('('), std::string::npos);
  EXPECT_DOUBLE_EQ(mic.signals[0].tones[0].frequency, 1000.0);
  // 94 dB SPL (1 Pa RMS) on a -26 dBFS microphone: a sine peaking at 10^(-26/20) of full scale.
  EXPECT_NEAR(mic.signals[0].tones[0].amplitude, 8388607 * std::pow(10.0, -26.0 / 20), 1.0);

  EXPECT_TRUE(parseSimConfig(shippedSetup("hot_plug.json"), &error)) << error;
}

}  // namespace
}  // namespace brelix::platform::sim
