/*
 * Turns the octave-band analyzer's overall RMS into a dB level. Unit and weighting come from that
 * analyzer and not from the start arguments, so the group starts it first.
 */
#include "app/engine/analysis/analyzer_sound_level_meter.h"

namespace quorvane {

void AnalyzerSoundLevelMeter::onStart(const SignalProfile&, const AnalysisProfile&, const Preference& pref) {
  preference = &pref;
  reference = levelReferenceOf(cpbAnalyzer.signalProfile.unit, pref);
  hasValue = false;
  switch (cpbAnalyzer.profile.cpbWeight) {
    case AcousticWeightingMode::N: unitLabel = "dB"; break;
    case AcousticWeightingMode::A: unitLabel = "dB(A)"; break;
    case AcousticWeightingMode::B: unitLabel = "dB(B)"; break;
    case AcousticWeightingMode::C: unitLabel = "dB(C)"; break;
    case AcousticWeightingMode::D: unitLabel = "dB(D)"; break;
  }
}

void AnalyzerSoundLevelMeter::onReceive(const SharedSamples&, int64_t, BlockTime) {
  // Until both are ready, level and hasValue stay unchanged.
  if (!reference.usable() || !cpbAnalyzer.isCalculated()) return;
  level = reference.level(cpbAnalyzer.overallRms());
  hasValue = true;
}

}  // namespace quorvane
