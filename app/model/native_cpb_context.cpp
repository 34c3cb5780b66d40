/*
 * Runs octave-band analysis in a record that the plug-in library creates. byAnalysis makes the
 * record, calculate copies samples into its input array and calls the native routine chunk by
 * chunk, and the getters read band arrays and unit text back from the same record. An object
 * without a record, default-constructed or released, makes calculate return false and the getters
 * return empty values.
 */
#include "app/model/native_cpb_context.h"

#include <algorithm>

#include "app/model/formatter.h"
#include "app/model/native_bindings.h"
#include "app/model/native_text_arg.h"

namespace quorvane {

NativeCPBContext NativeCPBContext::byAnalysis(int sampleRate, const std::string& unit, CPBAverageMode averageMode,
                                              int firstBand, int lastBand, SpectrumUnit spectrumUnit,
                                              AcousticWeightingMode weighting, CPBMode mode) {
  // The octave list has 15 labels, so its last index is 14. A request for bands 20 to 3 is clamped
  // to 14 and 3, then swapped to 3 and 14.
  const int last = static_cast<int>(getCenterFreqsAvailable(mode).size()) - 1;
  firstBand = std::clamp(firstBand, 0, last);
  lastBand = std::clamp(lastBand, 0, last);
  if (firstBand > lastBand) std::swap(firstBand, lastBand);
  const auto& native = BXNativeFunctions::instance();
  NativeTextArg unitArg(unit);
  NativeCPBContext wrapper;
  wrapper.native_ = native;
  wrapper.context_ = holdNative(
      native.createCPBContext(static_cast<double>(sampleRate), unitArg.get(), static_cast<int32_t>(averageMode),
                              firstBand, lastBand, static_cast<int32_t>(spectrumUnit), static_cast<int32_t>(weighting),
                              static_cast<int32_t>(mode)),
      native.releaseCPBContext);
  return wrapper;
}

bool NativeCPBContext::calculate(const std::vector<double>& values) {
  // A block length of zero must be refused here, because the loop below advances by it and would
  // not end.
  if (!context_ || context_->blockLength <= 0) return false;
  const size_t chunk = static_cast<size_t>(context_->blockLength);
  for (size_t start = 0; start < values.size(); start += chunk) {
    const size_t m = std::min(chunk, values.size() - start);
    for (size_t i = 0; i < m; ++i) context_->input[i] = static_cast<float>(values[start + i]);
    // The final chunk may be short, and the input positions after it are not cleared, so count has
    // to carry the real length. With a block length of 4096, 10000 values give three calls with
    // counts 4096, 4096 and 1808. An empty vector makes no call and still returns true.
    context_->count = static_cast<int32_t>(m);
    native_.calculateCPB(context_.get());
  }
  return true;
}

std::vector<double> NativeCPBContext::bandRange(const float* values) const {
  if (!context_ || !values || context_->lastBand < context_->firstBand) return {};
  // Both ends are inclusive and come from the record. Bands 3 to 14 give 12 values, read from
  // index 0 of the array and not from index 3.
  const int n = context_->lastBand - context_->firstBand + 1;
  return std::vector<double>(values, values + n);
}

std::vector<double> NativeCPBContext::getResult() const {
  return context_ ? bandRange(context_->bandLevels) : std::vector<double>();
}

std::vector<double> NativeCPBContext::getResultX() const {
  return context_ ? bandRange(context_->bandCentres) : std::vector<double>();
}

std::string NativeCPBContext::outputUnit() const { return context_ ? nativeText(context_->outputUnit) : std::string(); }

// The lists are function-local statics, built on first use and kept until the program ends, so
// callers may hold the returned reference. Reordering or inserting labels changes the meaning of
// band indexes.
const std::vector<std::string>& NativeCPBContext::getCenterFreqsAvailable(CPBMode mode) {
  static const std::vector<std::string> octave = {"1",   "2",   "4",  "8",  "16", "31.5", "63", "125",
                                                  "250", "500", "1k", "2k", "4k", "8k",   "16k"};
  static const std::vector<std::string> third = {
      "62.5m", "75m",   "100m", "125m", "150m", "200m",  "250m", "300m", "400m", "500m", "630m", "800m",  "1",   "1.25",
      "1.6",   "2",     "2.5",  "3.15", "4",    "5",     "6.3",  "8",    "10",   "12.5", "16",   "20",    "25",  "31.5",
      "40",    "50",    "63",   "80",   "100",  "125",   "160",  "200",  "250",  "315",  "400",  "500",   "630", "800",
      "1k",    "1.25k", "1.6k", "2k",   "2.5k", "3.15k", "4k",   "5k",   "6.3k", "8k",   "10k",  "12.5k", "16k", "20k"};
  return mode == CPBMode::cpb11 ? octave : third;
}

int NativeCPBContext::bandIndexOf(CPBMode mode, const std::string& label) {
  const auto& labels = getCenterFreqsAvailable(mode);
  auto it = std::find(labels.begin(), labels.end(), label);
  if (it != labels.end()) return static_cast<int>(it - labels.begin());
  // Only a label without an exact text match gets here. The label 3 in octave mode lies between
  // two entries and gives 14, the last index; text that does not parse ends there too.
  auto value = Formatter::parse(label);
  auto first = Formatter::parse(labels.front());
  if (value && first && *value < *first) return 0;
  return static_cast<int>(labels.size()) - 1;
}

}  // namespace quorvane
