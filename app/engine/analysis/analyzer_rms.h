#pragma once
// The RMS and the mean of the newest calLen seconds of the signal, recomputed on every block.

#include "app/engine/analysis/analyzer.h"

namespace quorvane {

// What RMS and average share: a stream of calLen + 0.5 seconds and the window of the newest
// calLen seconds, walked in place.
class AnalyzerWindowValue : public Analyzer {
 public:
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override { stream.clear(); }

  std::string valueString() const { return shownValueText(hasValue, value, preference); }

  SignalProfile signalProfile;
  const AnalysisProfile* profile = nullptr;  // the one given at onStart, not a copy
  const Preference* preference = nullptr;
  DataStream stream;
  double value = 0;
  bool hasValue = false;

 protected:
  // The value of a window of n > 0 values.
  virtual double valueOf(int64_t n) const = 0;
  int64_t windowLength() const;
};

class AnalyzerRms : public AnalyzerWindowValue {
 protected:
  double valueOf(int64_t n) const override;
};

class AnalyzerAverage : public AnalyzerWindowValue {
 protected:
  double valueOf(int64_t n) const override;
};

}  // namespace quorvane
