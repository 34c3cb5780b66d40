/*
 * Pins down the axis arithmetic behind zooming, panning, logarithms, storage and range union,
 * working from plain numbers with no chart involved. Results come back through an out parameter
 * next to a bool, so the zoom tests preset out to {-1, -1} and check that a refused call left it
 * as it was. Log axes are worked in decades, with 1e-10 as the lowest value in use.
 */
#include "app/model/axis_setting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AxisSetting, ZoomAboutThePointer) {
  AxisRange out{-1, -1};
  EXPECT_FALSE(AxisSetting::scaleAxis({0, 100}, AxisMode::linear, out, 100, 50, 1));
  EXPECT_EQ(out, (AxisRange{-1, -1}));

  // The source covers three decades and factor 2 leaves 1.5 of them. Position 0 pins the low end,
  // so the range becomes 10^0 to 10^1.5.
  ASSERT_TRUE(AxisSetting::scaleAxis({1, 1000}, AxisMode::log, out, 300, 0, 2));
  EXPECT_NEAR(out.min, 1, 1e-12);
  EXPECT_NEAR(out.max, std::pow(10.0, 1.5), 1e-9);  // about 31.62

  ASSERT_TRUE(AxisSetting::scaleAxis({0, 100}, AxisMode::linear, out, 100, 50, 2));
  EXPECT_EQ(out, (AxisRange{25, 75}));
  // A pointer left of the axis counts as position 0. Taken literally, -20 would have given {-10,
  // 40}.
  ASSERT_TRUE(AxisSetting::scaleAxis({0, 100}, AxisMode::linear, out, 100, -20, 2));
  EXPECT_EQ(out, (AxisRange{0, 50}));
  ASSERT_TRUE(AxisSetting::scaleAxis({0, 100}, AxisMode::linear, out, 100, 50, 0.5));
  EXPECT_EQ(out, (AxisRange{-50, 150}));

  out = {-1, -1};
  // Three decades divided by 0.1 would be thirty, from 10^-22.5 to 10^7.5, which is refused.
  EXPECT_FALSE(AxisSetting::scaleAxis({1e-9, 1e-6}, AxisMode::log, out, 100, 50, 0.1));
  EXPECT_EQ(out, (AxisRange{-1, -1}));
}

TEST(AxisSetting, ZoomRefusesUnusableFigures) {
  struct Case {
    AxisRange source;
    double length, position, factor;
  } cases[] = {
      {{0, 100}, 0, 10, 2},    {{0, 100}, -100, 10, 2},   {{0, 100}, kNaN, 10, 2},  {{0, 100}, 100, 10, 0},
      {{0, 100}, 100, 10, -2}, {{0, 100}, 100, 10, kInf}, {{0, 100}, 100, kNaN, 2}, {{100, 100}, 100, 10, 2},
      {{100, 0}, 100, 10, 2},  {{0, kInf}, 100, 10, 2},   {{kNaN, 1}, 100, 10, 2},
  };
  for (const auto& c : cases) {
    AxisRange out{-1, -1};
    EXPECT_FALSE(AxisSetting::scaleAxis(c.source, AxisMode::linear, out, c.length, c.position, c.factor))
        << c.source.min << " " << c.source.max << " " << c.length << " " << c.position << " " << c.factor;
    EXPECT_EQ(out, (AxisRange{-1, -1}));
  }
}

TEST(AxisSetting, Pan) {
  AxisRange out{-1, -1};
  AxisSetting automatic{0, 100, AxisMode::linear, true};
  EXPECT_FALSE(AxisSetting::spanAxis(automatic, out, 100, 10));

  AxisSetting linear{0, 100, AxisMode::linear, false};
  ASSERT_TRUE(AxisSetting::spanAxis(linear, out, 100, 10));
  EXPECT_EQ(out, (AxisRange{-10, 90}));

  // Moving 30 of 100 would shift three decades down by 0.9, but the low end already sits at 1e-10.
  // The range stays whole and the call still succeeds.
  AxisSetting log{1e-10, 1e-7, AxisMode::log, false};
  ASSERT_TRUE(AxisSetting::spanAxis(log, out, 100, 30));
  EXPECT_NEAR(out.min, 1e-10, 1e-22);
  EXPECT_NEAR(out.max, 1e-7, 1e-19);

  for (double length : {0.0, -5.0, kNaN}) EXPECT_FALSE(AxisSetting::spanAxis(linear, out, length, 10));
  EXPECT_FALSE(AxisSetting::spanAxis(linear, out, 100, kInf));
  EXPECT_FALSE(AxisSetting::spanAxis(AxisSetting{5, 5, AxisMode::linear, false}, out, 100, 10));
}

TEST(AxisSetting, Logarithms) {
  // Zero yields the tiny number 1e-14 itself, not an exponent; negative input goes by its
  // magnitude.
  EXPECT_EQ(AxisSetting::log10(0), 1e-14);
  EXPECT_DOUBLE_EQ(AxisSetting::log10(-100), 2);
  for (double x : {0.0, -5.0, 1e-12, 1e-10}) EXPECT_DOUBLE_EQ(AxisSetting::getValidLog10(x), -10) << x;
  EXPECT_DOUBLE_EQ(AxisSetting::getValidLog10(1000), 3);
}

TEST(AxisSetting, MapRoundTripAndStrictRead) {
  AxisSetting setting{0.5, 2000.0, AxisMode::linear, false};
  Json map = setting.toMap();
  EXPECT_EQ(dumpJson(map), R"({"min":0.5,"max":2000.0,"mode":0,"auto":false})");
  AxisSetting back;
  back.fromMap(map);
  EXPECT_EQ(back, setting);

  // No number is converted on reading: an integer min, a fractional mode and a numeric auto are
  // each refused, as are an unknown mode and a missing key.
  for (const char* bad :
       {R"({"min":1,"max":2.0,"mode":0,"auto":true})", R"({"min":1.0,"max":2.0,"mode":2,"auto":true})",
        R"({"min":1.0,"max":2.0,"mode":0})", R"({"min":1.0,"max":2.0,"mode":0.0,"auto":true})",
        R"({"min":1.0,"max":2.0,"mode":0,"auto":1})"}) {
    AxisSetting target;
    EXPECT_THROW(target.fromMap(parseJson(bad)), JsonError) << bad;
  }
}

TEST(BoxRange, UniteWidensAndIgnoresNotANumber) {
  BoxRange box{0, 10, -1, 1};
  // The NaN leaves minY at -1 while the other three sides are still compared as usual.
  box.unite({-5, 5, kNaN, 3});
  EXPECT_EQ(box.minX, -5);
  EXPECT_EQ(box.maxX, 10);
  EXPECT_EQ(box.minY, -1);
  EXPECT_EQ(box.maxY, 3);
}

}  // namespace
}  // namespace quorvane
