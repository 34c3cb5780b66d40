/*
 * Computes one Hanning coefficient in single precision; a divisor of zero or less gives 1 instead
 * of a division by zero.
 */
#include "native/dsp/qel_win_hanning.h"

#include <cmath>
#include <numbers>

namespace brelix {

float QelWinHanning::StoredValue(int32_t n, int32_t i) const {
  constexpr float kPi = std::numbers::pi_v<float>;
  const int32_t d = Divisor(n);
  if (d <= 0) return 1.0f;
  const float x = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(d);
  return 0.5f * (1.0f - std::cos(x));
}

}  // namespace brelix
