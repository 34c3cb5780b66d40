/*
 * Checks how a device's JSON text becomes a record, and how a descriptor found in that text
 * replaces the identity, kind and channels with its own. Most cases are rows of one parameterised
 * test, built by deviceText and, where a descriptor decodes, completed by decodedAs. The remaining
 * tests call the parsing steps one at a time and cover the two ways of failing: false for text
 * that is not JSON, and JsonError for JSON that does not describe a device.
 */
#include "app/model/brelix_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/json.h"

namespace quorvane {

// GoogleTest finds this through the namespace of BrelixChannel, so it has to stay outside the
// unnamed namespace below. Inside it, argument-dependent lookup would miss it and failures would
// print raw bytes.
void PrintTo(const BrelixChannel& c, std::ostream* os) {
  *os << "{" << c.counts << ", " << c.value << ", \"" << c.unit << "\"}";
}

namespace {

// A device text laid out the way the plug-in writes it; `name` and `id` are JSON text bodies
// (already escaped), `tail` is whatever follows "type".
std::string deviceText(const std::string& id, const std::string& name, const std::string& tail,
                       const std::string& manu = "") {
  // Nothing is escaped or checked here. The tail needs no comma at either end, and usbId, sn and
  // prod are always empty, so tests that need them write their text by hand.
  return "{\"id\":\"" + id + "\", \"name\":\"" + name + "\", \"sn\":\"\", \"prod\":\"\", \"manu\":\"" + manu +
         "\", \"usbId\":\"\", " + tail + " }";
}

// The digit after the gap differs between the three, and the layout with it. In kV1 the counts are
// five digits each, 40000 and 40001. In kV2 they take seven, so 0001000 and 0002000 give 1000 and
// 2000, and kV3 likewise gives 500 and 600.
const std::string kV1 = "QV1001    1QV10014000040001261115";
const std::string kV2 = "CND200 2XY987600010000002000240131";
const std::string kV3 = "CND300 3XY987600005000000600240131";

const std::vector<BrelixChannel> kOneNeutral = {{1, 1.0, ""}};
const std::vector<BrelixChannel> kTwoNeutral = {{1, 1.0, ""}, {1, 1.0, ""}};

// One device text and the record it gives; a plain microphone unless a case says otherwise.
struct Fixture {
  // Also used as the suffix of the generated test's name, so it must be unique and made of letters
  // and digits only.
  std::string name;
  std::string text;
  // expected
  std::string deviceName{};
  // The defaults let a case name just the fields it cares about. Left alone, they describe a
  // microphone with one neutral channel and format 1, which is what a text without chs, formats
  // and descriptor yields.
  std::string id{};
  std::string manu{};
  std::string prod{};
  std::string sn{};
  InputType input = InputType::Mic;
  DeviceType type = DeviceType::Mic;
  std::vector<BrelixChannel> channels = kOneNeutral;
  std::vector<int64_t> formats = {1};
  bool decodedDescriptor = false;
};

// What a descriptor decodes to: the name, identity, kind and channels it gives the device.
struct Decoded {
  std::string deviceName{};
  std::string prod{};
  std::string sn{};
  DeviceType type;
  std::vector<BrelixChannel> channels;
};
// The name is prod and sn joined by a hyphen. This form carries no prod, so the hyphen comes
// first.
const Decoded kV1Decoded{"-QV1001", "", "QV1001", DeviceType::Sensor, {{40000, 1.0, "m/s^2"}, {40001, 1.0, "m/s^2"}}};
const Decoded kV2Decoded{
    "CND200-XY9876", "CND200", "XY9876", DeviceType::Conditioner, {{1000, 1.0, "V"}, {2000, 1.0, "V"}}};
const Decoded kV3Decoded{
    "CND300-XY9876", "CND300", "XY9876", DeviceType::Conditioner, {{500, 50.0, "mV"}, {600, 50.0, "mV"}}};

// A case whose device text carries a descriptor that decodes.
Fixture decodedAs(Fixture f, const Decoded& d) {
  // The fixture is taken by value and returned changed. Its manu is left to the case, because a
  // descriptor in the name gives kSensorBrand while one in the list keeps the manu of the text.
  f.deviceName = d.deviceName;
  f.prod = d.prod;
  f.sn = d.sn;
  f.type = d.type;
  f.channels = d.channels;
  f.decodedDescriptor = true;
  return f;
}

class DeviceFromJson : public ::testing::TestWithParam<Fixture> {};

TEST_P(DeviceFromJson, FillsTheRecord) {
  const Fixture& f = GetParam();
  BrelixDevice d;
  ASSERT_TRUE(d.fromJson(f.text)) << f.text;
  EXPECT_EQ(d.name, f.deviceName);
  EXPECT_EQ(d.manu, f.manu);
  EXPECT_EQ(d.prod, f.prod);
  EXPECT_EQ(d.sn, f.sn);
  EXPECT_EQ(d.id, f.id);
  EXPECT_EQ(d.input, f.input);
  EXPECT_EQ(d.type, f.type);
  EXPECT_EQ(d.channels, f.channels);
  EXPECT_EQ(d.formats, f.formats);
  EXPECT_EQ(d.descriptor.has_value(), f.decodedDescriptor);
  // The same for each case, since every text in the suite has kFreqs in its tail.
  EXPECT_EQ(d.freqs, (std::vector<int64_t>{8000, 16000, 44100, 48000}));
}

const std::string kFreqs = "\"freqs\":[8000,16000,44100,48000]";

// The rows also fix which source wins. A single entry in descriptors is decoded, and its two
// channels override a chs of 1. With two entries the list is passed over and only the name can
// supply a descriptor. The "type" in the text always sets input, whereas the device type comes
// from the descriptor. For the id with backslashes, eight in the source are four in the JSON and
// two in the record.
INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceFromJson,
    ::testing::Values(
        Fixture{.name = "MissingFormatsMeansPcm16",
                .text = deviceText("m", "Microphone", "\"type\":0, \"dev\":1, \"chs\":1, " + kFreqs),
                .deviceName = "Microphone",
                .id = "m"},
        Fixture{.name = "FormatsAsGiven",
                .text = deviceText("m", "Microphone", "\"type\":0, \"chs\":1, " + kFreqs + ", \"formats\":[2,3]"),
                .deviceName = "Microphone",
                .id = "m",
                .formats = {2, 3}},
        Fixture{.name = "MissingChsMeansOneChannel",
                .text = deviceText("m", "Microphone", "\"type\":0, " + kFreqs),
                .deviceName = "Microphone",
                .id = "m"},
        Fixture{.name = "TwoNeutralChannels",
                .text = deviceText("m", "Line In", "\"type\":0, \"chs\":2, " + kFreqs),
                .deviceName = "Line In",
                .id = "m",
                .channels = kTwoNeutral},
        Fixture{.name = "NoChannels",
                .text = deviceText("m", "Line In", "\"type\":0, \"chs\":0, " + kFreqs),
                .deviceName = "Line In",
                .id = "m",
                .channels = {}},
        decodedAs({.name = "V3DescriptorInTheName",
                   .text = deviceText("c", "Signal Conditioner ( " + kV3 + " ) x", "\"type\":0, \"chs\":1, " + kFreqs),
                   .id = "c",
                   .manu = std::string(kSensorBrand)},
                  kV3Decoded),
        decodedAs({.name = "V3DescriptorInTheList",
                   .text = deviceText("c", "Conditioner",
                                      "\"type\":2, \"chs\":1, " + kFreqs + ", \"descriptors\":[\"" + kV3 + "\"]",
                                      "Acme"),
                   .id = "c",
                   .manu = "Acme",
                   .input = InputType::Usb},
                  kV3Decoded),
        decodedAs({.name = "V1DescriptorInTheName",
                   .text = deviceText("a", "Digital Accelerometer (" + kV1 + ")", "\"type\":0, \"chs\":2, " + kFreqs),
                   .id = "a",
                   .manu = std::string(kSensorBrand)},
                  kV1Decoded),
        decodedAs({.name = "V2DescriptorInTheName",
                   .text = deviceText("v", "Box (" + kV2 + ")", "\"type\":0, " + kFreqs),
                   .id = "v",
                   .manu = std::string(kSensorBrand)},
                  kV2Decoded),
        Fixture{.name = "TwoDescriptorsAreIgnoredForTheName",
                .text = deviceText("t", "Plain Mic",
                                   "\"type\":0, \"chs\":2, " + kFreqs + ", \"descriptors\":[\"" + kV3 + "\",\"" + kV1 +
                                       "\"]"),
                .deviceName = "Plain Mic",
                .id = "t",
                .channels = kTwoNeutral},
        decodedAs({.name = "TwoDescriptorsAndOneInTheName",
                   .text = deviceText("t", "Sensor (" + kV1 + ")",
                                      "\"type\":0, " + kFreqs + ", \"descriptors\":[\"" + kV3 + "\",\"" + kV3 + "\"]"),
                   .id = "t",
                   .manu = std::string(kSensorBrand)},
                  kV1Decoded),
        Fixture{.name = "ParenthesesWithoutADescriptor",
                .text = deviceText("p", "Headset (USB Audio)", "\"type\":1, \"chs\":2, " + kFreqs, "Acme"),
                .deviceName = "Headset (USB Audio)",
                .id = "p",
                .manu = "Acme",
                .input = InputType::DigitalInput,
                .channels = kTwoNeutral},
        Fixture{.name = "IdWithBackslashes",
                .text = deviceText("\\\\\\\\?\\\\SWD#MMDEVAPI#{0.0.1}", "Mic", "\"type\":0, " + kFreqs),
                .deviceName = "Mic",
                .id = "\\\\?\\SWD#MMDEVAPI#{0.0.1}"},
        Fixture{.name = "NameWithAQuote",
                .text = deviceText("q", "Mic \\\"Pro\\\" 2", "\"type\":0, " + kFreqs),
                .deviceName = "Mic \"Pro\" 2",
                .id = "q"}),
    [](const auto& info) { return info.param.name; });

// Types 0 to 2 are accepted, so 3 and -1 lie just outside on either side. Numbers and texts are
// not converted into each other. The huge chs must be refused before any channels are made, as
// there is one record per channel.
TEST(BrelixDevice, HardFailuresThrowAndEndTheListing) {
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"type 3", deviceText("x", "Mic", "\"type\":3, " + kFreqs)},
      {"type -1", deviceText("x", "Mic", "\"type\":-1, " + kFreqs)},
      {"type as a text", deviceText("x", "Mic", "\"type\":\"0\", " + kFreqs)},
      {"no id", "{\"name\":\"Mic\", \"sn\":\"\", \"prod\":\"\", \"manu\":\"\", \"type\":0, " + kFreqs + " }"},
      {"no sn", "{\"id\":\"x\", \"name\":\"Mic\", \"prod\":\"\", \"manu\":\"\", \"type\":0, " + kFreqs + " }"},
      {"no freqs", deviceText("x", "Mic", "\"type\":0")},
      {"a text in freqs", deviceText("x", "Mic", "\"type\":0, \"freqs\":[8000,\"x\"]")},
      {"a fraction in formats", deviceText("x", "Mic", "\"type\":0, " + kFreqs + ", \"formats\":[1.5]")},
      {"chs as a text", deviceText("x", "Mic", "\"type\":0, \"chs\":\"2\", " + kFreqs)},
      {"channels beyond any device", deviceText("x", "Mic", "\"type\":0, \"chs\":100000000000, " + kFreqs)},
      {"name as a number",
       "{\"id\":\"x\", \"name\":5, \"sn\":\"\", \"prod\":\"\", \"manu\":\"\", \"type\":0, " + kFreqs + " }"},
      {"a list, not an object", "[1,2]"},
  };
  for (const auto& [what, text] : texts) {
    BrelixDevice d;
    EXPECT_THROW(d.fromJson(text), JsonError) << what;
  }
}

