/*
 * Provides tolerance comparisons, rounding and a nearest-value search in single precision;
 * RoundSignificant builds on NearlyZero and RoundHalfAway.
 */
#include "native/dsp/octave_numerics.h"

#include <cmath>

namespace brelix {

bool NearlyEqual(float a, float b) { return std::fabs(a - b) < 1e-12f; }

bool NearlyZero(float x) { return std::fabs(x) < 1e-12f; }

int32_t RoundHalfAway(float x) { return x >= 0.0f ? static_cast<int32_t>(x + 0.5f) : static_cast<int32_t>(x - 0.5f); }

int32_t NearestIndex(const float* values, int32_t count, float x) {
  if (count <= 0) return 0;
  const int32_t last = count - 1;
  const int32_t half = last / 2;
  int32_t b = 0;
  if (half != 0) {
    int32_t lo = 0;
    int32_t hi = half;
    if (x > values[half]) {
      lo = half + 1;
      hi = last;
    }
    while (hi - lo >= 2) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (x > values[mid]) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // The search leaves at most two candidates, so comparing b with one neighbour settles the
    // answer. For values 10 and 20 with x = 15 both distances are 5, the strict comparison fails
    // and index 1 is returned.
    b = lo;
  }
  if (values[b] > x) {
    if (b == 0) return 0;
    return values[b] - x > x - values[b - 1] ? b - 1 : b;
  }
  if (b == last) return last;
  return values[b + 1] - x > x - values[b] ? b : b + 1;
}

float RoundSignificant(float x, int32_t n) {
  if (NearlyZero(x) || n <= 0) return 0.0f;
  // A float carries fewer than 9 significant digits, and 10^9 scaled digits would overflow int32.
  if (n > 9) return x;
  const float a = std::fabs(x);
  // The power of ten of the leading digit: 1234 with n = 3 gives p = 1000 and m = 1.234, which
  // rounds to 1.23 and returns 1230. A carry needs no special case, as 9.996 becomes 10.
  const double p = std::pow(10.0, std::floor(std::log10(static_cast<double>(a))));
  const float m = static_cast<float>(a / p);
  float d = 0.0f;
  if (!NearlyZero(m)) {
    int32_t s = 1;
    for (int32_t i = 1; i < n; ++i) s *= 10;
    const float sf = static_cast<float>(s);
    d = static_cast<float>(RoundHalfAway(sf * m)) / sf;
  }
  const float r = static_cast<float>(p * d);
  return x < 0.0f ? -r : r;
}

}  // namespace brelix
