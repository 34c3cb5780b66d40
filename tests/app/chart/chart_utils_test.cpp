#include "app/chart/chart_utils.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <cmath>
#include <limits>

#include "app/chart/dash_path.h"
#include "app/chart/pw_spot.h"
#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

constexpr double kUtilsNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RoundIntervalTest, RoundsToOneTwoFiveOrTenTimesAPowerOfTen) {
  struct Case {
    double input;
    double expected;
  };
  const Case cases[] = {
      {1.5, 1},       {1.6, 2},    {2.59, 2},    {2.6, 5}, {7.59, 5},  {7.6, 10},  {760, 1000}, {123, 100},
      {0.0123, 0.01}, {0.37, 0.5}, {0.05, 0.05}, {1, 1},   {0.2, 0.2}, {6.667, 5}, {8, 10},     {1234.5, 1000},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Utils::roundInterval(c.input), c.expected) << c.input;
  EXPECT_EQ(Utils::roundInterval(0.0000005), 0.0000005);
  EXPECT_EQ(Utils::roundInterval(-3), -3);
}

TEST(EfficientIntervalTest, OneIntervalPerFortyPixels) {
  struct Case {
    double size, extent, expected;
  };
  const Case cases[] = {
      {600, 100, 5},   // 15 allowed, 6.667 rounds to 5
      {600, 120, 10},  // 8 rounds to 10
      {80, 100, 50},   // 2 allowed: unrounded
      {20, 100, 100},  // allowed raised to 1
      {600, 0, 1},    {600, 3, 0.2}, {80, 5, 2.5},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(Utils::getEfficientInterval(c.size, c.extent), c.expected) << c.size << " " << c.extent;
  // An infinite view cannot be divided; the NaN it gives makes the axis walk produce nothing.
  EXPECT_TRUE(std::isnan(Utils::getEfficientInterval(kInf, 100)));
  EXPECT_TRUE(AxisChartHelper::iterateThroughAxis(0, 100, 0, Utils::getEfficientInterval(kUtilsNaN, 100)).empty());
}

TEST(BestInitialIntervalValueTest, FirstGridValueAtOrAboveMin) {
  EXPECT_DOUBLE_EQ(Utils::getBestInitialIntervalValue(3, 97, 20, 0), 20);
  EXPECT_DOUBLE_EQ(Utils::getBestInitialIntervalValue(0, 100, 20, 0), 0);
  EXPECT_DOUBLE_EQ(Utils::getBestInitialIntervalValue(3, 10, 20, 0), 3);  // remainder 17 > extent 7
  EXPECT_DOUBLE_EQ(Utils::getBestInitialIntervalValue(-7, 50, 5, 1), -4);
}

using Values = std::vector<double>;

TEST(IterateThroughAxisTest, ValuesOnTheGridWithAndWithoutEnds) {
  struct Case {
    double min, max, baseline, interval;
    bool minIncluded, maxIncluded;
    Values expected;
  };
  const Case cases[] = {
      {0, 100, 0, 25, true, true, {0, 25, 50, 75, 100}},
      {0, 100, 0, 25, false, false, {25, 50, 75}},
      {3, 97, 0, 20, true, true, {3, 20, 40, 60, 80, 97}},
      {3, 97, 0, 20, false, false, {20, 40, 60, 80}},
      {0, 10, 0, 2.5, false, false, {2.5, 5, 7.5}},
      {5, 5, 0, 1, true, true, {5}},
      {1, 4, 0, 1, false, false, {2, 3}},
      {10, 0, 0, 5, true, true, {}},   // max below min: nothing between the ends
      {10, 1, 0, 5, true, true, {1}},  // ... and an off-grid end is still produced
  };
  for (const auto& c : cases) {
    const Values got =
        AxisChartHelper::iterateThroughAxis(c.min, c.max, c.baseline, c.interval, c.minIncluded, c.maxIncluded);
    ASSERT_EQ(got.size(), c.expected.size()) << c.min << ".." << c.max << " by " << c.interval;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9);
  }
}

