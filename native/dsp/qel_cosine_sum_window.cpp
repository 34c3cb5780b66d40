/*
 * Evaluates a cosine-sum window point by point in double precision, and from that builds a float
 * table, its sums and a windowed copy of part of a signal. Value holds the shared formula;
 * MakeCoefficients reaches it through the overridable StoredValue, while the other methods call it
 * directly. No point is cached, so each call computes its points afresh.
 */
#include "native/dsp/qel_cosine_sum_window.h"

#include <cmath>
#include <numbers>

namespace brelix {

double QelCosineSumWindow::Value(int32_t n, int32_t i) const {
  const int32_t d = Divisor(n);
  // A one-point symmetric window has divisor 0. With x = pi each cosine equals its term's
  // alternating sign, so the terms add up to a0 + a1 + a2 + ... before scaling.
  const double x = d > 0 ? 2.0 * std::numbers::pi * static_cast<double>(i) / d : std::numbers::pi;
  double w = terms_[0];
  double sign = -1.0;
  for (std::size_t k = 1; k < terms_.size(); ++k) {
    if (terms_[k] != 0.0) w += sign * terms_[k] * std::cos(static_cast<double>(k) * x);
    sign = -sign;
  }
  return w / scale_;
}

std::unique_ptr<WindowCoefficients> QelCosineSumWindow::MakeCoefficients(int32_t n) const {
  auto record = std::make_unique<WindowCoefficients>();
  record->n = n;
  if (n <= 0) return record;
  record->coefficients.resize(static_cast<std::size_t>(n));
  float* w = record->coefficients.data();
  for (int32_t i = 0; i < n; ++i) w[i] = StoredValue(n, i);
  // Single-precision sums in index order, the first half kept on its own; an odd last
  // coefficient joins the second half so that the sums cover every coefficient.
  const int32_t half = n / 2;
  float firstSum = 0.0f, firstSquares = 0.0f;
  for (int32_t i = 0; i < half; ++i) {
    firstSum += w[i];
    firstSquares += w[i] * w[i];
  }
  float secondSum = 0.0f, secondSquares = 0.0f;
  for (int32_t i = half; i < n; ++i) {
    secondSum += w[i];
    secondSquares += w[i] * w[i];
  }
  record->firstHalfSum = firstSum;
  record->firstHalfSumOfSquares = firstSquares;
  // Widening before the addition keeps the joining of the halves free of another single-precision
  // rounding.
  record->sum = static_cast<double>(firstSum) + static_cast<double>(secondSum);
  record->sumOfSquares = static_cast<double>(firstSquares) + static_cast<double>(secondSquares);
  return record;
}

float QelCosineSumWindow::Coefficient(int32_t n, int32_t i) const {
  if (i < 0 || i >= n) return 0.0f;
  return static_cast<float>(Value(n, i));
}

// Adds unrounded doubles, so the totals can differ slightly from those MakeCoefficients stores;
// the half sums stay untouched.
void QelCosineSumWindow::Sums(int32_t n, WindowCoefficients& record) const {
  double sum = 0.0, squares = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double w = Value(n, i);
    sum += w;
    squares += w * w;
  }
  record.sum = sum;
  record.sumOfSquares = squares;
}

void QelCosineSumWindow::ApplySegment(const float* input, int32_t start, int32_t count, int32_t n,
                                      float* output) const {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = start + i;
    // Positions outside the window weigh 0: with n = 4, start = -1 and count = 6, only outputs 1
    // to 4 get a window value.
    const double w = index >= 0 && index < n ? Value(n, index) : 0.0;
    output[i] = static_cast<float>(w * static_cast<double>(input[i]));
  }
}

}  // namespace brelix
