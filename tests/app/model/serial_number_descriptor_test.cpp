/*
 * Checks a fixed-width text that carries a device's serial number, version, two channel counters
 * and calibration date. decode trims the text, then its length in characters selects the layouts
 * that may apply: 25 for version 0, 30 or 33 for version 1, 34 for versions 2 and 3 behind a
 * model, and 37 for the long form. encode writes the form with the serial number in front, so a
 * model is lost on the way. decode reports failure with false and leaves the record alone, while
 * encode throws DescriptorError.
 */
#include "app/model/serial_number_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

// Texts put together field by field from the layout, so a shifted position shows.
const std::string kV0 = std::string("AB1234    ") + "0" + " " + "012345" + " " + "054321";
// 33 characters: a front field of 10, the version, the serial number of 6, two counters of 5 and a
// date of 6.
const std::string kV1Long = std::string("QV1001    ") + "1" + "QV1001" + "40000" + "40001" + "261115";
// The front is 7 characters wide when it holds a model, which gives 30 in all and moves the
// version digit from position 10 to 7.
const std::string kV1Model = std::string("ACC-100") + "1" + "QV1001" + "40000" + "40001" + "261115";
// Counters are 7 wide from version 2 on, so the model form has 34 characters. The model is one
// short of its field and is padded with a space, which decode removes.
const std::string kV2Model = std::string("CND200 ") + "2" + "XY9876" + "0001000" + "0002000" + "240131";
const std::string kV3Model = std::string("CND300 ") + "3" + "XY9876" + "0000500" + "0000600" + "240131";
const std::string kV3Long = std::string("XY9876    ") + "3" + "XY9876" + "0000500" + "0000600" + "240131";
// Version 1 data with four extra characters reaches 37, the length of the version 3 long form, so
// here the version digit has to tell them apart. The front deliberately differs from the serial
// number inside.
const std::string kV1In37 = std::string("ZZZZZZ    ") + "1" + "QV1001" + "40000" + "40001" + "261115" + "9x9y";

struct DescriptorCase {
  std::string name;
  std::string text;
  std::string model;
  std::string sn;
  int64_t version;
  int64_t ch1;
  int64_t ch2;
  CalibrationDate date;
  std::string encoded;  // what encode writes for the decoded record
};

class DescriptorDecode : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorDecode, DecodesEveryFieldAndEncodesTheLongForm) {
  const DescriptorCase& c = GetParam();
  // Counts bytes, so it is only a lower bound; the non-ASCII case has 26 bytes for its 25
  // characters.
  ASSERT_EQ(c.text.size() >= 25, true);
  SerialNumberDescriptor d;
  ASSERT_TRUE(d.decode(c.text)) << c.text;
  EXPECT_EQ(d.model, c.model);
  EXPECT_EQ(d.sn, c.sn);
  EXPECT_EQ(d.version, c.version);
  EXPECT_EQ(d.ch1, c.ch1);
  EXPECT_EQ(d.ch2, c.ch2);
  EXPECT_EQ(d.date, c.date);
  // A record read from a model form is written with its serial number in front: the 30 characters
  // of the version 1 model text become the 33 of its long form.
  EXPECT_EQ(d.encode(), c.encoded);

  // What encode writes decodes to the same record, apart from the model it does not carry.
  SerialNumberDescriptor back;
  ASSERT_TRUE(back.decode(c.encoded));
  SerialNumberDescriptor expected = d;
  // The model has to be cleared before comparing, since the encoded text has no place for it.
  expected.model.clear();
  EXPECT_EQ(back, expected);
}

