#include "app/model/local_time_points.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using std::chrono::system_clock;

// Runs the body with the machine's zone set to `zone`, and puts the zone back after it.
class InZone {
 public:
  explicit InZone(const char* zone) {
    if (const char* saved = std::getenv("TZ")) saved_ = saved;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~InZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Whether another moment shows the same wall-clock time: a time the change back of the clocks
// repeats, whose moment is the C library's guess.
bool repeated(const LocalDateTime& t) {
  const system_clock::time_point moment = t.toTimePoint();
  for (int quarter = -12; quarter <= 12; ++quarter) {
    if (quarter != 0 && LocalDateTime::fromTimePoint(moment + std::chrono::minutes(15 * quarter)) == t) return true;
  }
  return false;
}

// Every seven minutes and a few seconds over three days around a change of the clocks (or a
// day without one), with the microseconds a record's creation time carries.
std::vector<LocalDateTime> timesAround(const LocalDateTime& day) {
  std::vector<LocalDateTime> times;
  for (int minutes = -24 * 60; minutes < 2 * 24 * 60; minutes += 7) {
    LocalDateTime t = day;
    const int ofDay = (minutes + 24 * 60) % (24 * 60);
    t.day += (minutes + 24 * 60) / (24 * 60) - 1;
    t.hour = ofDay / 60;
    t.minute = ofDay % 60;
    t.second = static_cast<int64_t>(times.size() % 61);  // 60: a leap second as the clock writes it
    t.microsecond = static_cast<int64_t>(times.size() * 7919 % 1000000);
    times.push_back(t);
  }
  return times;
}

// Each time as the C library's own conversion (mktime) gives it, converted in order and in a
// scrambled order, across changes of an hour, of half an hour, a day the clocks skip, changes
// within an hour of the clock, zones whose offset is not a whole hour, and zones without changes.
TEST(LocalTimePoints, EachTimeAsTheCLibraryConvertsIt) {
  struct Case {
    const char* zone;
    LocalDateTime day;
  } cases[] = {
      {"Europe/Berlin", {2024, 3, 31, 0, 0, 0, 0}},        // 02:00 becomes 03:00
      {"Europe/Berlin", {2024, 10, 27, 0, 0, 0, 0}},       // 03:00 becomes 02:00
      {"Australia/Lord_Howe", {2024, 4, 7, 0, 0, 0, 0}},   // half an hour back
      {"Australia/Lord_Howe", {2024, 10, 6, 0, 0, 0, 0}},  // half an hour on
      {"America/St_Johns", {2024, 3, 10, 0, 0, 0, 0}},     // -03:30 to -02:30
      {"America/St_Johns", {2024, 11, 3, 0, 0, 0, 0}},
      {"Pacific/Apia", {2011, 12, 30, 0, 0, 0, 0}},   // a whole day skipped
      {"Asia/Kathmandu", {2024, 6, 15, 0, 0, 0, 0}},  // +05:45 all year
      {"UTC", {2024, 2, 28, 0, 0, 0, 0}},             // into a leap day
      // Changes within an hour of the clock: at 02:40 on and at 03:40 back.
      {"XST-1XDT,M3.5.0/2:40,M10.5.0/3:40", {2024, 3, 31, 0, 0, 0, 0}},
      {"XST-1XDT,M3.5.0/2:40,M10.5.0/3:40", {2024, 10, 27, 0, 0, 0, 0}},
  };
  for (const auto& [zone, day] : cases) {
    SCOPED_TRACE(std::string(zone) + " " + std::to_string(day.year) + "-" + std::to_string(day.month) + "-" +
                 std::to_string(day.day));
    InZone in(zone);
    std::vector<LocalDateTime> times = timesAround(day);
    std::vector<LocalDateTime> scrambled = times;
    for (size_t i = 0; i < scrambled.size(); ++i) std::swap(scrambled[i], scrambled[i * 7919 % scrambled.size()]);
    int compared = 0;
    for (const std::vector<LocalDateTime>* order : {&times, &scrambled}) {
      LocalTimePoints points;
      for (const LocalDateTime& t : *order) {
        const system_clock::time_point got = points.of(t);
        if (repeated(t)) continue;
        ++compared;
        ASSERT_EQ(got, t.toTimePoint()) << t.hour << ":" << t.minute << ":" << t.second << "." << t.microsecond;
      }
    }
    EXPECT_GT(compared, 1150);
  }
}

// Fields that name no calendar time are carried as the C library carries them.
TEST(LocalTimePoints, FieldsOutOfRangeAreCarriedAsTheCLibraryDoes) {
  InZone in("Europe/Berlin");
  const LocalDateTime cases[] = {
      {2024, 2, 30, 10, 0, 0, 0},  // 1 March
      {2024, 13, 1, 10, 0, 0, 0},  // January of the next year
      {2024, 5, 1, 24, 30, 0, 0},  // the next day
      {2024, 5, 1, 10, 75, 0, 0},  // minutes into the next hour
      {2024, 5, 1, 10, 5, -1, 0},  // a second before
      {2024, 5, 1, 10, 5, 0, -5},  // microseconds before
      {2024, 0, 0, 0, 0, 0, 0},    // the last day of November before
  };
  LocalTimePoints points;
  points.of({2024, 5, 1, 9, 0, 0, 0});  // an hour with an offset known before each case
  for (const LocalDateTime& t : cases) {
    EXPECT_EQ(points.of(t), t.toTimePoint()) << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":"
                                             << t.minute << ":" << t.second << "." << t.microsecond;
  }
}

}  // namespace
}  // namespace quorvane
