#pragma once
// The analyzers of one channel during a calibration: the time signal, an FFT with a Hanning
// window in the schedule's spectrum unit, and its main peak, which goes to the channel's
// calibration recorder after every frame.

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/calibration/calibration_recorder.h"

namespace quorvane {

class AnalyzerGroupCalibration : public AnalyzerGroup {
 public:
  explicit AnalyzerGroupCalibration(const Scheduler& clock);

  // Starts the analyzers with a copy of the profile that never integrates, windows with Hanning
  // and measures in spectrumUnit, then the recorder with the peaks and the given profile.
  // Stopping stops the analyzers only: the recorder keeps its window and results.
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;

  AnalyzerTime timeAnalyzer;
  AnalyzerFFT fftAnalyzer;
  AnalyzerFreq freqAnalyzer{fftAnalyzer};
  SpectrumUnit spectrumUnit = SpectrumUnit::amplitude;
  CalibrationRecorder recorder;

 private:
  AnalysisProfile profile_;  // the settings the analyzers were started with
};

}  // namespace quorvane
