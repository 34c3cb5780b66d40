/*
 * Converts numbers to text and back with std::to_chars and std::from_chars. formatG, plainNumber
 * and decimalTimes start from scientific notation and work on its digits and exponent; the first
 * rounds to a requested precision, while the other two use the shortest digits that identify the
 * double. Values that are not finite are handled before any digits are taken apart, because their
 * text has no exponent to find.
 */
#include "app/model/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quorvane {
namespace {

// Enough for "%.<n>f" of the largest double at the precisions the program uses.
constexpr int kMaxPrecision = 64;
// The largest double has 309 digits before the point; a sign, the point and 64 decimals bring it
// to 375 characters.
constexpr std::size_t kBufferSize = 400;

std::string nonFinite(double x, bool upper) {
  std::string text = std::isnan(x) ? "nan" : "inf";
  if (std::signbit(x)) text.insert(text.begin(), '-');
  if (upper)
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

// Callers clamp the precision so that the text fits the buffer. to_chars writes no terminating
// zero, so the length comes from result.ptr.
std::string toChars(double x, std::chars_format format, int precision) {
  char buffer[kBufferSize];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, format, precision);
  return std::string(buffer, result.ptr);
}

// Drops the trailing zeros of the fraction and a point left alone, before any exponent.
void trimFraction(std::string& text) {
  auto point = text.find('.');
  // Without a point the zeros belong to the whole number, so 100 stays 100.
  if (point == std::string::npos) return;
  auto exponent = text.find_first_of("eE", point);
  auto end = exponent == std::string::npos ? text.size() : exponent;
  auto last = end;
  while (last > point + 1 && text[last - 1] == '0') --last;
  // 1.500e+10 becomes 1.5e+10, while 2.000 has no fraction digit left, loses its point too and
  // becomes 2.
  if (last == point + 1) last = point;
  text.erase(last, end - last);
}

// Needs text that contains an e, as scientific format gives for finite values. atoi reads the sign
// and leading zeros, so e-05 gives -5.
int decimalExponent(const std::string& scientific) {
  auto e = scientific.find('e');
  return std::atoi(scientific.c_str() + e + 1);
}

}  // namespace

std::string formatG(double x, int precision, bool upper) {
  if (!std::isfinite(x)) return nonFinite(x, upper);
  int p = std::clamp(precision, 1, kMaxPrecision);
  // The exponent after rounding to p digits decides the style, as the C library does.
  std::string scientific = toChars(x, std::chars_format::scientific, p - 1);
  // With precision 3, 999.9 is first rounded to 1.00e+03. Exponent 3 is not below 3, so the result
  // is 1e+03; the unrounded exponent 2 would have led to 1000.
  int exponent = decimalExponent(scientific);
  std::string text;
  if (exponent < p && exponent >= -4) {
    // This many decimals keep p significant digits. For 0.00012345 and p = 3 the exponent is -4,
    // which gives 6 decimals and 0.000123.
    text = toChars(x, std::chars_format::fixed, p - 1 - exponent);
  } else {
    text = std::move(scientific);
  }
  trimFraction(text);
  if (upper) {
    auto e = text.find('e');
    if (e != std::string::npos) text[e] = 'E';
  }
  return text;
}

std::string formatF(double x, int precision) {
  if (!std::isfinite(x)) return nonFinite(x, false);
  return toChars(x, std::chars_format::fixed, std::clamp(precision, 0, kMaxPrecision));
}

std::string formatInt(int64_t x, int width) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  std::string digits(buffer, result.ptr);
  bool negative = x < 0;
  // The magnitude is cut from the text instead of negating x, which would overflow for INT64_MIN.
  // For -5 with width 4 the digits take 2 characters, so two zeros go after the sign: -005.
  std::string_view magnitude(digits.data() + negative, digits.size() - negative);
  std::string text = negative ? "-" : "";
  // printf counts the sign within the width.
  int pad = width - static_cast<int>(digits.size());
  if (pad > 0) text.append(static_cast<std::size_t>(pad), '0');
  text.append(magnitude);
  return text;
}

