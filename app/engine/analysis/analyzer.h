#pragma once
// The contract every analyzer follows: started with its channel's signal description and the
// analysis settings, fed the channel's calibrated value blocks in order, stopped. Results are
// plain fields replaced as whole objects, which the screens read on their own timers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "app/engine/analysis/data_stream.h"

namespace quorvane {

class AnalysisProfile;
class Preference;

// One channel's value stream: values per second and their unit.
struct SignalProfile {
  int64_t rate = 48000;
  std::string unit;
};

class Analyzer {
 public:
  virtual ~Analyzer() = default;

  // Prepares for one acquisition. The settings and the preference outlive the acquisition; an
  // analyzer that needs its own copy of the settings makes one.
  virtual void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) = 0;
  // One block of values in the channel's shown unit; count of them belong to the block (fewer
  // than the list holds only at the end of a record file). The list is shared and never changed.
  virtual void onReceive(const SharedSamples& values, int64_t count, BlockTime time) = 0;
  // Ends the acquisition and releases what onStart acquired.
  virtual void onStop() = 0;
};

// The integer part of x as a value count: 0 for a negative or undefined x, and at most 2^53 so a
// hand-edited setting can never turn into an undefined conversion.
inline int64_t valueCount(double x) {
  constexpr double kMax = 9007199254740992.0;  // 2^53
  if (!(x > 0)) return 0;
  return x >= kMax ? static_cast<int64_t>(kMax) : static_cast<int64_t>(x);
}

// The block's count as the stream takes it: never beyond the list.
inline int64_t blockCount(const SharedSamples& values, int64_t count) {
  const int64_t size = values ? static_cast<int64_t>(values->size()) : 0;
  return count < 0 ? 0 : (count > size ? size : count);
}

}  // namespace quorvane

namespace quorvane {

// "--" without a value; else the value by the preference's number pattern, or "%.2f" without one.
std::string shownValueText(bool hasValue, double value, const Preference* preference);

}  // namespace quorvane
