#pragma once
// The sound level in dB of the octave-band analyzer's overall value.

#include "app/engine/analysis/analyzer_cpb.h"
#include "app/engine/analysis/level_reference.h"

namespace quorvane {

class AnalyzerSoundLevelMeter : public Analyzer {
 public:
  // Reads cpb, which comes before it in its group.
  explicit AnalyzerSoundLevelMeter(const AnalyzerCPB& cpb) : cpbAnalyzer(cpb) {}

  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override {}

  std::string valueString() const { return shownValueText(hasValue, level, preference); }

  const AnalyzerCPB& cpbAnalyzer;
  double level = 0;       // dB
  std::string unitLabel;  // "dB", "dB(A)", ...
  LevelReference reference;
  const Preference* preference = nullptr;
  bool hasValue = false;
};

}  // namespace quorvane
