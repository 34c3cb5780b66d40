/*
 * Checks the conversions between numbers and text, and the exact scaling of decimal times. The
 * printf-like functions are compared with snprintf, first on a table of awkward values and then on
 * seeded random ones, so the C library is the reference for rounding and style. The plain form has
 * no such reference: it is pinned by literal texts and by reading random values back through the
 * parser. Scaled times are compared with integer arithmetic, which has no rounding.
 */
#include "app/model/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace quorvane {
namespace {

// The format must hold exactly one conversion for a double. The longest text used here is the
// largest double at %.17f, 309 digits plus point and 17 decimals, which fits the buffer.
std::string cPrintf(const char* format, double x) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, x);
  return buffer;
}

// Every comparison is against the C library itself in the C locale.
class NumberTextVsPrintf : public ::testing::Test {
 protected:
  // Passing nullptr only queries the locale. Under a locale with a decimal comma snprintf would
  // print "0,5" and the comparisons would fail for no fault of the formatter.
  void SetUp() override { ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C"); }
};

// The values sit where formatting tends to go wrong: signed zero, the smallest and largest
// doubles, and the limits where %g changes style. For example, 99999.5 at %.5g is a tie that
// rounds up to 100000, and that carry turns the text into 1e+05.
const double kValues[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    12345.0,
    123456.0,
    1234567.0,
    0.0001,
    0.00001,
    0.000123456,
    9.9995,
    9.99949,
    99999.5,
    999999.5,
    1e15,
    1e16,
    1e21,
    1e22,
    1e-300,
    5e-324,
    1.7976931348623157e308,
    0.1,
    0.2,
    0.3,
    2.5,
    0.5,
    1.5,
    0.125,
    0.375,
    1.25,
    2.675,
    1e-5,
    123.456,
    -98765.4321,
    3.141592653589793,
    // exact binary ties at several precisions
    0.0625,
    1.0625,
    5.5,
    6.5,
    1024.5,
    0.03125,
    8388607.5,
};

TEST_F(NumberTextVsPrintf, GAndFMatchTheCLibraryOnTheTable) {
  for (double x : kValues) {
    // Precision 0 is included because %g treats it as 1, while %f drops the decimals. 17
    // significant digits are enough to tell any two doubles apart.
    for (int p = 0; p <= 17; ++p) {
      std::string g = "%." + std::to_string(p) + "g";
      std::string G = "%." + std::to_string(p) + "G";
      std::string f = "%." + std::to_string(p) + "f";
      EXPECT_EQ(formatG(x, p), cPrintf(g.c_str(), x)) << g << " of " << cPrintf("%.17g", x);
      EXPECT_EQ(formatG(x, p, true), cPrintf(G.c_str(), x)) << G << " of " << cPrintf("%.17g", x);
      EXPECT_EQ(formatF(x, p), cPrintf(f.c_str(), x)) << f << " of " << cPrintf("%.17g", x);
    }
  }
}

TEST_F(NumberTextVsPrintf, GMatchesTheCLibraryOnRandomDoubles) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    double x;
    uint64_t bits = random();
    // Copying raw bits makes every exponent equally likely, so very large, very small and
    // subnormal values turn up. The few patterns that are infinite or not a number are skipped.
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    int p = static_cast<int>(random() % 18);
    std::string g = "%." + std::to_string(p) + "G";
    ASSERT_EQ(formatG(x, p, true), cPrintf(g.c_str(), x)) << g << " of " << cPrintf("%.17g", x);
    // values of ordinary size, where ties and the fixed style occur
    double y = std::ldexp(static_cast<double>(random() % 100000), static_cast<int>(random() % 40) - 30);
    // y is a whole number below 100000 scaled by a power of two from -30 to 9, so it is exact in
    // binary and real ties occur. For example, 5 * 2^-1 is 2.5, which %.0f prints as 2.
    ASSERT_EQ(formatG(y, p), cPrintf(("%." + std::to_string(p) + "g").c_str(), y)) << cPrintf("%.17g", y);
    ASSERT_EQ(formatF(y, p), cPrintf(("%." + std::to_string(p) + "f").c_str(), y)) << cPrintf("%.17g", y);
  }
}

