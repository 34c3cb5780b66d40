#pragma once
// The shortest decimal that reads back as a double: the digits every exported number is made of.

#include <fmt/format.h>

#include <cstdint>

namespace quorvane {

struct ShortestDecimal {
  uint64_t significand = 0;  // at most 17 digits, no trailing zeros
  int exponent = 0;          // the power of ten of the significand's last digit
};

// For a finite x > 0: the fewest significant digits that read back as x, the nearest to x when
// several do (the digits of std::to_chars' shortest form).
//
// std::to_chars gives the same digits only as text, at more than twice the cost of this step
// alone, and the export spends much of its time here. fmt keeps the step in its detail
// namespace: a new fmt version may move it; the test of this function pins its digits.
inline ShortestDecimal shortestDecimal(double x) {
  const auto decimal = fmt::detail::dragonbox::to_decimal(x);
  return {decimal.significand, decimal.exponent};
}

}  // namespace quorvane