TEST(IterateThroughAxisTest, TerminatesForEveryInput) {
  // Refused intervals produce nothing at all.
  for (double interval : {0.0, -1.0, kUtilsNaN, kInf, -kInf})
    EXPECT_TRUE(AxisChartHelper::iterateThroughAxis(0, 100, 0, interval).empty()) << interval;
  for (double end : {kUtilsNaN, kInf, -kInf}) {
    EXPECT_TRUE(AxisChartHelper::iterateThroughAxis(end, 100, 0, 1).empty());
    EXPECT_TRUE(AxisChartHelper::iterateThroughAxis(0, end, 0, 1).empty());
  }
  // An interval lost in the precision of the values: the walk stops when it no longer advances.
  const Values stuck = AxisChartHelper::iterateThroughAxis(1e17, 1e17 + 1e3, 0, 1, false, false);
  EXPECT_LE(stuck.size(), 2u);
  // A tiny interval over a huge extent is bounded.
  const Values many = AxisChartHelper::iterateThroughAxis(0, 1e12, 0, 1e-3);
  EXPECT_LE(many.size(), AxisChartHelper::kMaxValues + 1);
}

TEST(FormatNumberTest, ShortTextWithSuffix) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {1500, "1.5K"},
      {1000, "1K"},
      {2500000, "2.5M"},
      {-1234, "-1.2K"},
      {12.34, "12.3"},
      {7, "7"},
      {999.96, "1000"},
      {0.25, "0.3"},
      {1250, "1.3K"},
      {-0.04, "-0"},
      {0.35, "0.3"},  // 0.35 is stored just
                      // below the tie
      {3e9, "3B"},
      {1.25e9, "1.3B"},
      {0, "0"},
      {100, "100"},
      {10000, "10K"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::formatNumber(c.value), QString(c.expected)) << c.value;
}

TEST(ChartColorTest, DarkenScalesTheChannelsAndKeepsAlpha) {
  const QColor dark = darken(QColor(100, 200, 50, 128), 40);
  EXPECT_EQ(dark, QColor(60, 120, 30, 128));
  EXPECT_EQ(darken(chartBlueGrey(), 15), QColor(82, 106, 118));  // 96*.85=81.6, 125*.85=106.25, 139*.85=118.15
}

TEST(BorderVisibilityTest, WidthsAndColoursDecide) {
  EXPECT_FALSE(PwBorder::all(Qt::black, 0).isVisible());
  EXPECT_FALSE(PwBorder::all(Qt::transparent, 1).isVisible());
  PwBorder one = PwBorder::all(Qt::transparent, 1);
  one.bottom.color = Qt::red;
  EXPECT_TRUE(one.isVisible());
  EXPECT_FALSE((PwBorderData{false, PwBorder::all()}).isVisible());
  EXPECT_EQ(Utils::normalizeBorderSide(std::nullopt, 8), (BorderSide{Qt::black, 0}));
  EXPECT_EQ(Utils::normalizeBorderSide(BorderSide{Qt::red, 6}, 8), (BorderSide{Qt::red, 4}));
}

TEST(DashPathTest, DashesFollowThePatternAlongTheLine) {
  QPainterPath line;
  line.moveTo(0, 0);
  line.lineTo(30, 0);
  const QPainterPath dashed = toDashedPath(line, std::vector<int>{8, 4});
  const auto parts = dashed.toSubpathPolygons();
  ASSERT_EQ(parts.size(), 3);
  const double expected[3][2] = {{0, 8}, {12, 20}, {24, 30}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(parts[i].first().x(), expected[i][0]);
    EXPECT_DOUBLE_EQ(parts[i].last().x(), expected[i][1]);
  }
  // Without a pattern the path is drawn as it is.
  EXPECT_EQ(toDashedPath(line, std::nullopt), line);
  // A pattern that never advances cannot hang the painter.
  EXPECT_EQ(toDashedPath(line, std::vector<int>{0, 0}), line);
}

