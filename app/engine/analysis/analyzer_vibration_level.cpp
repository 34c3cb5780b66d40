#include "app/engine/analysis/analyzer_vibration_level.h"

namespace quorvane {

void AnalyzerVibrationLevel::onStart(const SignalProfile&, const AnalysisProfile&, const Preference& pref) {
  preference = &pref;
  hasValue = false;
  reference = levelReferenceOf(rmsAnalyzer.signalProfile.unit, pref);
}

void AnalyzerVibrationLevel::onReceive(const SharedSamples&, int64_t, BlockTime) {
  // Nothing to show before the RMS analyzer has a value (a window shorter than one value).
  if (!reference.usable() || !rmsAnalyzer.hasValue) return;
  hasValue = true;
  level = reference.level(rmsAnalyzer.value);
}

}  // namespace quorvane
