/*
 * Computes FFT frames in a record created by the native library. Each calculate call loads one
 * frame and runs it, after which magResult reads the spectrum from that record. Values beyond the
 * line count are dropped, not saved for the next call.
 */
#include "app/model/native_fft_context.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/model/native_bindings.h"
#include "app/model/native_text_arg.h"

namespace quorvane {

NativeFFTContext NativeFFTContext::byAnalysis(int lines, int sampleRate, const std::string& unit, WindowType window,
                                              SpectrumType spectrumType, SpectrumUnit spectrumUnit,
                                              AverageMode averageMode, int averageCount) {
  if (lines < 1) throw std::invalid_argument("the FFT line count must be at least 1");
  const auto& native = BXNativeFunctions::instance();
  NativeTextArg unitArg(unit);
  NativeFFTContext wrapper;
  wrapper.native_ = native;
  wrapper.context_ = holdNative(
      native.createFFTContext(lines, static_cast<double>(sampleRate), unitArg.get(), static_cast<int32_t>(window),
                              static_cast<int32_t>(spectrumType), static_cast<int32_t>(spectrumUnit), 0, 1),
      native.releaseFFTContext);
  // Averaging is set in the record itself, before a caller can run the first frame. The check
  // covers a create call that returned null.
  if (wrapper.context_) {
    wrapper.context_->averageMode = static_cast<int32_t>(averageMode);
    wrapper.context_->averageCount = averageCount;
  }
  return wrapper;
}

bool NativeFFTContext::calculate(const std::vector<double>& values) {
  if (!context_) return false;
  const size_t lines = static_cast<size_t>(std::max(context_->lines, 0));
  const size_t n = std::min(values.size(), lines);
  for (size_t i = 0; i < n; ++i) context_->input[i] = static_cast<float>(values[i]);
  // The input array persists between calls, so a short frame could otherwise end in old samples.
  // With 1024 lines and 1000 values, the last 24 positions are zeroed.
  std::fill(context_->input + n, context_->input + lines, 0.0f);
  native_.calculateFFT(context_.get());
  return true;
}

std::vector<double> NativeFFTContext::magResult() const {
  std::vector<double> out;
  if (!context_ || context_->lines < 1) return out;
  // Real input gives a spectrum whose upper half mirrors the lower, so bins 0 to lines/2 are
  // enough: 513 for 1024 lines. Bin k has its real part at 2k and its imaginary part at 2k + 1.
  const int bins = context_->lines / 2 + 1;
  out.reserve(static_cast<size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    double re = context_->output[2 * k];
    double im = context_->output[2 * k + 1];
    out.push_back(std::sqrt(re * re + im * im));
  }
  return out;
}

std::string NativeFFTContext::outputUnit() const { return context_ ? nativeText(context_->outputUnit) : std::string(); }

}  // namespace quorvane
