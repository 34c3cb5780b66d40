#pragma once
// The shaped windows: w[i] = (a0 - a1 cos(2 pi i/D) + a2 cos(4 pi i/D) - ...) / scale with
// D = n - 1 (symmetric) or n (periodic).

#include <array>
#include <cstddef>

#include "native/dsp/qel_window.h"

namespace brelix {

class QelCosineSumWindow : public QelWindow {
 public:
  std::unique_ptr<WindowCoefficients> MakeCoefficients(int32_t n) const override;
  float Coefficient(int32_t n, int32_t i) const override;
  void Sums(int32_t n, WindowCoefficients& record) const override;
  void ApplySegment(const float* input, int32_t start, int32_t count, int32_t n, float* output) const override;

  // The coefficient in double precision; a one-point symmetric window is its centre value.
  double Value(int32_t n, int32_t i) const;

 protected:
  QelCosineSumWindow(std::array<double, 5> terms, double scale, bool periodic)
      : terms_(terms), scale_(scale), periodic_(periodic) {}
  // The value stored in the coefficient array; windows that evaluate in float override it.
  virtual float StoredValue(int32_t n, int32_t i) const { return static_cast<float>(Value(n, i)); }
  int32_t Divisor(int32_t n) const { return periodic_ ? n : n - 1; }

 private:
  std::array<double, 5> terms_;  // a0 .. a4, signs alternate from a1 on
  double scale_;
  bool periodic_;
};

}  // namespace brelix
