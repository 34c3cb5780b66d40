/*
 * Checks how a digital input, given as counts per value of a unit, combines with a linked
 * transducer into one figure in counts per measured unit. That figure serves both stored records
 * and live conversion, so the two paths are compared with each other. Other tests cover refusal of
 * unusable figures, the display texts, channel setup and copying. Live conversion through a linked
 * transducer needs perpareStart first; a copy starts without a converter.
 */
#include "app/model/sensitivity.h"

#include <gtest/gtest.h>

#include "app/model/input_channel.h"
#include "app/model/unit_manager.h"

namespace quorvane {
namespace {

// Reads as sensitivity in input per measure, for example 100 mV/g; the identity fields are fixed
// because the figures don't depend on them.
std::shared_ptr<Transducer> entry(double sensitivity, const std::string& input, const std::string& measure) {
  auto t = std::make_shared<Transducer>();
  t->model = "A1";
  t->sn = "001";
  t->sensitivity = sensitivity;
  t->input = input;
  t->measure = measure;
  t->id = 3;
  return t;
}

Sensitivity chain(int64_t count, double value, const std::string& unit) {
  Sensitivity s;
  s.digitalInput.count = count;
  s.digitalInput.value = value;
  s.digitalInput.unit = unit;
  return s;
}

TEST(Sensitivity, DigitalInputAlone) {
  auto s = chain(8388607, 1.0, "");
  EXPECT_EQ(s.getPreciseDigitalSensitivity(), 8388607);
  EXPECT_EQ(s.getAsVelumet(), s.digitalInput);
  EXPECT_EQ(s.outputUnit(), "");
  // An unlinked conditioner transducer does not enter the figure and makes no converter.
  s.transducer = CalibrationTransducer();
  EXPECT_EQ(s.getPreciseDigitalSensitivity(), 8388607);
  s.perpareStart();
  EXPECT_FALSE(s.converter.has_value());
  EXPECT_FALSE(s.isTransducerValid());
}

TEST(Sensitivity, LinkedTransducerWorkedExample) {
  auto s = chain(1000000, 1.0, "V");
  s.transducer = CalibrationTransducer();
  s.transducer->transducer = entry(100, "mV", "g");
  // 100 mV/g is 0.1 V/g, and 1000000 counts/V * 0.1 V/g = 100000 counts/g.
  EXPECT_DOUBLE_EQ(s.getPreciseDigitalSensitivity(), 100000);
  auto velumet = s.getAsVelumet();
  EXPECT_EQ(velumet.count, 100000);
  EXPECT_EQ(velumet.value, 1.0);
  EXPECT_EQ(velumet.unit, "g");
  EXPECT_EQ(velumet.calibrate, nullptr);
  EXPECT_EQ(s.outputUnit(), "g");
  EXPECT_EQ(s.toString(), "100000/1 g");

  auto described = s.getAsRecordTransducer();
  EXPECT_FALSE(described.linked());
  EXPECT_DOUBLE_EQ(described.sens, 100000);
  // The numerator is plain counts, so left is empty and unit() shows only the right side, without
  // a slash.
  EXPECT_EQ(described.left, "");
  EXPECT_EQ(described.right, "g");
  EXPECT_EQ(described.unit(), "g");

  s.digitalInput.unit = "";
  // With no digital unit there is nothing to convert from, so mV is not scaled to V: 1000000 * 100
  // = 1e8.
  EXPECT_DOUBLE_EQ(s.getPreciseDigitalSensitivity(), 1e8);
}

TEST(Sensitivity, IncompatibleUnitsFailWithTheUnitText) {
  auto s = chain(1000, 1.0, "m/s^2");
  s.transducer = CalibrationTransducer();
  s.transducer->transducer = entry(10, "mV", "g");
  try {
    // The digital unit comes first in the message and the transducer's input unit second. FAIL is
    // reached only if nothing was thrown.
    s.getPreciseDigitalSensitivity();
    FAIL();
  } catch (const UnitError& e) {
    EXPECT_STREQ(e.what(), "Units are not same category: m/s^2 and mV");
  }
  EXPECT_THROW(s.getAsVelumet(), UnitError);
}

// A replayed record divides counts by the stored figure; live conversion must give the same value.
TEST(Sensitivity, LiveConversionAgreesWithTheStoredFigure) {
  struct Case {
    const char* digitalUnit;
    // The value divides the count: 1000000 counts per 250 mV is 4000 counts/mV, and at 100 mV/g
    // that makes 400000 counts/g.
    double value;
  } cases[] = {{"V", 1.0}, {"mV", 250.0}, {"", 1.0}, {"", 3.0}, {"dB", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digitalUnit);
    auto s = chain(1000000, c.value, c.digitalUnit);
    s.transducer = CalibrationTransducer();
    s.transducer->transducer = entry(100, "mV", "g");
    // Must come before convert, so that the linked transducer takes part in the conversion.
    s.perpareStart();
    double figure = s.getPreciseDigitalSensitivity();
    for (double counts : {1.0, 12345.0, -500000.0}) {
      // The tolerance is relative to the result, because the two paths may round differently in
      // the last digits.
      EXPECT_NEAR(s.convert(counts), counts / figure, std::abs(counts / figure) * 1e-12);
    }
  }
  auto plain = chain(1000, 2.0, "g");
  // Without a transducer no preparation is needed: 500 * 2.0 / 1000 = 1.0.
  EXPECT_DOUBLE_EQ(plain.convert(500), 1.0);
}

TEST(Sensitivity, FiguresWithoutAUsableCountAreRefused) {
  auto s = chain(1, 1.0, "V");
  s.transducer = CalibrationTransducer();
  // 1 count/V * 0.001 V/g gives 0.001 counts/g, which leaves no whole count to store; the 1e300
  // entry below fails at the other end, beyond a 64-bit integer.
  s.transducer->transducer = entry(1e-3, "V", "g");
  EXPECT_THROW(s.getAsVelumet(), SensitivityError);
  s.transducer->transducer = entry(1e300, "V", "g");
  EXPECT_THROW(s.getAsVelumet(), SensitivityError);
  // The text for display must not throw, so it falls back to the digital input's own figure.
  EXPECT_EQ(s.toString(), "1/1 V");
}

TEST(Sensitivity, FormatAndTexts) {
  EXPECT_EQ(Sensitivity::format(3.00000005), "3");
  EXPECT_EQ(Sensitivity::format(2.5), "2.5");
  EXPECT_EQ(Sensitivity::format(-4.0), "-4");
  // A tiny negative number must come out as 0, not as -0.
  EXPECT_EQ(Sensitivity::format(-1e-9), "0");
  EXPECT_EQ(Sensitivity::format(0.1), "0.1");
  CalibrationDigitalInput d{1000, 1.0, "m/s^2", nullptr};
  EXPECT_EQ(d.toString(), "1000/1 m/s^2");
  EXPECT_EQ(d.unitShown(), "/1 m/s^2");
  EXPECT_EQ((CalibrationDigitalInput{1, 0.5, "V", nullptr}.unitShown()), "/0.5 V");
  CalibrationTransducer t;
  t.sens = 100;
  t.left = "mV";
  t.right = "g";
  EXPECT_EQ(t.toString(), "100 mV/g");
  EXPECT_EQ(t.unit(), "mV/g");
  EXPECT_EQ((SensitivitySelection{98.1234567, 159.2}.toString()), "98.1235 @ 159.2 Hz");
  EXPECT_EQ((BasicSensitivity{1.0, "mV", "g"}.unit()), "mV/g");
}

TEST(Sensitivity, StandardSensitivitySetter) {
  CalibrationDigitalInput d{7, 2.0, "g", nullptr};
  EXPECT_TRUE(d.setStandardSensitivity(1234.9));
  // The fraction is cut, not rounded, and value goes from 2.0 to 1.0 so that count alone carries
  // the sensitivity.
  EXPECT_EQ(d.count, 1234);
  EXPECT_EQ(d.value, 1.0);
  // 0.4 would be cut to a count of zero, and the others have no 64-bit integer form. A refusal
  // must leave the earlier count in place.
  for (double bad : {0.4, std::nan(""), 1e30, -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(d.setStandardSensitivity(bad)) << bad;
    EXPECT_EQ(d.count, 1234);
  }
}

TEST(Sensitivity, ChannelAndConditionerSetup) {
  Sensitivity s;
  s.setAsBrelixChannel({8388607, 50.0, "mV"}, false);
  EXPECT_EQ(s.digitalInput.count, 8388607);
  EXPECT_EQ(s.digitalInput.unit, "mV");
  EXPECT_FALSE(s.transducer.has_value());
  // The flag adds a transducer with unity gain, 1 V/V; the call before it, with false, left none.
  s.setAsBrelixChannel({100, 1.0, "V"}, true);
  ASSERT_TRUE(s.transducer.has_value());
  EXPECT_EQ(s.transducer->sens, 1.0);
  EXPECT_EQ(s.transducer->left, "V");
  EXPECT_EQ(s.transducer->right, "V");
}

TEST(Sensitivity, CopiesKeepLinksValuesAndSharedCalibration) {
  Sensitivity s = chain(10, 2.0, "V");
  s.digitalInput.calibrate = std::make_shared<CalibrationResult>();
  s.transducer = CalibrationTransducer();
  s.transducer->sens = 5;
  s.transducer->left = "mV";
  s.transducer->right = "N";
  s.perpareStart();
  Sensitivity copy = s.makeCopy();
  EXPECT_EQ(copy.digitalInput, s.digitalInput);
  // Compares addresses: the copy shares the calibration object and does not duplicate it.
  EXPECT_EQ(copy.digitalInput.calibrate.get(), s.digitalInput.calibrate.get());
  ASSERT_TRUE(copy.transducer.has_value());
  EXPECT_EQ(copy.transducer->sens, 5);
  EXPECT_EQ(copy.transducer->left, "mV");
  EXPECT_EQ(copy.transducer->right, "N");
  EXPECT_FALSE(copy.converter.has_value());

  s.transducer->transducer = entry(100, "mV", "g");
  copy = s.makeCopy();
  // The linked entry is shared in the same way, so a change to the entry is seen through both
  // records.
  EXPECT_EQ(copy.transducer->transducer, s.transducer->transducer);

  InputChannel channel;
  channel.enabled = false;
  channel.sensitivity = s;
  auto channelCopy = channel.makeCopy();
  EXPECT_FALSE(channelCopy.enabled);
  EXPECT_EQ(channelCopy.sensitivity.transducer->transducer, s.transducer->transducer);
}

}  // namespace
}  // namespace quorvane
