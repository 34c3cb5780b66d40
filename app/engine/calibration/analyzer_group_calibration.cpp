/*
 * Feeds each FFT frame to the peak analyzer and starts the channel's analyzers, then its recorder,
 * with calibration settings.
 */
#include "app/engine/calibration/analyzer_group_calibration.h"

namespace quorvane {

AnalyzerGroupCalibration::AnalyzerGroupCalibration(const Scheduler& clock) : recorder(clock) {
  fftAnalyzer.frameCallback = [this](const FrameResultPtr& frame) { freqAnalyzer.onFFTCalculated(*frame); };
  analyzers = {&timeAnalyzer, &fftAnalyzer, &freqAnalyzer};
}

void AnalyzerGroupCalibration::onStart(const SignalProfile& signal, const AnalysisProfile& profile,
                                       const Preference& preference) {
  profile_.copy(profile);
  profile_.calcu = CalculusType::none;
  profile_.fftwin = WindowType::hanning;
  profile_.fftSpecUnit = spectrumUnit;
  AnalyzerGroup::onStart(signal, profile_, preference);
  // Runs last because the recorder reads the amplitude unit of a started analyzer; its stability
  // limits come from the caller's profile.
  recorder.onStart(freqAnalyzer, profile);
}

}  // namespace quorvane
