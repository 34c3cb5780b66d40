#include "app/model/local_time_points.h"

#include <ctime>

namespace quorvane {

namespace {

using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::system_clock;

// The hour's fields read as if they were UTC; nothing when they name no real calendar hour
// (mktime would carry them into another one).
std::optional<system_clock::time_point> asUtc(const LocalDateTime& hour) {
  using namespace std::chrono;
  if (hour.year < -9999 || hour.year > 9999 || hour.month < 1 || hour.month > 12 || hour.day < 1 || hour.day > 31 ||
      hour.hour < 0 || hour.hour > 23)
    return std::nullopt;
  const year_month_day date{year{static_cast<int>(hour.year)}, month{static_cast<unsigned>(hour.month)},
                            day{static_cast<unsigned>(hour.day)}};
  if (!date.ok()) return std::nullopt;  // 30 February, say
  return sys_days{date} + hours(hour.hour);
}

// Whether the moment shows as the hour's start with that offset on the local clock.
bool showsAs(system_clock::time_point moment, const LocalDateTime& hour, seconds offset) {
  const std::time_t t = system_clock::to_time_t(moment);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return false;
  return tm.tm_gmtoff == offset.count() && tm.tm_year + 1900 == hour.year && tm.tm_mon + 1 == hour.month &&
         tm.tm_mday == hour.day && tm.tm_hour == hour.hour && tm.tm_min == 0 && tm.tm_sec == 0;
}

// The offset the moment has on the local clock.
seconds offsetAt(system_clock::time_point moment) {
  const std::time_t t = system_clock::to_time_t(moment);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return seconds(-1);  // no offset of any zone: never matches
  return seconds(tm.tm_gmtoff);
}

}  // namespace

void LocalTimePoints::enterHour(const LocalDateTime& t) {
  hour_ = LocalDateTime{t.year, t.month, t.day, t.hour, 0, 0, 0};
  known_ = true;
  const std::optional<system_clock::time_point> utc = asUtc(hour_);
  // The offset of the hour before holds when the hour's start shows as itself with it, and the
  // next hour's start has it too: a change of the clocks between them would skip or repeat times.
  if (utc && offset_) {
    const system_clock::time_point start = *utc - *offset_;
    if (showsAs(start, hour_, *offset_) && offsetAt(start + hours(1)) == *offset_) {
      start_ = start;
      steady_ = true;
      return;
    }
  }
  LocalDateTime next = hour_;
  ++next.hour;  // the conversion carries into the next day
  start_ = hour_.toTimePoint();
  steady_ = next.toTimePoint() - start_ == hours(1);
  if (steady_ && utc) {
    offset_ = std::chrono::duration_cast<seconds>(*utc - start_);
  } else {
    offset_.reset();
  }
}

system_clock::time_point LocalTimePoints::of(const LocalDateTime& t) {
  if (t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60) return t.toTimePoint();
  if (!known_ || t.year != hour_.year || t.month != hour_.month || t.day != hour_.day || t.hour != hour_.hour) {
    enterHour(t);
  }
  if (!steady_) return t.toTimePoint();
  return start_ + std::chrono::minutes(t.minute) + seconds(t.second) + std::chrono::microseconds(t.microsecond);
}

}  // namespace quorvane
