/*
 * Converts between system clock times and calendar fields in the machine's time zone, through
 * localtime_r and mktime.
 */
#include "app/model/local_date_time.h"

#include <ctime>

namespace quorvane {

LocalDateTime LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, so the microseconds stay within 0 to 999999 before 1970
  // too: -0.25 s becomes second -1 plus 750000.
  auto whole = floor<seconds>(time);
  std::time_t t = system_clock::to_time_t(whole);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900,
          tm.tm_mon + 1,
          tm.tm_mday,
          tm.tm_hour,
          tm.tm_min,
          tm.tm_sec,
          duration_cast<microseconds>(time - whole).count()};
}

std::chrono::system_clock::time_point LocalDateTime::toTimePoint() const {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  // Negative lets mktime work out whether daylight saving applies at that date.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(microsecond);
}

}  // namespace quorvane
