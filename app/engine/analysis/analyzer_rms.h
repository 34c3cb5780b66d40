#pragma once
// The RMS and the mean of the newest calLen seconds of the signal, recomputed on every block.

#include "app/engine/analysis/analyzer.h"
#include "app/engine/analysis/block_summaries.h"

namespace quorvane {

// What RMS and average share: a stream of calLen + 0.5 seconds and the window of the newest
// calLen seconds, a sum over it made of the sums of its blocks.
class AnalyzerWindowValue : public Analyzer {
 public:
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override {
    stream.clear();
    sums_.clear();
  }

  std::string valueString() const { return shownValueText(hasValue, value, preference); }

  SignalProfile signalProfile;
  const AnalysisProfile* profile = nullptr;  // the one given at onStart, not a copy
  const Preference* preference = nullptr;
  DataStream stream;
  double value = 0;
  bool hasValue = false;

 protected:
  // The sum a value is made of over some values, and the value of a window of n > 0 values
  // from that sum.
  virtual double sumOf(const double* begin, const double* end) const = 0;
  virtual double valueOf(double sum, int64_t n) const = 0;
  int64_t windowLength() const;

 private:
  BlockSummaries<double> sums_;
};

class AnalyzerRms : public AnalyzerWindowValue {
 protected:
  double sumOf(const double* begin, const double* end) const override;
  double valueOf(double sum, int64_t n) const override;
};

class AnalyzerAverage : public AnalyzerWindowValue {
 protected:
  double sumOf(const double* begin, const double* end) const override;
  double valueOf(double sum, int64_t n) const override;
};

}  // namespace quorvane
