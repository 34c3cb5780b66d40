#pragma once
// The shortest decimal that reads back as a double: the digits every exported number is made of.
//
// They come from the Dragonbox algorithm's reference implementation, header only, through its
// public entry point. Its defaults are the ones the CSV text needs: trailing zeros removed, ties
// of the rounding to even, and the full table of powers of ten (12 ns a number against 18 with
// the compact one). It is defined here, inline, because the export spends much of its time in
// it: called out of line from the number text, a row of an export took 15 % longer.

#include <dragonbox/dragonbox.h>

#include <cstdint>

namespace quorvane {

struct ShortestDecimal {
  uint64_t significand = 0;  // at most 17 digits, no trailing zeros
  int exponent = 0;          // the power of ten of the significand's last digit
};

// For a finite x > 0: the fewest significant digits that read back as x, the nearest to x when
// several do (the digits of std::to_chars' shortest form). The sign is left out.
inline ShortestDecimal shortestDecimal(double x) {
  const auto decimal = jkj::dragonbox::to_decimal(x, jkj::dragonbox::policy::sign::ignore);
  return {decimal.significand, decimal.exponent};
}

}  // namespace quorvane
