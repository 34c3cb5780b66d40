#include "app/engine/analysis/analyzer_rms.h"

#include <algorithm>
#include <cmath>

#include "app/engine/analysis/analysis_profile.h"

namespace quorvane {

void AnalyzerWindowValue::onStart(const SignalProfile& signal, const AnalysisProfile& given, const Preference& pref) {
  signalProfile = signal;
  profile = &given;
  preference = &pref;
  hasValue = false;
  stream.init(valueCount(static_cast<double>(signal.rate) * (given.calLen + 0.5)), signal.rate);
}

int64_t AnalyzerWindowValue::windowLength() const {
  return profile ? valueCount(static_cast<double>(signalProfile.rate) * profile->calLen) : 0;
}

void AnalyzerWindowValue::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  stream.addData(values, count, time);
  const int64_t n = std::min(windowLength(), stream.bufferedLength());
  if (n <= 0) return;
  value = valueOf(n);
  hasValue = true;
}

double AnalyzerRms::valueOf(int64_t n) const {
  double sum = 0;
  stream.forEachLatest(n, [&](const double* begin, const double* end) {
    for (const double* v = begin; v != end; ++v) sum += *v * *v;
  });
  return std::sqrt(sum / static_cast<double>(n));
}

double AnalyzerAverage::valueOf(int64_t n) const {
  double sum = 0;
  stream.forEachLatest(n, [&](const double* begin, const double* end) {
    for (const double* v = begin; v != end; ++v) sum += *v;
  });
  return sum / static_cast<double>(n);
}

}  // namespace quorvane
