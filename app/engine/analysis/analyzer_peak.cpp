#include "app/engine/analysis/analyzer_peak.h"

#include <algorithm>
#include <cmath>

#include "app/engine/analysis/analysis_profile.h"

namespace quorvane {

void AnalyzerPeak::onStart(const SignalProfile& signal, const AnalysisProfile& given, const Preference& pref) {
  hasValue = false;
  maxValue = minValue = 0;
  signalProfile = signal;
  profile = &given;
  preference = &pref;
  stream.init(valueCount(static_cast<double>(signal.rate) * (given.calLen + 0.5)), signal.rate);
}

void AnalyzerPeak::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  stream.addData(values, count, time);
  if (!profile) return;
  const int64_t n = valueCount(static_cast<double>(signalProfile.rate) * profile->calLen);
  // Values that are not numbers change neither extreme, the first one included.
  bool any = false;
  double high = 0, low = 0;
  stream.forEachLatest(n, [&](const double* begin, const double* end) {
    for (const double* v = begin; v != end; ++v) {
      if (std::isnan(*v)) continue;
      if (!any) {
        high = low = *v;
        any = true;
      } else if (*v > high) {
        high = *v;
      } else if (*v < low) {
        low = *v;
      }
    }
  });
  if (!any) return;
  maxValue = high;
  minValue = low;
  hasValue = true;
}

void AnalyzerPeak::onStop() {
  hasValue = false;
  stream.clear();
}

double AnalyzerPeak::shownValue() const {
  const double span = maxValue - minValue;
  return profile && profile->valuePeakPeak ? span : span / 2;
}

}  // namespace quorvane
