#pragma once
// Number text without the process locale. The printf forms match the C library's "%.nG", "%.ng"
// and "%.nf" digit for digit (exact decimal rounding, ties to even); plainNumber is the shortest
// text that reads back to the same double.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// printf "%.<precision>g" ("%.<precision>G" when upper). A precision of 0 counts as 1.
std::string formatG(double x, int precision = 6, bool upper = false);
// printf "%.<precision>f".
std::string formatF(double x, int precision = 6);
// printf "%0<width>d" (width 0: plain "%d").
std::string formatInt(int64_t x, int width = 0);

// Shortest round-trip digits; whole numbers keep ".0" (6.0); exponent form below 1e-6 and from
// 1e21 on (1e-9, 1.5e+21); "nan", "inf", "-inf" for the non-finite values.
std::string plainNumber(double x);

// The decimal x is written as (its shortest round-trip digits, the number the user or a slider
// meant) times factor, cut towards zero: 1.001 s at 48000 Hz is frame 48048, where the double
// product 48047.99999... would cut to 48047. Saturates at the 64-bit range; 0 for nan.
int64_t decimalTimes(double x, int64_t factor);

// A finite decimal number filling the whole text (an optional sign, digits, point, exponent).
// Anything else, including "nan", "inf", hexadecimal and out-of-range values, gives nothing.
std::optional<double> parseNumber(std::string_view text);
// A decimal integer filling the whole text, within the 64-bit range.
std::optional<int64_t> parseInteger(std::string_view text);

}  // namespace quorvane
