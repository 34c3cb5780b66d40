#pragma once
// The vibration level in dB of the RMS analyzer's value, against the preference's reference of
// the signal's unit category.

#include "app/engine/analysis/analyzer_rms.h"
#include "app/engine/analysis/level_reference.h"

namespace quorvane {

class AnalyzerVibrationLevel : public Analyzer {
 public:
  // Reads rms, which comes before it in its group.
  explicit AnalyzerVibrationLevel(const AnalyzerRms& rms) : rmsAnalyzer(rms) {}

  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override {}

  std::string valueString() const { return shownValueText(hasValue, level, preference); }

  const AnalyzerRms& rmsAnalyzer;
  double level = 0;  // dB
  bool hasValue = false;
  LevelReference reference;
  const Preference* preference = nullptr;
};

}  // namespace quorvane
