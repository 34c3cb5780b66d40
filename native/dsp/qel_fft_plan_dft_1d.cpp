/*
 * Computes complex transforms in both directions with a core run at one sign of the exponent,
 * reversing bins to get the other. The inverse reverses its input before the core; the forward
 * reverses the core's output in Transform and again in PostScale, which cancels out.
 */
#include "native/dsp/qel_fft_plan_dft_1d.h"

#include <utility>

namespace brelix {

void QelFFTPlan_DFT_1D::BuildTables(int32_t n, int32_t direction) {
  direction_ = direction;
  if (!IsValidSize(n)) return;
  n_ = n;
  core_.Init(n);
}

float QelFFTPlan_DFT_1D::Cost() const {
  if (n_ == 0) return 0.0f;
  return BaseCost() + (isInverse() ? 1.0f : 3.0f) * static_cast<float>(n_);
}

void QelFFTPlan_DFT_1D::ReverseBins(float* data, int32_t n) {
  // Bins 0 and n/2 are their own mirrors, so n = 8 swaps 1 with 7, 2 with 6 and 3 with 5.
  for (int32_t k = 1; k < n / 2; ++k) {
    std::swap(data[2 * k], data[2 * (n - k)]);
    std::swap(data[2 * k + 1], data[2 * (n - k) + 1]);
  }
}

void QelFFTPlan_DFT_1D::Transform(float* data) {
  if (n_ == 0) return;
  if (isInverse()) ReverseBins(data, n_);
  const SplitComplexFFT::Result z = core_.RunInterleaved(data, false);
  if (isInverse()) {
    for (int32_t k = 0; k < n_; ++k) {
      data[2 * k] = z.re[k];
      data[2 * k + 1] = z.im[k];
    }
  } else {
    // Positive exponent: bin k of the sums is bin (n - k) mod n of the negative-exponent result.
    for (int32_t k = 0; k < n_; ++k) {
      // The mask wraps n_ to 0 for k = 0, which works because n_ is a power of two.
      const int32_t source = (n_ - k) & (n_ - 1);
      data[2 * k] = z.re[source];
      data[2 * k + 1] = z.im[source];
    }
  }
}

void QelFFTPlan_DFT_1D::PostScale(float* data) {
  if (n_ == 0) return;
  if (isInverse()) {
    const float scale = 1.0f / static_cast<float>(n_);
    for (int32_t i = 0; i < 2 * n_; ++i) data[i] *= scale;
  } else {
    ReverseBins(data, n_);
  }
}

}  // namespace brelix
