#pragma once
// Many local wall-clock times as time points, each as LocalDateTime::toTimePoint gives it, for a
// list sorted by them. toTimePoint goes through the C library's mktime, which looks at the zone's
// file again on every call; here mktime runs only for the first hour and for hours whose offset
// from UTC is not the one before (a change of the clocks), and every other hour is checked
// against that offset with localtime_r, which reads no file.

#include <chrono>
#include <optional>

#include "app/model/local_date_time.h"

namespace quorvane {

class LocalTimePoints {
 public:
  std::chrono::system_clock::time_point of(const LocalDateTime& t);

 private:
  // The start of t's hour, and whether the whole hour has one offset (a minute and second
  // within it then just add up).
  void enterHour(const LocalDateTime& t);

  bool known_ = false;
  LocalDateTime hour_;
  std::chrono::system_clock::time_point start_;
  bool steady_ = false;
  std::optional<std::chrono::seconds> offset_;  // east of UTC, of the last hour that had one offset
};

}  // namespace quorvane
