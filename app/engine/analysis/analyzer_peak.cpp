#include "app/engine/analysis/analyzer_peak.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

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

AnalyzerPeak::Extremes AnalyzerPeak::Extremes::of(const double* begin, const double* end) {
  // Four lanes side by side; a comparison with a value that is not a number is false, so those
  // values are passed over.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double h[4] = {-kInf, -kInf, -kInf, -kInf};
  double l[4] = {kInf, kInf, kInf, kInf};
  const std::ptrdiff_t n = end - begin;
  std::ptrdiff_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) {
      const double v = begin[i + k];
      h[k] = v > h[k] ? v : h[k];
      l[k] = v < l[k] ? v : l[k];
    }
  }
  for (; i < n; ++i) {
    const double v = begin[i];
    h[0] = v > h[0] ? v : h[0];
    l[0] = v < l[0] ? v : l[0];
  }
  Extremes out;
  out.high = std::max({h[0], h[1], h[2], h[3]});
  out.low = std::min({l[0], l[1], l[2], l[3]});
  // Any value that is a number lies between them; none leaves them crossed.
  out.any = out.high >= out.low;
  if (!out.any) return {};
  // The lanes cannot tell which of 0 and -0 came first: the first zero decides.
  if (out.high == 0 || out.low == 0) {
    const double* zero = std::find(begin, end, 0.0);
    if (out.high == 0) out.high = *zero;
    if (out.low == 0) out.low = *zero;
  }
  return out;
}

void AnalyzerPeak::Extremes::add(const Extremes& later) {
  if (!later.any) return;
  if (!any) {
    *this = later;
    return;
  }
  if (later.high > high) high = later.high;
  if (later.low < low) low = later.low;
}

void AnalyzerPeak::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  stream.addData(values, count, time);
  extremes_.follow(stream, &Extremes::of);
  if (!profile) return;
  const int64_t n = valueCount(static_cast<double>(signalProfile.rate) * profile->calLen);
  Extremes window;
  extremes_.forEachLatest(
      stream, n, [&](const double* begin, const double* end) { window.add(Extremes::of(begin, end)); },
      [&](const Extremes& block) { window.add(block); });
  if (!window.any) return;
  maxValue = window.high;
  minValue = window.low;
  hasValue = true;
}

void AnalyzerPeak::onStop() {
  hasValue = false;
  stream.clear();
  extremes_.clear();
}

double AnalyzerPeak::shownValue() const {
  const double span = maxValue - minValue;
  return profile && profile->valuePeakPeak ? span : span / 2;
}

}  // namespace quorvane
