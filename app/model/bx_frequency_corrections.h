#pragma once
// The sample rates the sensors support: the default rate list, the sensitivity correction a
// digital sensor needs at each rate, the analysis rates the native resampler reaches from each
// sample rate, the rates at which integration (with its high-pass filter) is available, and the
// conversion between sample rates and frequency spans. Static tables only, no state.

#include <cstdint>
#include <map>
#include <vector>

namespace quorvane {

class BXFrequencyCorrections {
 public:
  BXFrequencyCorrections() = delete;

  // 48000, 44100, 32000, 22050, 16000, 11025, 8000 Hz; the first is the fallback for a stored
  // default rate that is not in the list.
  static const std::vector<int64_t>& defaultSampleFrequencys();
  // The measured correction factor of each default rate.
  static const std::map<int64_t, double>& defaultSensitivityCorrections();

  // The factor sensor values are divided by at this rate: the table's entry, else the straight
  // line fitted through the table.
  static double frequencyCorrection(int64_t rate);
  // The analysis rates reachable from the sample rate, the rate itself first; a rate outside the
  // table reaches only itself.
  static std::vector<int64_t> getFFTFrequencyForSampleFrequency(int64_t rate);
  // wanted when it is reachable from rate, else rate itself.
  static int64_t getProperFFTFrequency(int64_t rate, int64_t wanted);
  static bool isFrequencyResampleAvailable(int64_t rate, int64_t analysisRate);
  // Integration and differentiation are offered at these analysis rates only.
  static bool isCalculusHighPassAvailable(int64_t rate);
  // Each default rate divided by 2.56, in the list's order.
  static std::vector<double> getSampleSpansAvailable();
  // span x 2.56 rounded half away from zero; 0 for a span that is not a finite number and the
  // nearest representable rate for one beyond range.
  static int64_t getSampleFrequencyBySpan(double span);
};

}  // namespace quorvane