std::string plainNumber(double x) {
  if (!std::isfinite(x)) return nonFinite(x, false);
  char buffer[64];
  // Without a precision argument, to_chars writes the fewest digits that read back as x.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  bool negative = scientific[0] == '-';
  auto e = scientific.find('e');
  int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string digits;
  // The bool serves as the start index, 1 when there is a minus to skip. -1234.5 arrives as
  // -1.2345e+03 and leaves the digits 12345 with exponent 3.
  for (std::size_t i = negative; i < e; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  double magnitude = std::fabs(x);
  std::string text = negative ? "-" : "";
  // Zero is excluded because it lies below 1e-6 but must come out as 0.0.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    // The exponent is written anew because to_chars pads it to two digits: 1e-09 there, 1e-9 here.
    text += std::to_string(std::abs(exponent));
    return text;
  }
  int pointAt = exponent + 1;  // digits before the point
  // The three branches place the point before, after or inside the digits. 0.05 has digit 5 and
  // pointAt -1, giving 0.05 with one zero added; 1500 has digits 15 and pointAt 4, giving 1500.0;
  // 1234.5 is split after its fourth digit.
  if (pointAt <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
  } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
    text += digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0') + ".0";
  } else {
    text +=
        digits.substr(0, static_cast<std::size_t>(pointAt)) + "." + digits.substr(static_cast<std::size_t>(pointAt));
  }
  return text;
}

int64_t decimalTimes(double x, int64_t factor) {
  if (std::isnan(x)) return 0;
  if (std::isinf(x)) return (x > 0) == (factor >= 0) ? INT64_MAX : INT64_MIN;
  if (x == 0 || factor == 0) return 0;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  // The digits are gathered as one integer, so the product is exact. 1.001 gives digits 1001 with
  // 3 fraction digits; times 48000 that is 48048000, and three divisions by ten leave 48048.
  __int128 digits = 0;
  int fractionDigits = 0;
  bool afterPoint = false;
  for (std::size_t i = 0; i < e; ++i) {
    if (scientific[i] == '.') {
      afterPoint = true;
      continue;
    }
    digits = digits * 10 + (scientific[i] - '0');
    if (afterPoint) ++fractionDigits;
  }
  // digits < 10^17 and |factor| < 2^63 < 10^19: the product stays below 10^36 < 2^127.
  int written = 0;  // the exponent as written; to_chars leaves no terminating zero for atoi
  const char* exponentText = scientific.data() + e + 1;
  // from_chars does not accept a leading plus, which to_chars writes for exponents of zero and
  // above.
  if (*exponentText == '+') ++exponentText;
  std::from_chars(exponentText, scientific.data() + scientific.size(), written);
  const int exponent = written - fractionDigits;
  const bool negative = (x < 0) != (factor < 0);
  __int128 value = digits * (factor < 0 ? -static_cast<__int128>(factor) : static_cast<__int128>(factor));
  // The negative side reaches one further, 2^63 against 2^63 - 1, so INT64_MIN itself can be
  // returned.
  const __int128 limit = negative ? -static_cast<__int128>(INT64_MIN) : static_cast<__int128>(INT64_MAX);
  for (int i = 0; i < exponent; ++i) {
    // Stopping once the limit is passed keeps the next multiplication within 128 bits, even for an
    // exponent near 308.
    if (value > limit) break;
    value *= 10;
  }
  // Each integer division drops one digit, which cuts towards zero. The loop ends early when
  // nothing is left, as for 1e-300.
  for (int i = exponent; i < 0 && value != 0; ++i) value /= 10;
  if (value > limit) value = limit;
  return static_cast<int64_t>(negative ? -value : value);
}

std::optional<double> parseNumber(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    // from_chars would read the minus by itself, so +-5 has to be refused here.
    if (!body.empty() && body.front() == '-') return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  // from_chars accepts "inf", "nan" and "infinity"; a number here starts with a digit or a point.
  std::size_t first = body.front() == '-' ? 1 : 0;
  if (first >= body.size()) return std::nullopt;
  char lead = body[first];
  if (!(lead >= '0' && lead <= '9') && lead != '.') return std::nullopt;
  double value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // The end pointer check refuses trailing text, as in 1.5x, and the error code catches values out
  // of range, such as 1e999.
  if (result.ec != std::errc() || result.ptr != body.data() + body.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body.front() == '-') return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  int64_t value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars reports overflow instead of wrapping, so 9223372036854775808 gives nothing. 12.0 is
  // refused because reading stops at the point.
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return std::nullopt;
  return value;
}

}  // namespace quorvane
