/*
 * Checks the unit table, the conversions built on it and the text of a quantity with its unit. The
 * tests share the one UnitManager instance and only query it, so they can run in any order.
 * Conversions are compared with figures worked out independently, while failures, list orders and
 * quantity texts must match exactly.
 */
#include "app/model/unit_manager.h"

#include <gtest/gtest.h>

#include "app/model/physical_quantity.h"
#include "app/model/unit_converter.h"

namespace quorvane {
namespace {

const UnitManager& units() { return UnitManager::instance(); }

std::vector<std::string> names(const std::vector<const Unit*>& list) {
  std::vector<std::string> out;
  for (const Unit* u : list) out.push_back(u->name());
  return out;
}

// Returns the error's text so that a test can compare it directly. The fallback differs from the
// expected messages, so a conversion that wrongly succeeds shows up as a mismatch.
std::string failureOf(const std::string& from, const std::string& to) {
  try {
    units().translate(from, to, 1);
  } catch (const UnitError& e) {
    return e.what();
  }
  return "<no failure>";
}

// The decibel rows follow 20 * log10(p / 2e-5 Pa): 1 Pa gives 20 * log10(50000) = 93.979, and 1
// MPa adds 20 * log10(1e6) = 120 to that.
TEST(Units, ConversionsAgreeWithIndependentValues) {
  struct Case {
    const char* from;
    const char* to;
    double x;
    double expected;  // from the unit definitions (NIST SP 811; dB re 20 uPa)
    double relative;
  } cases[] = {
      {"kgf", "N", 1, 9.80665, 1e-15},
      {"Lbf", "N", 1, 4.4482216152605, 1e-8},
      {"km/h", "m/s", 36, 10, 1e-15},
      {"mm/s", "m/s", 1000, 1, 1e-15},
      {"g", "m/s^2", 1, 9.81, 0},
      {"g*s", "mm/s", 1, 9810, 1e-15},
      {"um", "mm", 1, 0.001, 1e-15},
      {"kV", "mV", 1, 1e6, 1e-15},
      {"Pa", "dB", 2e-5, 0, 0},
      {"Pa", "dB", 1, 93.97940008672037, 1e-12},
      {"dB", "Pa", 94, 1.0023744672545445, 1e-12},
      {"MPa", "dB", 1, 213.97940008672037, 1e-12},
      {"dB", "uPa", 0, 20, 1e-12},
  };
  for (const auto& c : cases) {
    double got = units().translate(c.from, c.to, c.x);
    // The tolerance scales with the expected value but never drops below 1e-15, which serves the
    // row expecting 0. For 9.81 with relative 0 that floor is finer than the spacing of doubles
    // there, so the match must be exact.
    EXPECT_NEAR(got, c.expected, std::max(1e-15, std::abs(c.expected) * c.relative)) << c.from << " -> " << c.to;
  }
}

TEST(Units, TranslateFailsWithTheExactTexts) {
  EXPECT_EQ(failureOf("g", "Pa"), "Units are not same category: g and Pa");
  EXPECT_EQ(failureOf("furlong", "Pa"), "Unit dose not exist: furlong");
  EXPECT_EQ(failureOf("Pa", "furlong"), "Unit dose not exist: furlong");
  // Equal names return the value unchanged, even for a unit the table does not have.
  EXPECT_EQ(units().translate("furlong", "furlong", 3.5), 3.5);
}

TEST(Units, TableListsAndLookups) {
  EXPECT_EQ(units().categories(),
            (std::vector<std::string>{"acceleration", "velocity", "displacement", "pressure", "force", "voltage"}));
  EXPECT_EQ(names(*units().getAllUnit("pressure")), (std::vector<std::string>{"MPa", "Pa", "uPa", "dB"}));
  EXPECT_EQ(names(*units().getAllUnit("force")), (std::vector<std::string>{"N", "Lbf", "kgf"}));
  EXPECT_EQ(names(*units().getAllUnit("displacement")), (std::vector<std::string>{"km", "m", "mm", "um", "g*s^2"}));
  // An unknown category gives no list at all, while an unknown unit, two lines below, gives an
  // empty one.
  EXPECT_FALSE(units().getAllUnit("temperature").has_value());
  EXPECT_EQ(names(units().getAllUnitsByUnit("dB")), names(units().getAllUnitsByUnit("Pa")));
  EXPECT_TRUE(units().getAllUnitsByUnit("furlong").empty());
  ASSERT_NE(units().getUnit("dB"), nullptr);
  EXPECT_FALSE(units().getUnit("dB")->linear());
  EXPECT_TRUE(units().getUnit("mV")->linear());
  EXPECT_EQ(units().getUnit("nothing"), nullptr);
}

TEST(Units, ConverterNeedsTwoKnownUnitsOfOneCategory) {
  EXPECT_FALSE(UnitConverter::byUnits("V", "dB").has_value());
  EXPECT_FALSE(UnitConverter::byUnits("V", "nothing").has_value());
  auto converter = UnitConverter::byUnits("uPa", "dB");
  ASSERT_TRUE(converter.has_value());
  // 20 uPa is the reference pressure of the decibel scale, so its level is 0.
  EXPECT_NEAR(converter->convert(20), 0, 1e-12);
  EXPECT_NEAR(UnitConverter::byUnits("mV", "V")->convert(100), 0.1, 1e-15);
}

TEST(Units, PhysicalQuantityText) {
  // A whole number keeps one decimal. 0.00002 is still written out in full, while 1e-9 takes the
  // exponent form.
  EXPECT_EQ((PhysicalQuantity{1, "m/s^2"}.toString()), "1.0 m/s^2");
  EXPECT_EQ((PhysicalQuantity{1e-9, "m"}.toString()), "1e-9 m");
  EXPECT_EQ((PhysicalQuantity{2e-5, "Pa"}.toString()), "0.00002 Pa");
}

}  // namespace
}  // namespace quorvane