// The false result lets a listing pass over the entry and go on, where an exception would end it.
// The last text is closed properly but contains \q, which is no JSON escape.
TEST(BrelixDevice, TextThatIsNoJsonIsSkipped) {
  for (const std::string text : {"", "not json", "{\"id\":\"x\"", "{\"id\":\"a\\q\"}"}) {
    BrelixDevice d;
    EXPECT_FALSE(d.fromJson(text)) << text;
  }
}

TEST(BrelixDevice, OptionalTextsAreRead) {
  BrelixDevice d;
  ASSERT_TRUE(
      d.fromJson("{\"id\":\"x\", \"name\":\"Mic\", \"sn\":\"S1\", \"prod\":\"P\", \"manu\":\"M\", "
                 "\"usbId\":\"USB\\\\VID_F0B2&PID_0A01\\\\X\", \"addr\":\"a1\", \"dev\":1, \"type\":0, " +
                 kFreqs + " }"));
  EXPECT_EQ(d.usbId, "USB\\VID_F0B2&PID_0A01\\X");
  EXPECT_EQ(d.addr, "a1");
  EXPECT_EQ(d.sn, "S1");
  EXPECT_EQ(d.prod, "P");
  EXPECT_EQ(d.manu, "M");
}

// Decoding is all or nothing. The text starts like kV1 but stops before the counts, and the values
// set beforehand would reveal a partial write.
TEST(BrelixDevice, DescriptorThatDoesNotDecodeChangesNothing) {
  BrelixDevice d;
  d.name = "kept";
  d.channels = {{7, 2.0, "g"}};
  EXPECT_FALSE(d.parseByDescriptor("QV1001 1QV1001"));
  EXPECT_EQ(d.name, "kept");
  EXPECT_EQ(d.channels, (std::vector<BrelixChannel>{{7, 2.0, "g"}}));
  EXPECT_FALSE(d.descriptor);
}

