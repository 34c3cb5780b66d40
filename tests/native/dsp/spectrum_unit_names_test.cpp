/*
 * Table-driven checks of two functions that derive one unit text from another by an integer code:
 * the spectrum name squares the input or relates it to Hz, the converted name multiplies or
 * divides it by s, and codes without a rule return it unchanged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/dsp/spectrum_unit_names.h"

namespace brelix {
namespace {

TEST(SpectrumUnitNameTest, FormatsEveryCode) {
  struct Case {
    std::string unit;
    int32_t code;
    std::string expected;
  };
  // Parentheses appear once an exponent or divisor is added to a unit holding a slash, an asterisk
  // or a middle dot, so N*m squared reads (N*m)^2 while V squared stays V^2.
  const std::vector<Case> cases = {
      {"m/s^2", 0, "(m/s^2)^2"},
      {"m/s^2", 1, "m/s^2"},
      {"m/s^2", 2, "m/s^2"},
      {"m/s^2", 3, "(m/s^2)^2/Hz"},
      {"m/s^2", 4, "(m/s^2)/Hz^1/2"},
      {"m/s^2", 5, "(m/s^2)^2s/Hz"},
      {"m/s^2", 6, "m/s^2"},
      {"m/s^2", -1, "m/s^2"},
      {"V", 0, "V^2"},
      {"V", 3, "V^2/Hz"},
      {"V", 4, "V/Hz^1/2"},
      {"V", 5, "V^2s/Hz"},
      {"", 0, "^2"},
      {"", 1, ""},
      {"N*m", 0, "(N*m)^2"},
      {"N\xC2\xB7m", 0, "(N\xC2\xB7m)^2"},  // middle dot
      {"Pa", 3, "Pa^2/Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpectrumUnitName(c.unit, c.code), c.expected) << c.unit << " " << c.code;
}

TEST(SpectrumUnitNameTest, LongUnitsAreNotCut) {
  const std::string unit(40, 'x');
  EXPECT_EQ(SpectrumUnitName(unit + "/s", 3), "(" + unit + "/s)^2/Hz");
}

TEST(ConvertedUnitNameTest, FollowsTheCalculusRules) {
  struct Case {
    std::string unit;
    int32_t code;
    std::string expected;
  };
  // Code 3 cancels one /s or appends one *s, so m/s^2 becomes m/s and m becomes m*s. Code 4 takes
  // that step twice; codes 2 and 1 go the other way by one and two steps.
  const std::vector<Case> cases = {
      {"m/s^2", 3, "m/s"}, {"m/s", 3, "m"},     {"m", 3, "m*s"},     {"m/s^2", 4, "m"},     {"m/s", 4, "m*s"},
      {"m", 4, "m*s^2"},   {"m", 1, "m/s^2"},   {"m*s^2", 1, "m"},   {"m*s", 1, "m/s"},     {"m", 2, "m/s"},
      {"m*s", 2, "m"},     {"m*s^2", 2, "m*s"}, {"m/s", 2, "m/s^2"}, {"m/s^2", 0, "m/s^2"}, {"m/s^2", 9, "m/s^2"},
      {"", 3, "*s"},       {"s", 3, "s*s"},     {"/s", 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertedUnitName(c.unit, c.code), c.expected) << c.unit << " " << c.code;
}

TEST(ConvertedUnitNameTest, LongUnitsAreNotCut) {
  const std::string unit(70, 'g');
  EXPECT_EQ(ConvertedUnitName(unit, 3), unit + "*s");
}

}  // namespace
}  // namespace brelix
