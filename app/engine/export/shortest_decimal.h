#pragma once
// The shortest decimal that reads back as a double: the digits every exported number is made of.

#include <cstdint>

namespace quorvane {

struct ShortestDecimal {
  uint64_t significand = 0;  // at most 17 digits, no trailing zeros
  int exponent = 0;          // the power of ten of the significand's last digit
};

// For a finite x > 0: the fewest significant digits that read back as x, the nearest to x when
// several do (the digits of std::to_chars' shortest form).
ShortestDecimal shortestDecimal(double x);

}  // namespace quorvane
