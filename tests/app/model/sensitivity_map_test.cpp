/*
 * Checks that calibration, sensitivity and channel records survive the trip through toMap and
 * fromMap, and that malformed maps are refused. Refusal takes two forms:
 * CalibrationResult::fromMap answers false, while the records around it throw JsonError. Exact
 * text comparisons pin the key order, explicit nulls and the spelling of real numbers, since the
 * readers tell 1 from 1.0. The calibration arithmetic is tested as well, because a point may be
 * storable and still have no figure.
 */
#include <gtest/gtest.h>

#include "app/model/calibration_result.h"
#include "app/model/input_channel.h"
#include "app/model/sensitivity.h"

namespace quorvane {
namespace {

// Every number in the two points and the origin is non-zero, so both points yield a figure; tests
// then spoil one value at a time. The minute is an integer and the point values are reals, which
// lets the bad-map cases change only a number's type.
CalibrationResult sampleCalibration() {
  CalibrationResult r;
  r.dateTime = {2026, 12, 15, 7, 30};
  r.items = {{159.2, 9.7, 10.0}, {1000.0, 0.5, 1.0}};
  r.originSensitivity = {2.0, "mV", "g"};
  r.refUnit = "m/s^2";
  return r;
}

TEST(SensitivityMaps, DigitalInputWritesRealsAndNullCalibration) {
  CalibrationDigitalInput d{1000, 1.0, "m/s^2", nullptr};
  // A whole real must be written as 1.0, not 1, because the reader refuses an integer there. The
  // missing calibration is written as an explicit null instead of being left out.
  EXPECT_EQ(dumpJson(d.toMap()), R"({"count":1000,"value":1.0,"unit":"m/s^2","calibrate":null})");
  CalibrationDigitalInput back;
  back.fromMap(d.toMap());
  EXPECT_EQ(back, d);
  CalibrationDigitalInput wrong;
  EXPECT_THROW(wrong.fromMap(parseJson(R"({"count":1000,"value":1,"unit":"m/s^2"})")), JsonError);
}

TEST(SensitivityMaps, CalibrationResultRoundTripKeepsThePlaceholderDate) {
  CalibrationResult placeholder;
  // The default date has month 0 and day 0, which no calendar has, so neither writing nor reading
  // may validate it as a real date.
  EXPECT_EQ(placeholder.dateTime, (LocalDateTime{0, 0, 0, 0, 0}));
  EXPECT_EQ(dumpJson(placeholder.toMap()),
            R"({"time":{"Y":0,"M":0,"D":0,"h":0,"m":0},"origin":{"v":1.0,"l":"","r":""},"refUnit":"","list":[]})");
  CalibrationResult back;
  ASSERT_TRUE(back.fromMap(placeholder.toMap()));
  EXPECT_EQ(back, placeholder);

  auto full = sampleCalibration();
  ASSERT_TRUE(back.fromMap(full.toMap()));
  EXPECT_EQ(back, full);
}

TEST(SensitivityMaps, CalibratedSensitivity) {
  CalibrationResult db;
  db.refUnit = "dB";
  db.originSensitivity.v = 1.0;
  db.items = {{1000, 94, 100}};
  // Levels in dB are subtracted, not divided: 94 - 100 = -6 dB, and 10^(-6/20) = 0.501187, with an
  // origin of 1.0 leaving that unchanged.
  EXPECT_NEAR(*db.getCalibratedSensitivity(0), 0.501187, 1e-6);
  CalibrationResult volts;
  volts.refUnit = "V";
  volts.originSensitivity.v = 2.0;
  volts.items = {{1000, 0.5, 1.0}};
  // Outside dB no logarithm is involved; the expected figure agrees with 2.0 * 0.5 / 1.0 = 1.0.
  EXPECT_DOUBLE_EQ(*volts.getCalibratedSensitivity(0), 1.0);
  // An index past the last point gives an empty optional, the same answer as a point whose
  // measured value is zero, so callers have one case to handle.
  EXPECT_FALSE(volts.getCalibratedSensitivity(1).has_value());
  volts.items[0].m = 0;
  EXPECT_FALSE(volts.getCalibratedSensitivity(0).has_value());
}

TEST(SensitivityMaps, BadCalibrationMapsAreRejectedAndTheOldOneStays) {
  auto good = sampleCalibration().toMap();
  // Works on a copy of the good map, so each bad case lacks just the one key and the cases don't
  // affect each other.
  auto without = [&](const char* key) {
    Json m = good;
    m.erase(key);
    return m;
  };
  // Kept out of the bad list: this map has a zero measured value under dB and must be accepted at
  // the end of the test.
  Json dbZero = good;
  dbZero["refUnit"] = "dB";
  dbZero["list"][0]["m"] = 0.0;
  std::vector<std::pair<const char*, Json>> bad = {
      {"no refUnit", without("refUnit")},
      {"no time", without("time")},
      {"no list", without("list")},
      {"integer minute",
       [&] {
         Json m = good;
         // The sample's minute is already 30, so only the type changes here, from integer to real.
         m["time"]["m"] = 30.0;
         return m;
       }()},
      {"integer value",
       [&] {
         Json m = good;
         // The reverse of the minute case: 10.0 becomes the integer 10, equal in value but refused
         // where a real is stored.
         m["list"][0]["rv"] = 10;
         return m;
       }()},
      {"item not a map",
       [&] {
         Json m = good;
         m["list"][0] = 5;
         return m;
       }()},
  };
  for (const auto& [what, map] : bad) {
    CalibrationResult r;
    EXPECT_FALSE(r.fromMap(map)) << what;
    CalibrationDigitalInput d;
    d.calibrate = std::make_shared<CalibrationResult>(sampleCalibration());
    // Holding the pointer makes the later comparison one of identity: the old calibration object
    // itself must stay, not an equal replacement.
    auto before = d.calibrate;
    Json input = {{"count", 5}, {"calibrate", map}};
    // A calibration that is a map with bad contents does not make this read throw: the other
    // fields are taken, here count 5, and the old calibration stays. A calibrate value that is not
    // a map at all, such as 3, does throw.
    d.fromMap(input);
    EXPECT_EQ(d.calibrate, before) << what;
    EXPECT_EQ(d.count, 5);
  }
  CalibrationResult levels;
  EXPECT_TRUE(levels.fromMap(dbZero));  // 0 dB is an ordinary level
}

TEST(SensitivityMaps, PointsWithoutAFigureKeepTheirCalibration) {
  // Points whose figure would divide by zero are stored and read back; only they answer nothing.
  struct Case {
    const char* what;
    double origin;
    CalibrationResultItem zeroPoint;
  } cases[] = {
      {"zero measured value", 2.0, {159.2, 0.0, 10.0}},
      {"zero reference value", 2.0, {159.2, 9.7, 0.0}},
      {"zero origin", 0.0, {159.2, 9.7, 10.0}},
  };
  for (const auto& c : cases) {
    auto r = sampleCalibration();
    r.originSensitivity.v = c.origin;
    // For the zero origin case this writes back the sample's own first point, so the origin is the
    // only difference.
    r.items[0] = c.zeroPoint;
    CalibrationDigitalInput d{1000, 1.0, "V", std::make_shared<CalibrationResult>(r)};
    CalibrationDigitalInput back;
    // Going through text shows that the zeros come back as reals; a zero written as a plain 0
    // would be refused on reading.
    back.fromMap(parseJson(dumpJson(d.toMap())));
    ASSERT_NE(back.calibrate, nullptr) << c.what;
    EXPECT_EQ(*back.calibrate, r) << c.what;
    EXPECT_FALSE(back.calibrate->getCalibratedSensitivity(0).has_value()) << c.what;
    // The second point is intact and still answers, unless the origin is zero, which takes the
    // figure from all points.
    EXPECT_EQ(back.calibrate->getCalibratedSensitivity(1).has_value(), c.origin != 0) << c.what;
  }
}

TEST(SensitivityMaps, EveryRecordRoundTrips) {
  InputChannel channel;
  // The default is true, so a reader that skipped this field would be noticed.
  channel.enabled = false;
  channel.sensitivity.digitalInput = {1000000, 1.0, "V", std::make_shared<CalibrationResult>(sampleCalibration())};
  channel.sensitivity.transducer = CalibrationTransducer();
  channel.sensitivity.transducer->sens = 10.0;
  channel.sensitivity.transducer->left = "mV";
  channel.sensitivity.transducer->right = "N";
  Json map = channel.toMap();
  EXPECT_EQ(map.begin().key(), "sensitivity");
  InputChannel back;
  back.fromMap(map);
  EXPECT_EQ(back.toMap(), map);
  EXPECT_FALSE(back.enabled);
  // Compared by value, since reading builds a new calibration object.
  EXPECT_EQ(*back.sensitivity.digitalInput.calibrate, sampleCalibration());

  auto linked = std::make_shared<Transducer>();
  linked->model = "A1";
  linked->sn = "001";
  linked->sensitivity = 100.0;
  linked->input = "mV";
  linked->measure = "g";
  linked->id = 4;
  // With a linked entry set, the entry is what goes into the inner map, in place of the loose
  // sens, left and right values.
  channel.sensitivity.transducer->transducer = linked;
  map = channel.toMap();
  EXPECT_EQ(map["sensitivity"]["transducer"]["transducer"]["name"], "");
  back.fromMap(map);
  ASSERT_TRUE(back.sensitivity.isTransducerValid());
  EXPECT_EQ(back.sensitivity.transducer->transducer->toMap(), linked->toMap());
  EXPECT_EQ(back.toMap(), map);

  InputChannel plain;
  // A channel without a transducer writes no transducer key at all, unlike the calibration, which
  // is written as null.
  EXPECT_EQ(dumpJson(plain.toMap()),
            R"({"sensitivity":{"velumet":{"count":1,"value":1.0,"unit":"","calibrate":null}},"enabled":true})");
}

TEST(SensitivityMaps, TransducerIsStoredNestedAndBothFormsRead) {
  Sensitivity s;
  s.digitalInput = {1000, 1.0, "V", nullptr};
  s.transducer = CalibrationTransducer();
  s.transducer->sens = 10.0;
  s.transducer->left = "mV";
  s.transducer->right = "N";
  EXPECT_EQ(dumpJson(s.toMap()), R"({"velumet":{"count":1000,"value":1.0,"unit":"V","calibrate":null},)"
                                 R"("transducer":{"transducer":{"sens":10.0,"left":"mV","right":"N"}}})");

  const char* entry = R"({"name": "", "manu": "m", "model": "A1", "sn": "001", "mark": "", "sensitivity": 100.0,
      "input": "mV", "measure": "g", "id": 4, "calibrate": null})";
  struct Case {
    const char* what;
    std::string map;
    bool linked;
    // The expected answers of sensitivity() and measureUnit(): they come from the entry when one
    // is linked, otherwise from sens and right. A nested null leaves an unlinked transducer with
    // its defaults, 1.0 and V.
    double sensitivity;
    const char* measure;
  } cases[] = {
      {"nested values", R"({"transducer": {"transducer": {"sens": 3.0, "left": "mV", "right": "Pa"}}})", false, 3.0,
       "Pa"},
      {"flat values", R"({"transducer": {"sens": 3.0, "left": "mV", "right": "Pa"}})", false, 3.0, "Pa"},
      {"nested entry", std::string(R"({"transducer": {"transducer": )") + entry + "}}", true, 100.0, "g"},
      {"flat entry", std::string(R"({"transducer": )") + entry + "}", true, 100.0, "g"},
      {"nested null", R"({"transducer": {"transducer": null}})", false, 1.0, "V"},
  };
  for (const auto& c : cases) {
    Sensitivity read;
    read.fromMap(parseJson(c.map));
    ASSERT_TRUE(read.transducer.has_value()) << c.what;
    EXPECT_EQ(read.transducer->linked(), c.linked) << c.what;
    EXPECT_EQ(read.transducer->sensitivity(), c.sensitivity) << c.what;
    EXPECT_EQ(read.transducer->measureUnit(), c.measure) << c.what;
    // Whatever form was read, the nested form is what goes back.
    EXPECT_TRUE(read.toMap()["transducer"].contains("transducer")) << c.what;
  }
}