TEST(NumberText, PrintfFormsOfKnownValues) {
  // 12345 lies exactly between 1.234E+04 and 1.235E+04, and the even last digit wins.
  EXPECT_EQ(formatG(12345, 4, true), "1.234E+04");
  EXPECT_EQ(formatG(0.125, 2), "0.12");  // exact tie: to even
  EXPECT_EQ(formatG(0.375, 2), "0.38");
  EXPECT_EQ(formatF(2.5, 0), "2");
  // The default precision must keep at least four digits, since three would give 1.5e+03.
  EXPECT_EQ(formatG(1500), "1500");
  EXPECT_EQ(formatG(5e-12), "5e-12");
  EXPECT_EQ(formatG(100), "100");
  EXPECT_EQ(formatG(std::numeric_limits<double>::infinity()), "inf");
  // The upper-case flag applies to the names of special values as well as to the exponent letter.
  EXPECT_EQ(formatG(-std::numeric_limits<double>::infinity(), 4, true), "-INF");
  EXPECT_EQ(formatG(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberText, IntegersWithZeroPadding) {
  EXPECT_EQ(formatInt(7, 2), "07");
  EXPECT_EQ(formatInt(2026, 4), "2026");
  EXPECT_EQ(formatInt(123456, 2), "123456");
  // The width counts the minus sign, so width 3 leaves room for one zero.
  EXPECT_EQ(formatInt(-5, 3), "-05");  // as printf "%03d"
  EXPECT_EQ(formatInt(0), "0");
  // The smallest int64_t has no positive counterpart, so an implementation that simply negates it
  // would overflow.
  EXPECT_EQ(formatInt(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// Fixed notation holds from 1e-6 up to, but not including, 1e21, and whole numbers get ".0" so
// that they still read as floating point. Outside that range the exponent carries its sign but no
// padding: 1e-9, 1e+21.
TEST(NumberText, PlainNumberIsShortestWithPointZeroAndExponentOutsideTheRange) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {6.0, "6.0"},
      {0.000001, "0.000001"},
      {1e-9, "1e-9"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {-1e-12, "-1e-12"},
      {123.456, "123.456"},
      {0.000123, "0.000123"},
      {2e-5, "0.00002"},
      {9.80665, "9.80665"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainNumber(c.x), c.text) << c.text;
}

TEST(NumberText, PlainNumberReadsBackExactly) {
  std::mt19937_64 random(99);
  for (int i = 0; i < 5000; ++i) {
    double x;
    uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    auto back = parseNumber(plainNumber(x));
    ASSERT_TRUE(back.has_value()) << plainNumber(x);
    // Equality is exact, so losing even the last bit of a value in the text fails here.
    ASSERT_EQ(*back, x) << plainNumber(x);
  }
}

// Comparing the optional with a plain number also fails when it is empty. Many of the refused
// texts would get through strtod: it skips a leading space, reads hex, inf and nan, and stops
// quietly at trailing characters.
TEST(NumberText, ParseTakesOnlyWholeFiniteDecimalNumbers) {
  EXPECT_EQ(parseNumber("3"), 3.0);
  EXPECT_EQ(parseNumber("-2.5e3"), -2500.0);
  EXPECT_EQ(parseNumber("+0.5"), 0.5);
  EXPECT_EQ(parseNumber(".5"), 0.5);
  for (const char* bad : {"", " 1", "1 ", "abc", "nan", "NaN", "inf", "-inf", "infinity", "0x10", "1e999", "1,5", "+-1",
                          "-", "+", ".", "1e"}) {
    EXPECT_FALSE(parseNumber(bad).has_value()) << bad;
  }
  EXPECT_EQ(parseInteger("-42"), -42);
  EXPECT_EQ(parseInteger("9223372036854775807"), std::numeric_limits<int64_t>::max());
  // One above the largest int64_t must be refused, not wrapped or clamped.
  EXPECT_FALSE(parseInteger("9223372036854775808").has_value());
  EXPECT_FALSE(parseInteger("1.0").has_value());
}

// Every slider position of a window start (whole milliseconds over two seconds) at the common
// rates: the exact rational ms * rate / 1000, cut towards zero, against the double product that
// lands just below it for some of them (1.001 * 48000 = 48047.99999...).
TEST(DecimalTimes, EverySliderPositionCutsItsExactDecimal) {
  int productLow = 0;
  for (const int64_t rate : {8000, 44100, 48000, 51200, 96000}) {
    for (int64_t ms = 0; ms <= 2000; ++ms) {
      const double seconds = static_cast<double>(ms) / 1000.0;
      ASSERT_EQ(decimalTimes(seconds, rate), ms * rate / 1000) << ms << " ms at " << rate << " Hz";
      // Counts the positions where the plain double product differs. At 1001 ms and 48000 Hz the
      // exact result is 48048, while the cut product gives 48047.
      if (static_cast<int64_t>(std::trunc(seconds * static_cast<double>(rate))) != ms * rate / 1000) ++productLow;
    }
  }
  // Without at least one such position the loop would not tell the exact method from the simple
  // one.
  EXPECT_GT(productLow, 0) << "the double product would have cut some of them one frame early";
}

// The decimal digits of x are multiplied exactly and cut towards zero: 1.0009999 * 48000 is
// 48047.9952 and gives 48047. Results beyond int64_t stop at its limits, and a value that is not a
// number gives 0.
TEST(DecimalTimes, SignsLimitsAndNonNumbers) {
  const struct {
    double x;
    int64_t factor;
    int64_t expected;
  } cases[] = {
      {2.5, 48000, 120000},
      {1.001, 1000, 1001},
      {0.1 + 0.2, 10, 3},  // 0.30000000000000004: its own digits, cut
      {-1.001, 48000, -48048},
      {1.0009999, 48000, 48047},
      {1e-30, 48000, 0},
      {123456789.123, 1000, 123456789123},
      {1e300, 48000, INT64_MAX},
      {-1e300, 48000, INT64_MIN},
      {std::numeric_limits<double>::infinity(), 1, INT64_MAX},
      {std::numeric_limits<double>::quiet_NaN(), 48000, 0},
      {0.0, 48000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(decimalTimes(c.x, c.factor), c.expected) << c.x << " x " << c.factor;
}

}  // namespace
}  // namespace quorvane
