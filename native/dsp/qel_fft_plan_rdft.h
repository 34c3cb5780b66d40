#pragma once
// The real-input plan: n real samples (a power of two >= 2) to n/2 + 1 complex bins,
// X[k] = sum x[j] e^(-2 pi i jk/n), unnormalised. The n samples are transformed as n/2 complex
// points and the two halves are then separated with one rotation table.
//
// Layouts: extended (Forward) = n + 2 floats, X[0] .. X[n/2] as (re, im) pairs with the
// imaginary parts of X[0] and X[n/2] zero; compact (Execute) = n floats, X[0] .. X[n/2 - 1]
// with out[1] = 0 (forward) or the Nyquist term (inverse input). The inverse gives
// x[j] = (1/n) sum X[k] e^(+2 pi i jk/n).

#include "native/dsp/qel_fft_plan.h"

namespace brelix {

class QelFFTPlan_RDFT : public QelFFTPlan {
 public:
  int32_t PlanType() const override { return kRealPlan; }
  void Execute(const float* in, float* out) override;
  void Forward(const float* in, float* out) override;
  std::size_t WorkAreaFloats() const override;
  void ForwardIn(const float* in, float* out, float* area) override;
  bool ForwardWindowed(float* samples, const float* window, float* out) override;
  bool ForwardWindowedScaled(float* samples, const float* window, float* out, const ScaledBins& scaled) override;
  float Cost() const override;
  void BuildTables(int32_t n, int32_t direction) override;
  // Forward: out[0] = sum, out[1] = alternating sum, out[2k] = Re X[k], out[2k+1] = -Im X[k]
  // (the sine sums with positive sign); PostScale negates those. Inverse: compact input with
  // the Nyquist term at [1] becomes (n/2) x; PostScale multiplies by 2/n.
  void Transform(float* data) override;
  void PostScale(float* data) override;

 private:
  enum class Layout { kExtended, kCompactZeroed, kCompactNyquist };
  void ForwardInto(const float* in, float* out, Layout layout, bool positiveSines, float* area = nullptr);
  void SeparateInto(const SplitComplexFFT::Result& z, float* out, Layout layout, bool positiveSines);
  bool SeparateScaledInto(const SplitComplexFFT::Result& z, float* out, const ScaledBins& scaled);
  void InverseInto(const float* in, float* out, int32_t nyquistIndex, float scale);

  AlignedFloats blockRotation_;  // the rotation table in the order of the core's blocks, where it gives them
  // The passes the core leaves to a separation that writes the scaled copy (ForwardWindowedScaled),
  // or -1 where it writes none; from BuildTables.
  int scaledPassesLeft_ = -1;
};

}  // namespace brelix
