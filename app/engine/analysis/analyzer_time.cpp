#include "app/engine/analysis/analyzer_time.h"

#include <cmath>

#include "app/engine/analysis/analysis_profile.h"

namespace quorvane {

void AnalyzerTime::onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference&) {
  signalProfile = signal;
  scopeLength = profile.scopeLen;
  // One value more than the scope, so both ends of it are drawn.
  sampleCount = valueCount(std::ceil(static_cast<double>(signal.rate) * scopeLength)) + 1;
  stream.init(sampleCount, signal.rate);
}

void AnalyzerTime::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  stream.addData(values, count, time);
}

}  // namespace quorvane
