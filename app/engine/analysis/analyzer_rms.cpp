/*
 * Keeps a sum over the newest calLen seconds and turns it into an RMS or a mean. The shared base
 * stores each block, keeps one sum per block in sums_, and adds those to a fresh sum of the block
 * the window starts inside. The subclasses supply only the term that is summed and the final step
 * from sum to value.
 */
#include "app/engine/analysis/analyzer_rms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/engine/analysis/analysis_profile.h"

namespace quorvane {

void AnalyzerWindowValue::onStart(const SignalProfile& signal, const AnalysisProfile& given, const Preference& pref) {
  signalProfile = signal;
  profile = &given;
  preference = &pref;
  hasValue = false;
  // The extra half second gives slack beyond the window: 48000 values a second and calLen 1 ask
  // for 72000 against a window of 48000.
  stream.init(valueCount(static_cast<double>(signal.rate) * (given.calLen + 0.5)), signal.rate);
}

int64_t AnalyzerWindowValue::windowLength() const {
  return profile ? valueCount(static_cast<double>(signalProfile.rate) * profile->calLen) : 0;
}

void AnalyzerWindowValue::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  stream.addData(values, count, time);
  // Must come after addData, so that the new block already has its sum below.
  sums_.follow(stream, [this](const double* begin, const double* end) { return sumOf(begin, end); });
  // Early in a run the window is only what has arrived, so the divisor matches the values summed.
  const int64_t n = std::min(windowLength(), stream.bufferedLength());
  if (n <= 0) return;
  double sum = 0;
  sums_.forEachLatest(
      stream, n, [&](const double* begin, const double* end) { sum += sumOf(begin, end); },
      [&](double blockSum) { sum += blockSum; });
  value = valueOf(sum, n);
  hasValue = true;
}

namespace {

// Four running sums side by side, so the adds do not wait for each other.
template <typename Term>
double sumOfTerms(const double* begin, const double* end, Term term) {
  const std::ptrdiff_t n = end - begin;
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::ptrdiff_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += term(begin[i]);
    s1 += term(begin[i + 1]);
    s2 += term(begin[i + 2]);
    s3 += term(begin[i + 3]);
  }
  // The last one to three values join the first lane: of 10 values, two go here.
  for (; i < n; ++i) s0 += term(begin[i]);
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

double AnalyzerRms::sumOf(const double* begin, const double* end) const {
  return sumOfTerms(begin, end, [](double v) { return v * v; });
}

double AnalyzerRms::valueOf(double sum, int64_t n) const { return std::sqrt(sum / static_cast<double>(n)); }

double AnalyzerAverage::sumOf(const double* begin, const double* end) const {
  return sumOfTerms(begin, end, [](double v) { return v; });
}

double AnalyzerAverage::valueOf(double sum, int64_t n) const { return sum / static_cast<double>(n); }

}  // namespace quorvane
