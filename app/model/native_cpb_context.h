#pragma once
// Owns one native octave-band context: feeds values in whole input chunks and reads the bands.

#include <string>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/native_bindings.h"
#include "app/model/native_handle.h"

namespace quorvane {

class NativeCPBContext {
 public:
  // Band indexes are positions in getCenterFreqsAvailable(mode); they are clamped into that list
  // and put in order. Throws NativeLibraryError when the library cannot be bound.
  static NativeCPBContext byAnalysis(int sampleRate, const std::string& unit, CPBAverageMode averageMode, int firstBand,
                                     int lastBand, SpectrumUnit spectrumUnit, AcousticWeightingMode weighting,
                                     CPBMode mode);

  NativeCPBContext() = default;

  bool hasContext() const { return context_ != nullptr; }

  bool calculate(const std::vector<double>& values);
  std::vector<double> getResult() const;
  std::vector<double> getResultX() const;
  std::string outputUnit() const;
  double overallRms() const { return context_ ? context_->overallRms : 0.0; }
  bool isCalculated() const { return context_ && context_->isCalculated >= 1; }

  void release() { context_.reset(); }

  // The band labels of a mode; their positions are the band indexes.
  static const std::vector<std::string>& getCenterFreqsAvailable(CPBMode mode);
  // The position of a label in the mode's list; a label that is not there gives the nearest end
  // (the first for anything below the list's first centre, else the last).
  static int bandIndexOf(CPBMode mode, const std::string& label);

 private:
  std::vector<double> bandRange(const float* values) const;
  BXNativeFunctions native_{};  // the entry points the context was made with
  NativeHandle<CPBContext> context_ = noNative<CPBContext>();
};

}  // namespace quorvane
