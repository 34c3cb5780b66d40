#pragma once
// The extremes of the newest calLen seconds of the signal.

#include "app/engine/analysis/analyzer.h"
#include "app/engine/analysis/block_summaries.h"

namespace quorvane {

class AnalyzerPeak : public Analyzer {
 public:
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override;

  // Peak to peak when the settings ask for it, else half of it.
  double shownValue() const;
  std::string valueString() const { return shownValueText(hasValue, shownValue(), preference); }

  SignalProfile signalProfile;
  const AnalysisProfile* profile = nullptr;  // the one given at onStart, not a copy
  const Preference* preference = nullptr;
  DataStream stream;
  double maxValue = 0;
  double minValue = 0;
  bool hasValue = false;

  // The extremes of some values; values that are not numbers change neither. Of equal values
  // (0 and -0) the first one counts.
  struct Extremes {
    double high = 0;
    double low = 0;
    bool any = false;
    static Extremes of(const double* begin, const double* end);
    // Takes in the extremes of later values.
    void add(const Extremes& later);
  };

 private:
  BlockSummaries<Extremes> extremes_;
};

}  // namespace quorvane
