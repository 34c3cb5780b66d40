// Schedules: building from a flat list and from the stored map, the map's exact text, and the
// point lookups a run relies on.
#include "app/engine/calibration/calibration_schedule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace quorvane {
namespace {

// Covers how a schedule is built, stored and searched. A flat list keeps its order, while a stored
// map is sorted by frequency and checked for value types on reading. Measured results belong to a
// run and are left out of the map. Lookups first pick the nearest point and only then ask whether
// it is close enough and still unmeasured, which is what lets a run fill one point at a time.
std::vector<double> frequencies(const CalibrationSchedule& s) {
  std::vector<double> f;
  for (const auto& item : s.items) f.push_back(item.freq);
  return f;
}

TEST(CalibrationSchedule, FromListPairsValuesInOrder) {
  auto s = CalibrationSchedule::fromList("S", "g", 4, SpectrumUnit::rms, {1000, 1.0, 250, 2.0, 31.5});
  EXPECT_EQ(s.name, "S");
  EXPECT_EQ(s.unit, "g");
  EXPECT_EQ(s.id, 4);
  EXPECT_EQ(s.specU, SpectrumUnit::rms);
  ASSERT_EQ(s.items.size(), 2u) << "the odd last value is ignored";
  EXPECT_EQ(frequencies(s), (std::vector<double>{1000, 250})) << "not sorted";
  EXPECT_EQ(s.items[1].amp, 2.0);
  EXPECT_EQ(s.items[1].result, 0.0);
}

TEST(CalibrationSchedule, MapTextAndRoundTrip) {
  // 1000 and 1e-8 are there for their spelling: a whole number must keep its .0 and a tiny one its
  // exponent, because the reader refuses an integer where a real belongs.
  auto s = CalibrationSchedule::fromList("Vibration 1g @ 159.2Hz", "g", 1, SpectrumUnit::amplitude,
                                         {159.2, 1.0, 1000, 1e-8});
  s.items[0].result = 0.98;
  const std::string text = dumpJson(s.toMap());
  EXPECT_EQ(text, R"({"name":"Vibration 1g @ 159.2Hz","unit":"g","id":1,"specU":2,)"
                  R"("items":[{"freq":159.2,"amp":1.0},{"freq":1000.0,"amp":1e-08}]})");

  // An independent reader sees reals where reals belong and integers where integers do.
  const std::string path = ::testing::TempDir() + "schedule_map.json";
  // The temporary stream closes at the end of this statement, so the text is on disk before Python
  // opens the file.
  std::ofstream(path) << text;
  const std::string check =
      "/usr/bin/python3 -c \"import json,sys; m=json.load(open(sys.argv[1])); "
      "assert type(m['id']) is int and type(m['specU']) is int; "
      "assert all(type(i[k]) is float for i in m['items'] for k in ('freq','amp')); "
      "assert list(m) == ['name','unit','id','specU','items']\" " +
      path;
  // A failed assert ends Python with a nonzero status, which is what system then returns.
  EXPECT_EQ(std::system(check.c_str()), 0);
  std::remove(path.c_str());

  const auto back = CalibrationSchedule::fromMap(parseJson(text));
  EXPECT_EQ(back.name, s.name);
  EXPECT_EQ(back.unit, "g");
  EXPECT_EQ(back.id, 1);
  EXPECT_EQ(back.specU, SpectrumUnit::amplitude);
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[1].amp, 1e-8);
  EXPECT_EQ(back.items[0].result, 0.0) << "results are not stored";
}

TEST(CalibrationSchedule, FromMapTakesWhatIsPresentAndSorts) {
  // Absent keys fall back to defaults and a point lacking its level is dropped, unlike a key that
  // is present with the wrong type, which throws.
  auto s = CalibrationSchedule::fromMap(
      parseJson(R"({"items":[{"freq":1000.0,"amp":94.0},{"freq":31.5},{"freq":250.0,"amp":114.0}]})"));
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.unit, "");
  EXPECT_EQ(s.id, 0);
  EXPECT_EQ(s.specU, SpectrumUnit::amplitude);
  EXPECT_EQ(frequencies(s), (std::vector<double>{250, 1000})) << "the point without a level is skipped";
  EXPECT_EQ(s.items[0].amp, 114.0);
  EXPECT_EQ(CalibrationSchedule::fromMap(parseJson(R"({"specU":5})")).specU, SpectrumUnit::esd);
}

