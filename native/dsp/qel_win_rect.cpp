/*
 * Treats a window of n ones as a record without an array, whose sums are just the length, and as a
 * plain copy of the samples.
 */
#include "native/dsp/qel_win_rect.h"

#include <algorithm>
#include <cstring>

namespace brelix {

std::unique_ptr<WindowCoefficients> QelWinRect::MakeCoefficients(int32_t n) const {
  auto record = std::make_unique<WindowCoefficients>();
  record->n = n;
  const int32_t length = std::max(n, 0);
  record->sum = record->sumOfSquares = length;
  // Integer halves: five points give 2, leaving out the middle one.
  record->firstHalfSum = record->firstHalfSumOfSquares = length / 2;
  return record;
}

void QelWinRect::Sums(int32_t n, WindowCoefficients& record) const {
  record.sum = record.sumOfSquares = std::max(n, 0);
}

void QelWinRect::ApplySegment(const float* input, int32_t, int32_t count, int32_t, float* output) const {
  if (count > 0 && input != output) std::memmove(output, input, static_cast<std::size_t>(count) * sizeof(float));
}

}  // namespace brelix
