#pragma once
// Feeds the channel's values to a native octave-band calculator and publishes the band values.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer.h"
#include "app/model/native_cpb_context.h"

namespace quorvane {

// One octave-band frame, never changed once published.
struct CPBResult {
  std::vector<double> x;  // band centres
  std::vector<double> y;  // band values; empty until the first analysed block
  std::string xUnit = "Hz";
  std::string yUnit;

  int64_t length() const { return static_cast<int64_t>(y.size()); }
};

using CPBResultPtr = std::shared_ptr<const CPBResult>;

class AnalyzerCPB : public Analyzer {
 public:
  AnalyzerCPB();

  // Throws NativeLibraryError when the native library cannot be bound; the analyzer then holds
  // no context and ignores blocks.
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override;

  // The native unit with " (A)" ... " (D)" for a weighting.
  std::string unit() const;
  double overallRms() const { return nativeContext ? nativeContext->overallRms() : 0.0; }
  bool isCalculated() const { return nativeContext && nativeContext->isCalculated(); }

  SignalProfile signalProfile;
  AnalysisProfile profile;  // the analyzer's own copy of the settings
  std::optional<NativeCPBContext> nativeContext;
  std::string nativeUnit;
  std::vector<double> bandCentres;
  CPBResultPtr cpbResult;
  // A band value as a level in dB against the reference of the overall level (the sound level
  // meter's); a silent band (0) is -inf, as a silent overall level is.
  std::function<double(double)> toDb;
};

}  // namespace quorvane