TEST(CalibrationSchedule, FromMapRefusesMistypedValues) {
  // Spectrum units run from 0 to 5 and must be integers, while frequencies and levels must be
  // reals, so 10 is refused where 10.0 is read.
  const char* maps[] = {
      R"({"specU":6})",
      R"({"specU":-1})",
      R"({"specU":1.0})",
      R"({"name":3})",
      R"({"unit":null,"id":1.5})",
      R"({"items":[{"freq":10,"amp":1.0}]})",
      R"({"items":[{"freq":10.0,"amp":1}]})",
      R"({"items":[{"freq":"10","amp":1.0}]})",
      R"({"items":[3]})",
      R"({"items":{}})",
      R"([])",
  };
  for (const char* map : maps) {
    SCOPED_TRACE(map);
    EXPECT_THROW(CalibrationSchedule::fromMap(parseJson(map)), JsonError);
  }
}

TEST(CalibrationSchedule, PointLookups) {
  auto s = CalibrationSchedule::fromList("", "g", 0, SpectrumUnit::amplitude, {100, 1.0, 110, 1.0, 200, 1.0});
  EXPECT_EQ(CalibrationSchedule().nearestIndexOfFreq(100), -1);
  EXPECT_EQ(s.nearestIndexOfFreq(104), 0);
  EXPECT_EQ(s.nearestIndexOfFreq(105), 0) << "the first on a tie";
  EXPECT_EQ(s.nearestIndexOfFreq(1e9), 2);
  EXPECT_EQ(s.indexOfEmptyFreq(150, 20), -1) << "nearest is 50 Hz away";
  EXPECT_EQ(s.indexOfEmptyFreq(180, 20), -1) << "strictly within the tolerance";
  // 180.5 is 19.5 Hz from 200, whereas 180 is exactly 20 and does not count.
  EXPECT_EQ(s.indexOfEmptyFreq(180.5, 20), 2);

  // The nearest point to 170 is 200, 30 Hz away.
  s.setResult(170, 0.5, 20);
  EXPECT_EQ(s.items[2].result, 0.0) << "outside the tolerance nothing changes";
  s.setResult(104, 0.5, 20);
  EXPECT_EQ(s.items[0].result, 0.5);
  // 110 Hz is free and only 6 Hz away, yet it is not offered.
  EXPECT_EQ(s.indexOfEmptyFreq(104, 20), -1) << "only the nearest point counts, and it is measured";
  EXPECT_FALSE(s.finished());
  s.setResult(110, 0.6, 20);
  s.setResult(200, 0.7, 20);
  EXPECT_TRUE(s.finished());
  // A schedule without points does not count as finished, so an empty run cannot pass for a
  // complete one.
  EXPECT_FALSE(CalibrationSchedule().finished());

  const auto copy = CalibrationSchedule::duplicate(s);
  EXPECT_EQ(frequencies(copy), frequencies(s));
  for (const auto& item : copy.items) EXPECT_EQ(item.result, 0.0);

  // A copy with the same values but another address; remove goes by identity, not by equal values.
  const CalibrationScheduleItem foreign = s.items[1];
  s.remove(foreign);
  EXPECT_EQ(s.items.size(), 3u) << "an equal point of another list is not this one";
  s.remove(s.items[1]);
  EXPECT_EQ(frequencies(s), (std::vector<double>{100, 200}));

  // add appends at the end and leaves the order alone until sortItems is called. Two points at one
  // frequency are allowed.
  s.add(150, 1.0);
  s.add(150, 2.0);
  s.add(50, 3.0);
  s.sortItems();
  EXPECT_EQ(frequencies(s), (std::vector<double>{50, 100, 150, 150, 200}));
  EXPECT_EQ(s.items[2].amp, 1.0) << "equal frequencies keep their order";
}

}  // namespace
}  // namespace quorvane
