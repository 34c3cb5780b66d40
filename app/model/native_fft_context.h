#pragma once
// Owns one native FFT context: fills its input, runs a frame and reads the spectrum back.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/native_bindings.h"
#include "app/model/native_handle.h"

namespace quorvane {

class NativeFFTContext {
 public:
  // Throws NativeLibraryError when the library cannot be bound and std::invalid_argument for a
  // line count below 1.
  static NativeFFTContext byAnalysis(int lines, int sampleRate, const std::string& unit, WindowType window,
                                     SpectrumType spectrumType, SpectrumUnit spectrumUnit, AverageMode averageMode,
                                     int averageCount);

  NativeFFTContext() = default;

  bool hasContext() const { return context_ != nullptr; }

  // Copies min(values, lines) values into the input, zero-fills the rest and runs one frame.
  bool calculate(const std::vector<double>& values);
  // Runs one frame on the input as fill(float* input, size_t lines) leaves it; it finds the input
  // zero-filled.
  template <typename Fill>
  bool calculateFilled(Fill&& fill) {
    if (!context_) return false;
    const size_t lines = static_cast<size_t>(std::max(context_->lines, 0));
    std::fill(context_->input, context_->input + lines, 0.0f);
    fill(context_->input, lines);
    native_.calculateFFT(context_.get());
    return true;
  }
  // |X[k]| for k = 0 .. lines/2; empty without a context.
  std::vector<double> magResult() const;

  int lines() const { return context_ ? context_->lines : 0; }
  std::string outputUnit() const;
  double recognizedFrequency() const { return context_ ? context_->recognizedFrequency : 0.0; }
  double recognizedPeak() const { return context_ ? context_->recognizedPeak : 0.0; }
  int fftAverageCounter() const { return context_ ? context_->fftAverageCounter : 0; }

  void release() { context_.reset(); }

 private:
  BXNativeFunctions native_{};  // the entry points the context was made with
  NativeHandle<FFTContext> context_ = noNative<FFTContext>();
};

}  // namespace quorvane
