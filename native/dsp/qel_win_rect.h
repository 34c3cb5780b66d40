#pragma once
// The rectangular window: every coefficient 1, no array stored; applying it copies.

#include "native/dsp/qel_window.h"

namespace brelix {

class QelWinRect : public QelWindow {
 public:
  std::unique_ptr<WindowCoefficients> MakeCoefficients(int32_t n) const override;
  int32_t WindowTypeCode() const override { return static_cast<int32_t>(WindowCode::kRectangular); }
  float Coefficient(int32_t n, int32_t i) const override { return i >= 0 && i < n ? 1.0f : 0.0f; }
  void Sums(int32_t n, WindowCoefficients& record) const override;
  void ApplySegment(const float* input, int32_t start, int32_t count, int32_t n, float* output) const override;
};

}  // namespace brelix