TEST(SensitivityMaps, ReadersResetOrKeepAsTheyShould) {
  InputChannel channel;
  channel.enabled = false;
  channel.sensitivity.transducer = CalibrationTransducer();
  // An empty map resets a channel: enabled returns to true and the transducer is dropped.
  channel.fromMap(Json::object());
  EXPECT_TRUE(channel.enabled);
  EXPECT_FALSE(channel.sensitivity.transducer.has_value());

  Sensitivity s;
  s.digitalInput = {5, 2.0, "g", nullptr};
  // Sensitivity::fromMap merges instead: a key that is absent keeps the present value, so count
  // stays 5 while the unit changes.
  s.fromMap(parseJson(R"({"velumet": {"unit": "m/s^2"}})"));
  EXPECT_EQ(s.digitalInput.count, 5);
  EXPECT_EQ(s.digitalInput.unit, "m/s^2");
  s.fromMap(parseJson(R"({"transducer": {"sens": 3.0, "left": "mV", "right": "Pa"}})"));
  ASSERT_TRUE(s.transducer.has_value());
  EXPECT_EQ(s.transducer->sens, 3.0);
}

TEST(SensitivityMaps, MalformedMapsFailTheEnclosingRead) {
  // Besides wrong types and missing keys, the list holds well-typed zeros: count, value and sens
  // must not be zero. This is stricter than calibration points, where zeros are stored.
  const char* bad[] = {
      R"({"sensitivity": 5})",
      R"({"enabled": "yes"})",
      R"({"sensitivity": {"velumet": []}})",
      R"({"sensitivity": {"velumet": {"count": 1.0}}})",
      R"({"sensitivity": {"velumet": {"count": 0}}})",
      R"({"sensitivity": {"velumet": {"value": 0.0}}})",
      R"({"sensitivity": {"velumet": {"value": 1}}})",
      R"({"sensitivity": {"velumet": {"unit": 3}}})",
      R"({"sensitivity": {"velumet": {"calibrate": 3}}})",
      R"({"sensitivity": {"transducer": 1}})",
      R"({"sensitivity": {"transducer": {"sens": 1.0, "left": "V"}}})",
      R"({"sensitivity": {"transducer": {"sens": 1, "left": "V", "right": "V"}}})",
      R"({"sensitivity": {"transducer": {"sens": 0.0, "left": "V", "right": "V"}}})",
      R"({"sensitivity": {"transducer": {"name": "", "manu": "", "model": "", "sn": "", "mark": "",
          "sensitivity": 100, "input": "mV", "measure": "g", "id": 1}}})",
      R"({"sensitivity": {"transducer": {"name": "x"}}})",
      R"({"sensitivity": {"transducer": {"transducer": 1}}})",
      R"({"sensitivity": {"transducer": {"transducer": {"sens": 1, "left": "V", "right": "V"}}}})",
      R"({"sensitivity": {"transducer": {"transducer": {"name": "x"}}}})",
  };
  for (const char* text : bad) {
    // A fresh channel for each text, so nothing taken from a failed read can influence the next
    // one.
    InputChannel channel;
    EXPECT_THROW(channel.fromMap(parseJson(text)), JsonError) << text;
  }
  // Nulls count as absent.
  InputChannel channel;
  EXPECT_NO_THROW(
      channel.fromMap(parseJson(R"({"sensitivity": {"velumet": {"calibrate": null}, "transducer": null}})")));
}

}  // namespace
}  // namespace quorvane
