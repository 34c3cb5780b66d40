#pragma once
// The coefficients of one window length with the sums the spectrum scaling needs.

#include <cstdint>

#include "native/dsp/aligned_floats.h"

namespace brelix {

struct WindowCoefficients {
  CacheLineFloats coefficients;  // n floats from a cache line on; empty for the rectangular window
  int32_t n = 0;
  double sum = 0.0;
  double sumOfSquares = 0.0;
  double firstHalfSum = 0.0;  // over coefficients 0 .. n/2 - 1
  double firstHalfSumOfSquares = 0.0;

  bool hasArray() const { return !coefficients.empty(); }
};

}  // namespace brelix
