/*
 * Passes start, block and stop calls on to a group's members in list order, and fills those lists
 * for the vibration and acoustic groups. Order counts at start too: the vibration level takes its
 * unit from what the RMS analyzer has just stored.
 */
#include "app/engine/analysis/analyzer_group.h"

#include "app/engine/calibration/analyzer_group_calibration.h"

namespace quorvane {

void AnalyzerGroup::onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) {
  for (Analyzer* analyzer : analyzers) analyzer->onStart(signal, profile, preference);
}

void AnalyzerGroup::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  for (Analyzer* analyzer : analyzers) analyzer->onReceive(values, count, time);
}

void AnalyzerGroup::onStop() {
  for (Analyzer* analyzer : analyzers) analyzer->onStop();
}

AnalyzerGroupVibration::AnalyzerGroupVibration() {
  // The lambda and the list keep addresses into this object, which stay valid because the base
  // class rules out copying.
  fftAnalyzer.frameCallback = [this](const FrameResultPtr& frame) { freqReco.onFFTCalculated(*frame); };
  analyzers = {&timeAnalyzer, &rmsAnalyzer, &levelAnalyzer, &peakAnalyzer, &averageAnalyzer, &fftAnalyzer, &freqReco};
}

AnalyzerGroupAcoustic::AnalyzerGroupAcoustic() { analyzers = {&timeAnalyzer, &cpbAnalyzer, &levelAnalyzer}; }

std::unique_ptr<AnalyzerGroup> AnalyzerGroupCalibrationFactory::create() const {
  return std::make_unique<AnalyzerGroupCalibration>(clock_);
}

}  // namespace quorvane