// The non-ASCII literals are split after \x84 because a hex escape takes in every hex digit that
// follows, and the B1234 behind it would be swallowed. The lambda at the end turns each case's
// name into its test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, DescriptorDecode,
    ::testing::Values(
        DescriptorCase{"V0", kV0, "", "AB1234", 0, 12345, 54321, {0, 0, 0}, kV0},
        DescriptorCase{"V1WithSerialNumberInFront", kV1Long, "", "QV1001", 1, 40000, 40001, {26, 11, 15}, kV1Long},
        DescriptorCase{"V1WithModel", kV1Model, "ACC-100", "QV1001", 1, 40000, 40001, {26, 11, 15}, kV1Long},
        DescriptorCase{"V2WithModel",
                       kV2Model,
                       "CND200",
                       "XY9876",
                       2,
                       1000,
                       2000,
                       {24, 1, 31},
                       "XY9876    2XY987600010000002000240131"},
        DescriptorCase{"V3WithModel", kV3Model, "CND300", "XY9876", 3, 500, 600, {24, 1, 31}, kV3Long},
        DescriptorCase{"V3WithSerialNumberInFront", kV3Long, "", "XY9876", 3, 500, 600, {24, 1, 31}, kV3Long},
        DescriptorCase{"V1In37IgnoresFrontAndTail", kV1In37, "", "QV1001", 1, 40000, 40001, {26, 11, 15}, kV1Long},
        DescriptorCase{
            "SurroundingSpaceIgnored", "  \t" + kV1Long + " \n", "", "QV1001", 1, 40000, 40001, {26, 11, 15}, kV1Long},
        // Positions count characters, not bytes.
        DescriptorCase{"NonAsciiSerialNumber",
                       "\xC3\x84"
                       "B1234    0 000001 000002",
                       "",
                       "\xC3\x84"
                       "B1234",
                       0,
                       1,
                       2,
                       {0, 0, 0},
                       "\xC3\x84"
                       "B1234    0 000001 000002"}),
    [](const auto& info) { return info.param.name; });

TEST(SerialNumberDescriptor, DefaultsAreVersionZeroWithOneCountPerUnit) {
  SerialNumberDescriptor d;
  EXPECT_EQ(d.model, "");
  EXPECT_EQ(d.sn, "");
  EXPECT_EQ(d.version, 0);
  // The counters start at 1 because zero counts are refused both by decode and by encode.
  EXPECT_EQ(d.ch1, 1);
  EXPECT_EQ(d.ch2, 1);
  EXPECT_EQ(d.date, (CalibrationDate{0, 0, 0}));
}

TEST(SerialNumberDescriptor, RejectedTextsLeaveTheRecordAsItWas) {
  // Takes the text by value, so the shared constants stay unchanged.
  auto replaced = [](std::string text, size_t at, char c) {
    text[at] = c;
    return text;
  };
  // Most entries alter one character of a valid text: position 10 is the version digit behind a
  // 10-character front, 7 the one behind a model. A sign in a counter is listed because common
  // number parsers would accept it. At 33 characters the front must equal the inner serial number,
  // though at 37 with version 1 it is ignored.
  const std::vector<std::pair<const char*, std::string>> rejected = {
      {"empty", ""},
      {"24 characters", kV0.substr(1)},
      {"26 characters", kV0 + "0"},
      {"V0 text with version 1", replaced(kV0, 10, '1')},
      {"V0 counter with a letter", replaced(kV0, 14, 'x')},
      {"V0 counter with a sign", replaced(kV0, 12, '+')},
      {"33: front differs from the payload's serial number", "QV1002    1QV10014000040001261115"},
      {"33 with version 2", replaced(kV1Long, 10, '2')},
      {"30 with version 2", replaced(kV1Model, 7, '2')},
      {"34 with version 1", replaced(kV3Model, 7, '1')},
      {"34 with version 4", replaced(kV3Model, 7, '4')},
      {"37 with version 0", replaced(kV3Long, 10, '0')},
      {"V1 date with a space", replaced(kV1Long, 28, ' ')},
      {"V3 counter with a letter", replaced(kV3Long, 20, 'O')},
      {"spaces only", std::string(33, ' ')},
      // A count of 0 would turn every sample into an infinity.
      {"V0 channel 1 of zero counts", "AB1234    0 000000 054321"},
      {"V0 channel 2 of zero counts", std::string("AB1234    0 012345 000000")},
      {"V1 both channels of zero counts", "QV1001    1QV10010000000000261115"},
      {"V1 channel 2 of zero counts", "QV1001    1QV10014000000000261115"},
      {"V3 channel 1 of zero counts", "XY9876    3XY987600000000000600240131"},
      {"V2 channel 2 of zero counts",
       "CND200 2XY98760001000000000024"
       "0131"},
  };
  for (const auto& [what, text] : rejected) {
    // Starts from values that differ from the defaults, so both a partial write and a reset to
    // defaults would show. Some texts go wrong only in the date, after the other fields have been
    // read.
    SerialNumberDescriptor d;
    d.model = "kept";
    d.sn = "KEPT01";
    d.version = 2;
    d.ch1 = 7;
    d.ch2 = 8;
    d.date = {1, 2, 3};
    SerialNumberDescriptor before = d;
    EXPECT_FALSE(d.decode(text)) << what << ": " << text;
    EXPECT_EQ(d, before) << what;
  }
}