TEST(DashPathTest, PatternCarriesOverCornersAndContours) {
  QPainterPath path;
  path.moveTo(0, 0);
  path.lineTo(10, 0);
  path.lineTo(10, 10);  // the first dash turns the corner
  path.moveTo(100, 0);
  path.lineTo(120, 0);
  const auto parts = toDashedPath(path, std::vector<int>{12, 4}).toSubpathPolygons();
  // First contour (20 long): dash 12 round the corner, gap 4, dash 12 cut at the end. The second
  // starts drawing again but with the pattern's next value (4), then a gap of 12 and a dash of 4.
  ASSERT_EQ(parts.size(), 4);
  EXPECT_EQ(parts[0], QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(10, 2)}));
  EXPECT_EQ(parts[1], QPolygonF({QPointF(10, 6), QPointF(10, 10)}));
  EXPECT_EQ(parts[2], QPolygonF({QPointF(100, 0), QPointF(104, 0)}));
  EXPECT_EQ(parts[3], QPolygonF({QPointF(116, 0), QPointF(120, 0)}));
}

TEST(DashPathTest, ALineFarOutsideCostsOnlyItsVisibleDashes) {
  const DashArray pattern{{8, 4}};
  const QRectF visible(0, 0, 200, 100);
  // A line of 2e9 units through the visible area: the dashes there only, in the phase they would
  // have if the whole line were dashed (the line starts 1e9 - 6 left of the area).
  const auto dashes = dashSegments(QPointF(-1e9 + 6, 50), QPointF(1e9, 50), pattern, visible);
  EXPECT_LE(dashes.size(), 20u);
  ASSERT_GE(dashes.size(), 16u);
  // 1e9 - 6 is 83333332 periods and 10 units: the area's left edge lies in a gap, 2 before the
  // next dash.
  EXPECT_NEAR(dashes[0].x1(), 2, 1e-5);
  EXPECT_NEAR(dashes[0].x2(), 10, 1e-5);
  EXPECT_NEAR(dashes[1].x1(), 14, 1e-5);
  // Wholly outside: nothing; without a pattern, the visible part in one piece.
  EXPECT_TRUE(dashSegments(QPointF(-1e9, 500), QPointF(1e9, 500), pattern, visible).empty());
  const auto solid = dashSegments(QPointF(-1e9, 50), QPointF(1e9, 50), std::nullopt, visible);
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_NEAR(solid[0].x1(), 0, 1e-3);
  EXPECT_NEAR(solid[0].x2(), 200, 1e-3);
  // An odd pattern repeats after twice its values (dash 3, gap 3, dash 3 ...).
  const auto odd = dashSegments(QPointF(0, 0), QPointF(12, 0), DashArray{{3}}, QRectF());
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[1].x1(), 6);
}

TEST(SplitByNullSpotsTest, NullSpotsSeparateRuns) {
  const PwSpot n = PwSpot::nullSpot();
  using Spots = std::vector<PwSpot>;
  EXPECT_TRUE(splitByNullSpots({}).empty());
  EXPECT_EQ(splitByNullSpots(Spots{{0, 0}, {1, 1}}).size(), 1u);
  const auto runs = splitByNullSpots(Spots{n, {0, 0}, {1, 1}, n, n, {3, 3}, {4, 4}, n});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (Spots{{0, 0}, {1, 1}}));
  EXPECT_EQ(runs[1], (Spots{{3, 3}, {4, 4}}));
  // One NaN coordinate is not a gap.
  EXPECT_EQ(splitByNullSpots(Spots{{kUtilsNaN, 1}, {1, 1}}).size(), 1u);
}

}  // namespace
}  // namespace quorvane::chart
