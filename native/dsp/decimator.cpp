/*
 * Reduces the sample rate by a whole factor. Setup derives the factor and the block layout and
 * fetches the matching low-pass; Run filters into a work array, so input stays untouched, and then
 * picks the samples to keep.
 */
#include "native/dsp/decimator.h"

#include <cmath>
#include <limits>
#include <string>

#include "native/dsp/filter_bank.h"

namespace brelix {

std::optional<Decimator::Layout> Decimator::Setup(double inputRate, int32_t blockLength, double outputRate) {
  if (!std::isfinite(inputRate) || !std::isfinite(outputRate) || inputRate <= 0.0 || outputRate <= 0.0) {
    return std::nullopt;
  }
  // Rounds to the nearest factor: 48000 to 12800 is 3.75, plus 0.5 is 4.25, so 4.
  const double rounded = inputRate / outputRate + 0.5;
  if (!(rounded < static_cast<double>(std::numeric_limits<int32_t>::max()))) return std::nullopt;
  const int32_t factor = static_cast<int32_t>(rounded);
  if (factor < 1 || blockLength < 1) return std::nullopt;
  const int64_t remainder = blockLength % factor;
  // With factor 3, a block of 1000 leaves remainder 1 and grows to 1002, giving 334 outputs.
  const int64_t adjusted = remainder == 0 ? blockLength : int64_t{blockLength} + (factor - remainder);
  if (adjusted > std::numeric_limits<int32_t>::max()) return std::nullopt;

  // Members change only after the last check, so a refused call keeps the earlier setup.
  factor_ = factor;
  filter_ = FindFilter("lo-1/" + std::to_string(factor));
  state_ = filter_ ? std::make_unique<IirFilterState>(*filter_) : nullptr;
  work_.clear();
  const int32_t length = static_cast<int32_t>(adjusted);
  return Layout{length / factor, length};
}

int32_t Decimator::Run(const double* input, int32_t count, double* output) {
  if (count <= 0) return 0;
  const double* samples = input;
  if (filter_) {
    work_.resize(static_cast<size_t>(count));  // a no-op after the first block
    RunIirCascade(*filter_, input, count, *state_, work_.data());
    samples = work_.data();
  }
  const int32_t kept = count / factor_;
  for (int32_t j = 0; j < kept; ++j) output[j] = samples[static_cast<size_t>(j) * factor_];
  return kept;
}

}  // namespace brelix
