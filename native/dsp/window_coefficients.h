#pragma once
// The coefficients of one window length with the sums the spectrum scaling needs.

#include <cstdint>
#include <vector>

namespace brelix {

struct WindowCoefficients {
  std::vector<float> coefficients;  // n floats; empty for the rectangular window
  int32_t n = 0;
  double sum = 0.0;
  double sumOfSquares = 0.0;
  double firstHalfSum = 0.0;  // over coefficients 0 .. n/2 - 1
  double firstHalfSumOfSquares = 0.0;

  bool hasArray() const { return !coefficients.empty(); }
};

}  // namespace brelix
