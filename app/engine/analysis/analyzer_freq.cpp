/*
 * Copies the main peak out of each frame handed in and reports it with the signal unit stored at
 * start.
 */
#include "app/engine/analysis/analyzer_freq.h"

namespace quorvane {

void AnalyzerFreq::onStart(const SignalProfile& signal, const AnalysisProfile&, const Preference&) {
  amplitudeUnit = signal.unit;
}

void AnalyzerFreq::onFFTCalculated(const FrameResult& frame) {
  frequency = frame.mainFrequency;
  amplitude = frame.mainAmplitude;
  if (resultCallback) resultCallback(frequency, "Hz", amplitude, amplitudeUnit);
}

}  // namespace quorvane
