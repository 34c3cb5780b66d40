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

#include "app/engine/export/csv_frame_times.h"
#include "app/engine/export/csv_writer.h"
#include "app/engine/export/shortest_decimal.h"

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
  // Whole parts of every length up to 10^8 with up to 16 digits after the point, and either sign.
  std::uniform_real_distribution<double> logOf(-1.0, 9.0);
  for (int i = 0; i < 300000; ++i) expectSameText((i % 2 ? -1 : 1) * std::pow(10.0, logOf(random)));
}

// The time column's texts, most of them copied from a cache, against the reference of frame /
// rate: from frame 0 on (the first second and the first seconds of ranges [2^e, 2^(e+1)) are
// worked out, the others copied), around the seconds where the range changes, in jumps and
// backwards, and for rates the cache is not kept for.
TEST(CsvFrameTimesTest, EveryFrameHasTheTextOfItsTime) {
  const struct {
    int64_t rate;
    int64_t seconds;  // from frame 0
  } cases[] = {{48000, 5},
               {44100, 3},
               {51200, 3},
               {8000, 9},
               {96000, 2},
               {1000, 40},
               {7, 3000},
               {1, 5000},
               {CsvFrameTimes::kMaxCachedRate, 2},
               {CsvFrameTimes::kMaxCachedRate + 1, 1},
               {0, 0},
               {-3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    CsvFrameTimes times(c.rate);
    auto expectFrame = [&](int64_t frame) {
      char text[kCsvNumberRoom];
      const std::string got(text, times.write(text, frame));
      ASSERT_EQ(got, referenceText(static_cast<double>(frame) / static_cast<double>(c.rate))) << "frame " << frame;
    };
    for (int64_t frame = 0; frame < c.seconds * c.rate; ++frame) expectFrame(frame);
    const int64_t seconds[] = {2047, 2048, 4095, 4096, 65536, (int64_t{1} << 31) - 1, int64_t{1} << 31, 4000000000};
    for (int64_t second : seconds) {
      for (int64_t frame = second * c.rate - 300; frame < second * c.rate + 300; ++frame) expectFrame(frame);
    }
    for (int64_t frame : {int64_t{5}, int64_t{3} * c.rate + 1, int64_t{2}, int64_t{3} * c.rate + 1, int64_t{0}})
      expectFrame(frame);
  }
}

// The digits every number's text is made of, on values where shortest digits are easy to get
// wrong (the extremes, the last normal and the first subnormal, powers of two and ten that no
// double holds, ties of the rounding); expected as Python's repr gives them.
TEST(ShortestDecimalTest, EdgeValuesGiveTheDigitsOfTheShortestRoundTripText) {
  const struct {
    double value;
    uint64_t significand;
    int exponent;
  } cases[] = {
      {std::numeric_limits<double>::denorm_min(), 5, -324},
      {std::numeric_limits<double>::max(), 17976931348623157, 292},
      {std::numeric_limits<double>::min(), 22250738585072014, -324},
      {std::nextafter(std::numeric_limits<double>::min(), 0.0), 2225073858507201, -323},
      {0.1 + 0.2, 30000000000000004, -17},
      {1.0, 1, 0},
      {3600.0, 36, 2},
      {1e21, 1, 21},
      {1e23, 1, 23},
      {9007199254740993.0, 9007199254740992, 0},
      {1.0 / 3.0, 3333333333333333, -16},
      {std::ldexp(1.0, 63), 9223372036854776, 3},
      {std::ldexp(1.0, -44), 5684341886080802, -29},
      {123456789.0, 123456789, 0},
      {1e-7, 1, -7},
      {7.0 / 48000.0, 14583333333333335, -20},
  };
  for (const auto& c : cases) {
    const ShortestDecimal d = shortestDecimal(c.value);
    EXPECT_EQ(d.significand, c.significand) << c.significand << "e" << c.exponent;
    EXPECT_EQ(d.exponent, c.exponent) << c.significand << "e" << c.exponent;
  }
}

}  // namespace
}  // namespace quorvane
