// The CSV number text against a plain reference of its rule built on std::to_chars (the shortest
// round-trip scientific text, then laid out with or without exponent), byte for byte.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/engine/export/csv_writer.h"

namespace quorvane {
namespace {

std::string referenceText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char sci[40];
  char* end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  std::string text(sci, end);
  std::string sign;
  if (text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const size_t e = text.find('e');
  const int exponent = std::stoi(text.substr(e + 1));
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  const double magnitude = std::fabs(x);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
  }
  const int pointAt = exponent + 1;
  if (pointAt <= 0) return sign + "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  if (static_cast<size_t>(pointAt) >= digits.size())
    return sign + digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0') + ".0";
  return sign + digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
}

void expectSameText(double x) {
  char text[kCsvNumberRoom];
  char* end = writeCsvNumber(text, x);
  ASSERT_LE(end - text, static_cast<std::ptrdiff_t>(kMaxCsvNumberChars));
  ASSERT_EQ(std::string(text, end), referenceText(x)) << "bits " << std::hex << std::bit_cast<uint64_t>(x);
}

// Values on both sides of where the layout or the digit count changes, and the extremes.
std::vector<double> boundaryValues() {
  std::vector<double> values{0.0,
                             -0.0,
                             1.0,
                             2.0,
                             0.1 + 0.2,
                             1e-6,
                             1e-7,
                             1e21,
                             1e22,
                             9.999999999999999e20,
                             5e-324,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::nextafter(std::numeric_limits<double>::min(), 0.0),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::epsilon(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             9007199254740992.0,
                             9007199254740993.0,
                             123456789012345680000.0};
  for (int p = -325; p <= 309; ++p) {
    const double ten = std::pow(10.0, p);
    for (double v : {ten, std::nextafter(ten, 0.0), std::nextafter(ten, INFINITY), 5 * ten, 9.5 * ten}) {
      values.push_back(v);
    }
  }
  for (int p = -1074; p <= 1023; ++p) values.push_back(std::ldexp(1.0, p));
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) values.push_back(-values[i]);
  return values;
}

TEST(CsvNumberRuleTest, BoundariesAndExtremesMatchTheReference) {
  for (double x : boundaryValues()) expectSameText(x);
}

TEST(CsvNumberRuleTest, ExportedKindsOfValuesMatchTheReference) {
  // Times of frames at the usual rates, and calibrated samples of each bit depth.
  for (double rate : {8000.0, 44100.0, 48000.0, 51200.0, 96000.0}) {
    for (int64_t k = 0; k < 200000; k += 7) expectSameText(static_cast<double>(k) / rate);
    expectSameText(static_cast<double>(int64_t{48000} * 3600 * 5) / rate);
  }
  const double scales[] = {1.0, 1.0 / 8388.607 / 0.998, 65536.0 / 3.162, 1.0 / 256.0 / 0.1};
  for (double scale : scales) {
    for (int32_t raw = -8388608; raw < 8388608; raw += 997) expectSameText(raw * scale);
  }
}

TEST(CsvNumberRuleTest, RandomBitPatternsMatchTheReference) {
  std::mt19937_64 random(20240305);
  for (int i = 0; i < 300000; ++i) expectSameText(std::bit_cast<double>(random()));
  // Short decimals, whose shortest text is short.
  std::uniform_int_distribution<int> digits(0, 999999), power(-30, 30);
  for (int i = 0; i < 100000; ++i) expectSameText(digits(random) * std::pow(10.0, power(random)));
}

}  // namespace
}  // namespace quorvane
