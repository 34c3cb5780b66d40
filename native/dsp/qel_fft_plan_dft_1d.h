#pragma once
// The complex plan: n complex points (a power of two >= 2) as interleaved (re, im) pairs.
// Forward X[k] = sum x[j] e^(-2 pi i jk/n), unnormalised; inverse (1/n) sum X[k] e^(+2 pi i jk/n).

#include "native/dsp/qel_fft_plan.h"

namespace brelix {

class QelFFTPlan_DFT_1D : public QelFFTPlan {
 public:
  int32_t PlanType() const override { return kComplexPlan; }
  float Cost() const override;
  void BuildTables(int32_t n, int32_t direction) override;
  // Forward: the positive-exponent sums; PostScale reverses the bins into the negative-exponent
  // result. Inverse: reversed bins through the negative-exponent core; PostScale divides by n.
  void Transform(float* data) override;
  void PostScale(float* data) override;
  int32_t ElementCount() const override { return 2 * n_; }

  // Swaps complex elements k and n - k for 1 <= k < n/2.
  static void ReverseBins(float* data, int32_t n);
};

}  // namespace brelix
