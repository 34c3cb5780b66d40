#pragma once
// Keeps the newest scope of the signal for the time graph.

#include "app/engine/analysis/analyzer.h"

namespace quorvane {

class AnalyzerTime : public Analyzer {
 public:
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override {}

  // What the time graph draws: the newest sampleCount values.
  TimeStreamSnapshot snapshot() const { return stream.timeSnapshot(sampleCount); }

  SignalProfile signalProfile;
  DataStream stream;
  double scopeLength = 1;       // seconds shown
  int64_t sampleCount = 48000;  // values shown
};

}  // namespace quorvane
