#pragma once
// Owns one native resampler context: collects values into whole input blocks, runs the native
// stages on each and keeps the finished output blocks until the caller takes them.

#include <deque>
#include <string>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/native_bindings.h"
#include "app/model/native_handle.h"

namespace quorvane {

class NativeResampleContext {
 public:
  // Block length = input rate (truncated) div 8. Throws NativeLibraryError when the library cannot
  // be bound and std::invalid_argument for an input rate below 8 Hz (no whole block).
  static NativeResampleContext byAnalysis(const std::string& unit, CalculusType calculus, HighPassFilter highPass,
                                          double inputRate, double outputRate);

  NativeResampleContext() = default;

  bool hasContext() const { return context_ != nullptr; }

  // True when at least one block was finished by this call; leftovers wait for the next one.
  bool calculate(const std::vector<double>& values);

  double outputRate() const { return context_ ? context_->outputRate : 0.0; }
  std::string outputUnit() const;
  int blockLength() const { return context_ ? context_->blockLength : 0; }
  int fill() const { return fill_; }

  // Finished blocks, oldest first; the caller pops them from the front.
  std::deque<std::vector<double>> outputBlocks;

  void release() { context_.reset(); }

 private:
  BXNativeResample native_{};
  NativeHandle<ResamplerContext> context_ = noNative<ResamplerContext>();
  std::vector<double> inputBlock_;
  int fill_ = 0;
};

}  // namespace quorvane
