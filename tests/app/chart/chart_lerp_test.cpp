/*
 * Checks interpolation between two states at both ends and in between, from single spots and lists
 * up to whole line and bar charts. Numbers are blended, while the target b decides list lengths
 * and supplies what has no halfway value, such as axis modes. That is why a result at t = 0 need
 * not equal a, whereas at t = 1 it must equal b.
 */
#include "app/chart/chart_lerp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

TEST(ChartLerpTest, SpotsAndTheNullSpot) {
  struct Case {
    PwSpot a, b;
    double t;
    PwSpot expected;
  };
  // At t = 0.25 the way from (0, 0) to (2, 4) gives (0.5, 1). The last row depends on null spots
  // comparing equal.
  const Case cases[] = {
      {{0, 0}, {2, 4}, 0, {0, 0}},
      {{0, 0}, {2, 4}, 1, {2, 4}},
      {{0, 0}, {2, 4}, 0.25, {0.5, 1}},
      {PwSpot::nullSpot(), {2, 3}, 0.5, {2, 3}},  // from the null spot: the other end
      {{2, 3}, PwSpot::nullSpot(), 0.5, {2, 3}},
      {PwSpot::nullSpot(), PwSpot::nullSpot(), 0.5, PwSpot::nullSpot()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lerp(c.a, c.b, c.t), c.expected) << c.a.toString().toStdString() << " t " << c.t;
}

TEST(ChartLerpTest, ListsOfDifferentLengthsTakeTheTargetsLength) {
  // Equal lengths element by element; a longer target grows from its own elements.
  EXPECT_EQ(lerpIntList({0, 10}, {10, 20}, 0.5), (std::vector<int>{5, 15}));
  // Only index 0 has a partner and is blended to 5; 20 and 30 are taken over whole.
  EXPECT_EQ(lerpIntList({0}, {10, 20, 30}, 0.5), (std::vector<int>{5, 20, 30}));
  EXPECT_EQ(lerpIntList({0, 10, 20}, {10}, 0.5), (std::vector<int>{5}));
  EXPECT_EQ(lerpInt(0, 3, 0.5), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(lerp(DashArray{{8, 4}}, DashArray{{4, 4}}, 0.5), (DashArray{{6, 4}}));
  EXPECT_EQ(lerp(DashArray{}, DashArray{{4, 4}}, 0.5), (DashArray{{4, 4}}));  // absent on one side: b
  EXPECT_EQ(lerp(DashArray{{4, 4}}, DashArray{}, 0.5), DashArray{});
  // Three rules in one list: (0, 0) and (2, 2) blend to (1, 1), the null spot gives way to (4, 4),
  // and (6, 6) has no partner.
  const auto spots = lerpPwSpotList({{0, 0}, PwSpot::nullSpot()}, {{2, 2}, {4, 4}, {6, 6}}, 0.5);
  EXPECT_EQ(spots, (std::vector<PwSpot>{{1, 1}, {4, 4}, {6, 6}}));
  // An absent side is not treated as 0: the result is the target, be it a value or absent.
  EXPECT_EQ(lerpOptional(std::nullopt, 4.0, 0.5), 4.0);
  EXPECT_EQ(lerpOptional(2.0, std::nullopt, 0.5), std::nullopt);
}

TEST(ChartLerpTest, ColoursAndStylesComponentByComponent) {
  // Alpha is blended like the other components and does not weight them, so red reaches 0.5 even
  // from a fully transparent start. The tolerance allows for QColor storing components as 16-bit
  // integers.
  const QColor mid = lerp(QColor(0, 0, 0, 0), QColor(255, 100, 50, 200), 0.5);
  EXPECT_NEAR(mid.redF(), 0.5, 1e-4);
  EXPECT_NEAR(mid.greenF(), 50 / 255.0, 1e-4);
  EXPECT_NEAR(mid.alphaF(), 100 / 255.0, 1e-4);
  const ChartTextStyle style = lerp(ChartTextStyle{Qt::black, 10, 400}, ChartTextStyle{Qt::black, 20, 700}, 0.5);
  EXPECT_EQ(style.fontSize, 15);
  EXPECT_EQ(style.fontWeight, 550);
}

// The mode also picks the clipping, so two charts with different modes differ in both.
LineChartData lineData(std::vector<PwSpot> spots, double maxY, AxisMode mode, QColor colour) {
  return LineChartData(
      {.lineBarsData = {LineChartBarData({.spots = std::move(spots), .color = colour, .lineWidth = 1})},
       .minX = 0.0,
       .maxX = 4.0,
       .minY = 0.0,
       .maxY = maxY,
       .clipData = mode == AxisMode::log ? PwClipData::all() : PwClipData::none(),
       .xAxisMode = mode,
       .yAxisMode = mode});
}

TEST(ChartLerpTest, LineChartEndsAndMiddle) {
  const LineChartData a = lineData({{0, 0}, {1, 1}}, 10, AxisMode::linear, QColor(0, 0, 0));
  const LineChartData b = lineData({{0, 2}, {1, 3}, {2, 4}}, 20, AxisMode::log, QColor(200, 0, 0));
  EXPECT_EQ(lerp(a, b, 1), b);
  const LineChartData start = lerp(a, b, 0);
  // The list already has b's length at t = 0, so b's third spot (2, 4) is there beside a's two.
  EXPECT_EQ(start.lineBarsData[0].spots(), (std::vector<PwSpot>{{0, 0}, {1, 1}, {2, 4}}));
  EXPECT_EQ(start.maxY, 10);
  const LineChartData mid = lerp(a, b, 0.5);
  EXPECT_EQ(mid.maxY, 15);
  EXPECT_EQ(mid.lineBarsData[0].spots(), (std::vector<PwSpot>{{0, 1}, {1, 2}, {2, 4}}));
  EXPECT_EQ(mid.lineBarsData[0].color.red(), 100);
  // The extremes follow the interpolated spots; modes and clipping come from b.
  EXPECT_EQ(*mid.lineBarsData[0].mostTopSpot(), (PwSpot{2, 4}));
  EXPECT_EQ(mid.xAxisMode, AxisMode::log);
  EXPECT_EQ(mid.yAxisMode, AxisMode::log);
  EXPECT_TRUE(mid.clipData.any());
}

TEST(ChartLerpTest, BarChartEndsAndMiddle) {
  // Rods rise from -120 to level. For the levels used, -100 and -40, maxY is -20 both times, so
  // the charts differ in rod top, x and colour.
  auto bars = [](double level, int x, QColor colour) {
    BarChartGroupData g{.x = x, .barsSpace = 2};
    g.rods.push_back(BarChartRodData({.fromY = -120, .toY = level, .color = colour}));
    return BarChartData({.barGroups = {g}, .minY = -120, .maxY = level > -20 ? 0.0 : -20.0});
  };
  const BarChartData a = bars(-100, 0, Qt::black);
  const BarChartData b = bars(-40, 3, Qt::red);
  EXPECT_EQ(lerp(a, b, 1), b);
  EXPECT_EQ(lerp(a, b, 0).barGroups, a.barGroups);
  const BarChartData mid = lerp(a, b, 0.5);
  EXPECT_EQ(mid.barGroups[0].rods[0].toY, -70);
  EXPECT_EQ(mid.barGroups[0].x, 2);  // 1.5 rounded
  EXPECT_EQ(mid.barTouchData, b.barTouchData);
  // A grid interval passing through 0 on its way is no construction error.
  LineChartData gridA = lineData({{0, 0}}, 1, AxisMode::linear, Qt::black);
  LineChartData gridB = gridA;
  // Halfway between -1 and 1 is exactly 0, a value the PwGridData constructor refuses when it is
  // passed in directly.
  gridA.gridData = PwGridData({.horizontalInterval = -1.0});
  gridB.gridData = PwGridData({.horizontalInterval = 1.0});
  EXPECT_EQ(lerp(gridA, gridB, 0.5).gridData.horizontalInterval, 0.0);
}

}  // namespace
}  // namespace quorvane::chart
