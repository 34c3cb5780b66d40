#pragma once
// A local calendar date and time as plain fields, as records store and show it.

#include <chrono>
#include <cstdint>

namespace quorvane {

struct LocalDateTime {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
  int64_t microsecond = 0;

  // In the machine's time zone.
  static LocalDateTime fromTimePoint(std::chrono::system_clock::time_point time);
  std::chrono::system_clock::time_point toTimePoint() const;

  bool operator==(const LocalDateTime&) const = default;
};

}  // namespace quorvane
