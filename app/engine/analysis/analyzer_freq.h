/*
 * Receives its values only through onFFTCalculated, which the vibration group connects to the FFT
 * analyzer's frameCallback; signal blocks are ignored.
 */
#pragma once
// The main peak of the FFT analyzer's latest frame.

#include <functional>
#include <string>

#include "app/engine/analysis/analyzer_fft.h"

namespace quorvane {

class AnalyzerFreq : public Analyzer {
 public:
  using ResultCallback = std::function<void(double frequency, const std::string& frequencyUnit, double amplitude,
                                            const std::string& amplitudeUnit)>;

  explicit AnalyzerFreq(const AnalyzerFFT& fft) : fftAnalyzer(fft) {}

  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples&, int64_t, BlockTime) override {}
  void onStop() override {}

  // The FFT analyzer's frame callback.
  void onFFTCalculated(const FrameResult& frame);

  const AnalyzerFFT& fftAnalyzer;
  // onStart renews only the unit, so the last peak stays readable until the next frame.
  double frequency = 0;  // Hz
  std::string frequencyUnit = "Hz";
  double amplitude = 0;
  std::string amplitudeUnit;
  // May be left empty; the fields are updated either way.
  ResultCallback resultCallback;
};

}  // namespace quorvane