TEST(BrelixDevice, NameWithoutClosingParenthesisIsLeftAlone) {
  BrelixDevice d;
  d.parseByName("Sensor (" + kV1);
  EXPECT_EQ(d.type, DeviceType::Mic);
  EXPECT_TRUE(d.channels.empty());
  // The closing parenthesis at the start lies before the opening one. The search has to begin
  // after the "(", or the end would come ahead of the beginning.
  d.parseByName(") before (" + kV1 + ")");
  EXPECT_EQ(d.type, DeviceType::Sensor) << "the first \")\" after the \"(\" closes it";
}

TEST(BrelixDevice, SetSensorReplacesIdentityAndChannels) {
  BrelixDevice d;
  d.channels = {{1, 1.0, ""}, {1, 1.0, ""}, {1, 1.0, ""}};
  // 10 and 20 are the counts of the two channels, which share the value 2.5 and the unit. The
  // three channels set above are replaced, not added to.
  d.setSensor("M", "P", "S", 10, 20, 2.5, "g", 1, 2, 3, DeviceType::Sensor);
  EXPECT_EQ(d.name, "P-S");
  EXPECT_EQ(d.manu, "M");
  EXPECT_EQ(d.channels, (std::vector<BrelixChannel>{{10, 2.5, "g"}, {20, 2.5, "g"}}));
  EXPECT_EQ(d.calibrateDate, (CalibrationDate{1, 2, 3}));
  EXPECT_EQ(d.type, DeviceType::Sensor);
}

TEST(BrelixDevice, ToStringListsTheRecordInItsOrder) {
  BrelixDevice d;
  ASSERT_TRUE(d.fromJson(deviceText("a\\\\b", "Acc (" + kV1 + ")",
                                    "\"type\":2, \"chs\":1, " + kFreqs + ", \"descriptors\":[\"" + kV1 + "\"]")));
  // The chs written is the size of the channel list, 2 from the descriptor, not the 1 in the text.
  // The single backslash held in the id is escaped again on output.
  EXPECT_EQ(d.toString(),
            "{\"id\":\"a\\\\b\",\"name\":\"-QV1001\",\"manu\":\"\",\"prod\":\"\",\"sn\":\"QV1001\",\"input\":2,"
            "\"type\":2,\"usbId\":\"\",\"freqs\":[8000,16000,44100,48000],\"chs\":2,\"addr\":\"\","
            "\"descriptors\":[\"" +
                kV1 + "\"],\"formats\":[1]}");
}

}  // namespace
}  // namespace quorvane