TEST(SerialNumberDescriptor, EncodeFailsWhenAFieldDoesNotFit) {
  struct Case {
    const char* what;
    std::string sn;
    int64_t version;
    int64_t ch1;
    int64_t ch2;
    const char* error;
  };
  // The counter limit depends on the version: 6 digits for version 0, 5 for version 1 and 7 for
  // version 3. Each value here is one digit too long, not positive, or paired with a serial number
  // that is not 6 characters.
  const std::vector<Case> cases = {
      {"V1 counter of 6 digits", "QV1001", 1, 123456, 1, "Counter length is greater than holder"},
      {"V0 counter of 7 digits", "QV1001", 0, 1, 1234567, "Counter length is greater than holder"},
      {"V3 counter of 8 digits", "QV1001", 3, 12345678, 1, "Counter length is greater than holder"},
      {"serial number of 5 characters", "QV100", 1, 1, 1, "Serial Number length is not 6"},
      {"serial number of 7 characters", "QV10011", 0, 1, 1, "Serial Number length is not 6"},
      {"V1 counter of zero", "QV1001", 1, 0, 1, "Counter is not positive"},
      {"V0 counter of zero", "QV1001", 0, 1, 0, "Counter is not positive"},
      {"V2 negative counter", "QV1001", 2, -5, 1, "Counter is not positive"},
  };
  for (const auto& c : cases) {
    SerialNumberDescriptor d;
    d.sn = c.sn;
    d.version = c.version;
    d.ch1 = c.ch1;
    d.ch2 = c.ch2;
    try {
      d.encode();
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test.
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const DescriptorError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
}

TEST(SerialNumberDescriptor, ShortCountersArePaddedWithZeros) {
  SerialNumberDescriptor d;
  d.sn = "QV1001";
  d.version = 1;
  d.ch1 = 1234;
  d.ch2 = 7;
  d.date = {26, 1, 5};
  // Version 1 counters are 5 wide, so 1234 becomes 01234 and 7 becomes 00007; the date {26, 1, 5}
  // becomes 260105.
  EXPECT_EQ(d.encode(),
            "QV1001    1QV100101234000072601"
            "05");
}

TEST(SerialNumberDescriptor, FormatPadsKeepsOrCutsByWidth) {
  EXPECT_EQ(SerialNumberDescriptor::format(42, 6), "000042");
  EXPECT_EQ(SerialNumberDescriptor::format(12345, 5), "12345");
  EXPECT_EQ(SerialNumberDescriptor::format(0, 2), "00");
  // The third argument allows cutting, which keeps the last digits: 123 in width 2 gives 23.
  // Without it a number that is too long throws, so a counter can't silently lose its leading
  // digits.
  EXPECT_EQ(SerialNumberDescriptor::format(123, 2, true), "23");
  EXPECT_THROW(SerialNumberDescriptor::format(123, 2), DescriptorError);
}

TEST(SerialNumberDescriptor, CalibrationDateKeepsTheLastTwoDigitsOfEachPart) {
  SerialNumberDescriptor d;
  d.date = {123, 7, 2026};
  // Each part is cut or padded to two digits on its own: 123 gives 23, 7 gives 07 and 2026 gives
  // 26.
  EXPECT_EQ(d.formatCalibrateDate(), "230726");
  d.date = {0, 0, 0};
  EXPECT_EQ(d.formatCalibrateDate(), "000000");
}

TEST(SerialNumberDescriptor, SerialNumberFieldIsPaddedWithSpaces) {
  SerialNumberDescriptor d;
  d.sn = "QV1001";
  // Width 10 is the front field of the long form and width 6 the field behind the version digit;
  // padding goes on the right.
  EXPECT_EQ(d.formatSN(10), "QV1001    ");
  EXPECT_EQ(d.formatSN(6), "QV1001");
  d.sn = "";
  // An empty serial number is refused and not padded into a field of blanks.
  EXPECT_THROW(d.formatSN(10), DescriptorError);
}

}  // namespace
}  // namespace quorvane
