/*
 * Checks how a chart axis turns values into pixels, grid lines, titles and rectangles. The tests
 * build small axis descriptions, pass them to the geometry, title and layout functions, and
 * compare the results with figures worked out by hand. Axis data carries its range, its linear or
 * logarithmic mode and optional intervals, from which grid steps and title positions follow. The
 * layout tests start instead from a box size, title reserves and a border, and the last one feeds
 * a computed layout into the painter's title placement.
 */
#include <gtest/gtest.h>

#include "app/chart/axis_chart_geometry.h"
#include "app/chart/axis_chart_layout.h"
#include "app/chart/axis_chart_scaffold_painter.h"
#include "app/chart/chart_utils.h"
#include "app/chart/side_titles_layout.h"

#include <cmath>
#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

AxisChartData axisData(double minX, double maxX, double minY, double maxY) {
  AxisChartData d;
  d.minX = minX;
  d.maxX = maxX;
  d.minY = minY;
  d.maxY = maxY;
  return d;
}

// A size mismatch ends this helper before the loop can index past the shorter vector, but the
// calling test carries on, since a gtest ASSERT returns from the function it stands in.
void expectValues(const std::vector<double>& got, const std::vector<double>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
}

// Pixel y runs downwards, so the fraction of the range is flipped: on -1..1 over 100 px, 0.5 lies
// 1.5 / 2 = 0.75 of the way up, which is pixel 25.
TEST(AxisChartGeometryTest, ValuesMapOntoThePlottingArea) {
  const AxisChartData d = axisData(0, 10, -1, 1);
  EXPECT_DOUBLE_EQ(AxisChartGeometry::pixelX(0, 200, d), 0);
  EXPECT_DOUBLE_EQ(AxisChartGeometry::pixelX(5, 200, d), 100);
  EXPECT_DOUBLE_EQ(AxisChartGeometry::pixelX(15, 200, d), 300);  // not clamped
  EXPECT_DOUBLE_EQ(AxisChartGeometry::pixelY(-1, 100, d), 100);  // minY on the bottom edge
  EXPECT_DOUBLE_EQ(AxisChartGeometry::pixelY(1, 100, d), 0);
  EXPECT_DOUBLE_EQ(AxisChartGeometry::pixelY(0.5, 100, d), 25);
  // A range of zero width has no scale to divide by. Any value then lands on the axis origin: the
  // left edge for x, the bottom edge (the full height) for y.
  const AxisChartData flat = axisData(3, 3, 2, 2);
  EXPECT_EQ(AxisChartGeometry::pixelX(100, 200, flat), 0);
  EXPECT_EQ(AxisChartGeometry::pixelY(-100, 100, flat), 100);
}

TEST(AxisChartGeometryTest, LinearGridLinesLieStrictlyInside) {
  AxisChartData d = axisData(0, 10, 0, 100);
  // The names refer to the lines, not the direction of stepping: verticalInterval spaces the
  // vertical lines along x, and horizontalInterval spaces the horizontal ones along y. Lines on
  // the range's own ends are left out, so 0 and 10 are missing below.
  d.gridData = PwGridData({.horizontalInterval = 20.0, .verticalInterval = 2.5});
  expectValues(AxisChartGeometry::verticalGridValues(d, 800), {2.5, 5, 7.5});
  expectValues(AxisChartGeometry::horizontalGridValues(d, 400), {20, 40, 60, 80});
  // Automatic: 400 px allow 10 lines, 10 / 10 = 1.
  d.gridData = PwGridData();
  expectValues(AxisChartGeometry::verticalGridValues(d, 400), {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// On a log axis the range is in exponents, so a step of 1 is one decade and smaller steps are
// raised to it. The two axes differ in what happens to an automatic step above 1.
TEST(AxisChartGeometryTest, LogGridStepsDifferBetweenXAndY) {
  struct Case {
    AxisMode mode;
    std::optional<double> given;
    double size, extent;
    double expected;
  };
  // The automatic step allows one line per 40 px: 80 px give 2 lines and 5 / 2 = 2.5, cut to 2 in
  // log mode and kept in linear mode. At 800 px, 3 / 20 = 0.15 is first rounded to 0.2.
  const Case cases[] = {
      {AxisMode::log, std::nullopt, 800, 3, 1},  // efficient 0.2 truncated to 0, raised to 1
      {AxisMode::log, 1.5, 800, 3, 1.5},         // a given step is not truncated
      {AxisMode::log, 0.5, 800, 3, 1},
      {AxisMode::log, std::nullopt, 80, 5, 2},  // automatic 2.5 truncated on x ...
      {AxisMode::linear, std::nullopt, 80, 5, 2.5},
  };
  for (const auto& c : cases) {
    AxisChartData d = axisData(0, c.extent, 0, c.extent);
    d.xAxisMode = d.yAxisMode = c.mode;
    d.gridData = PwGridData({.horizontalInterval = c.given, .verticalInterval = c.given});
    EXPECT_DOUBLE_EQ(AxisChartGeometry::verticalGridStep(d, c.size), c.expected);
  }
  // Along y the floor of 1 still holds, for given and automatic steps alike, but fractions above
  // it survive.
  const Case yCases[] = {
      {AxisMode::log, 2.5, 800, 3, 2.5},
      {AxisMode::log, 0.4, 800, 3, 1},
      {AxisMode::log, std::nullopt, 80, 5, 2.5},  // ... but not on y
      {AxisMode::log, std::nullopt, 600, 3, 1},   // automatic 0.2 becomes 1
  };
  for (const auto& c : yCases) {
    AxisChartData d = axisData(0, c.extent, 0, c.extent);
    d.yAxisMode = c.mode;
    d.gridData = PwGridData({.horizontalInterval = c.given});
    EXPECT_DOUBLE_EQ(AxisChartGeometry::horizontalGridStep(d, c.size), c.expected);
  }
  AxisChartData d = axisData(0, 3, 0, 1);
  d.xAxisMode = AxisMode::log;
  expectValues(AxisChartGeometry::verticalGridValues(d, 800), {1, 2});
}

// Both axes get the same range and mode, so one record serves the left and the bottom side; top
// and right show no titles. Without an interval the step is automatic.
AxisChartData titledData(double min, double max, AxisMode mode, std::optional<double> interval = {}) {
  AxisChartData d = axisData(min, max, min, max);
  d.xAxisMode = d.yAxisMode = mode;
  const AxisTitles shown{.sideTitles = SideTitles({.showTitles = true, .interval = interval})};
  d.titles =
      PwTitlesData{.leftTitles = shown, .topTitles = AxisTitles{}, .rightTitles = AxisTitles{}, .bottomTitles = shown};
  return d;
}

// The bounds are exponents, about log10 of 20 and of 20000, so the whole decades inside are 2, 3
// and 4. Titles carry the power of ten as their value, while their place comes from the exponent:
// (2 - 1.301) / 3 * 600 = 139.8 px for 100.
TEST(SideTitlesLayoutTest, LogTitlesFallOnWholeDecades) {
  const AxisChartData d = titledData(1.301, 4.301, AxisMode::log, 0.5);  // the interval is not used
  std::vector<TitleMeta> metas;
  AxisChartData recorded = d;
  // The builder records what it is handed during makeTitles. Returning an empty title does not
  // remove the entry from the result, as the size check shows.
  recorded.titles.bottomTitles.sideTitles.getTitlesWidget = [&](double, const TitleMeta& m) {
    metas.push_back(m);
    return SideTitle{};
  };
  const auto titles = SideTitlesLayout::makeTitles(AxisSide::bottom, 600, recorded);
  ASSERT_EQ(titles.size(), 3u);
  const double values[] = {100, 1000, 10000};
  const double t[] = {0.699 / 3, 1.699 / 3, 2.699 / 3};
  for (size_t i = 0; i < 3; ++i) {
    // The tolerance grows with the value, because rounding error in a power of ten is relative to
    // its size.
    EXPECT_NEAR(titles[i].metaData.value, values[i], values[i] * 1e-12);
    EXPECT_NEAR(titles[i].metaData.location, t[i] * 600, 1e-6);
  }
  ASSERT_EQ(metas.size(), 3u);
  // The range handed to the builder stays in exponents, unlike the value beside it.
  EXPECT_EQ(metas[0].min, 1.301);
  EXPECT_EQ(metas[0].max, 4.301);
  EXPECT_EQ(metas[1].formattedValue, "1K");
  EXPECT_EQ(metas[2].axisSide, AxisSide::bottom);

  // Decades on the very ends, here 10 and 10000, get no title, in contrast to linear axes. The
  // value 100 is a third of the way up, so it sits at 600 * (1 - 1/3) = 400.
  const auto ends = SideTitlesLayout::titleValues(AxisSide::left, 600, titledData(1, 4, AxisMode::log));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_DOUBLE_EQ(ends[0].value, 100);
  EXPECT_DOUBLE_EQ(ends[0].location, 400);  // a left strip: larger values sit higher
  EXPECT_DOUBLE_EQ(ends[1].value, 1000);
  EXPECT_TRUE(SideTitlesLayout::titleValues(AxisSide::left, 600, titledData(2, 2, AxisMode::log)).empty());
}

TEST(SideTitlesLayoutTest, LogTitlesBelowOneTenthShowTheirValue) {
  // Exponents -5 .. 1 on a left axis: one decimal would read every decade below 0.1 as "0".
  std::vector<QString> texts;
  AxisChartData d = titledData(-5.5, 1.5, AxisMode::log);
  d.titles.leftTitles.sideTitles.getTitlesWidget = [&](double, const TitleMeta& m) {
    texts.push_back(m.formattedValue);
    return SideTitle{};
  };
  SideTitlesLayout::makeTitles(AxisSide::left, 600, d);
  EXPECT_EQ(texts, (std::vector<QString>{"1e-5", "0.0001", "0.001", "0.01", "0.1", "1", "10"}));
  struct Case {
    double value;
    const char* text;
  };
  // These values also cover numbers between decades: 0.0316 is shortened to two significant
  // digits, and very small ones switch to exponent form.
  for (const Case c : {Case{0.05, "0.05"}, Case{0.0316, "0.032"}, Case{3e-7, "3e-7"}, Case{1e-14, "1e-14"},
                       Case{0.5, "0.5"}, Case{2000, "2K"}})
    EXPECT_EQ(SideTitlesLayout::formatLogTitle(c.value), c.text) << c.value;
}

TEST(AxisStepBoundTest, StepsFinerThanThePixelsAreWidenedOnTheSameGrid) {
  // A 1e-6 step over 0..1 on 100 pixels asked for a million lines and titles.
  AxisChartData d = axisData(0, 1, 0, 1);
  d.gridData = PwGridData({.horizontalInterval = 1e-6, .verticalInterval = 1e-6});
  const auto vertical = AxisChartGeometry::verticalGridValues(d, 100);
  const auto horizontal = AxisChartGeometry::horizontalGridValues(d, 100);
  EXPECT_LE(vertical.size(), 200u);
  // The lower bound guards against widening too far, which would leave fewer lines than the pixels
  // can show.
  EXPECT_GE(vertical.size(), 100u);
  EXPECT_LE(horizontal.size(), 200u);
  // Still on the grid: whole multiples of the step from the baseline.
  for (double v : vertical) EXPECT_NEAR(std::round(v / 1e-6) * 1e-6, v, 1e-12);
  d.titles.leftTitles.sideTitles = SideTitles({.showTitles = true, .interval = 1e-6});
  // Titles include the two ends of the range, hence the allowance of two above the grid's limit.
  EXPECT_LE(SideTitlesLayout::titleValues(AxisSide::left, 100, d).size(), 202u);
  // A step the pixels can show is kept as it is.
  EXPECT_EQ(Utils::boundedInterval(0.1, 1, 100), 0.1);
  // The limit is two steps per pixel: 1 / 200 = 5e-3, five times the step asked for. A whole
  // multiple keeps the lines on the original grid.
  EXPECT_EQ(Utils::boundedInterval(1e-3, 1, 100), 5e-3);
  EXPECT_TRUE(std::isnan(Utils::boundedInterval(std::nan(""), 1, 100)));
}

// Both ends are titled even when they are off the step, and the inner titles are multiples of the
// step, not offsets from the minimum: 3..97 by 20 gives 20, 40 and so on, not 23, 43. A flat range
// gives a single title at the axis origin. Empty locations mean that the case checks values alone.
TEST(SideTitlesLayoutTest, LinearTitlesIncludeTheEnds) {
  struct Case {
    AxisSide side;
    double min, max;
    std::optional<double> interval;
    std::vector<double> values;
    std::vector<double> locations;
  };
  const Case cases[] = {
      {AxisSide::left, 0, 100, 20.0, {0, 20, 40, 60, 80, 100}, {500, 400, 300, 200, 100, 0}},
      {AxisSide::bottom, 3, 97, 20.0, {3, 20, 40, 60, 80, 97}, {}},
      {AxisSide::bottom, 5, 5, std::nullopt, {5}, {0}},
      {AxisSide::left, 5, 5, std::nullopt, {5}, {500}},
  };
  for (const auto& c : cases) {
    const auto got = SideTitlesLayout::titleValues(c.side, 500, titledData(c.min, c.max, AxisMode::linear, c.interval));
    ASSERT_EQ(got.size(), c.values.size()) << c.min << ".." << c.max;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].value, c.values[i], 1e-9);
      if (!c.locations.empty()) {
        EXPECT_NEAR(got[i].location, c.locations[i], 1e-9);
      }
    }
  }
}

TEST(SideTitlesLayoutTest, ChartSuppliedXTitlesAndHiddenSides) {
  const AxisChartData d = titledData(0, 1, AxisMode::linear);
  // Supplied titles are returned as they are, without a check against the range: value 2 lies
  // outside 0..1 and is kept. An empty list means no titles, which differs from passing no list.
  const std::vector<AxisSideTitleMetaData> groups = {{0, 48}, {1, 100}, {2, 152}};
  EXPECT_EQ(SideTitlesLayout::titleValues(AxisSide::bottom, 200, d, groups), groups);
  EXPECT_TRUE(SideTitlesLayout::titleValues(AxisSide::bottom, 200, d, std::vector<AxisSideTitleMetaData>{}).empty());
  // The left side ignores them.
  EXPECT_FALSE(SideTitlesLayout::titleValues(AxisSide::left, 200, d, groups) == groups);
  // A side that shows no titles makes none.
  EXPECT_TRUE(SideTitlesLayout::makeTitles(AxisSide::top, 200, d).empty());
  const auto made = SideTitlesLayout::makeTitles(AxisSide::bottom, 200, d, groups);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[2].title.text, "2");
  EXPECT_EQ(made[2].title.space, 8);
}

TEST(AxisChartLayoutTest, TitlesAndBorderInsetThePlottingArea) {
  PwTitlesData titles{.leftTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .reservedSize = 60})},
                      .topTitles = AxisTitles{},
                      .rightTitles = AxisTitles{},
                      .bottomTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true})}};
  const PwBorderData border{true, PwBorder::all(Qt::black, 1)};
  const auto layout = AxisChartLayout::compute(QSizeF(800, 400), titles, border);
  // The left reserve of 60 and the border's 1 put the plot at x = 61. The bottom strip uses the
  // default reserve of 22, and the border takes 2 off each dimension, leaving 738 x 376.
  EXPECT_EQ(layout.plotRect, QRectF(61, 1, 800 - 60 - 2, 400 - 22 - 2));
  EXPECT_EQ(layout.borderRect, QRectF(60, 0, 740, 378));
  EXPECT_TRUE(layout.showsTitles(AxisSide::left));
  EXPECT_FALSE(layout.showsTitles(AxisSide::top));
  // Strips run along the plot's length, not the border's, so a title location counts from the same
  // origin as a plotted pixel.
  EXPECT_EQ(layout.strip(AxisSide::left), QRectF(0, 1, 60, 376));
  EXPECT_EQ(layout.strip(AxisSide::bottom), QRectF(61, 378, 738, 22));
  EXPECT_EQ(layout.axisViewSize(AxisSide::left), 376);
  EXPECT_EQ(layout.axisViewSize(AxisSide::bottom), 738);

  // Hidden titles leave the whole box less the border; a zero reserve makes no strip.
  titles.show = false;
  EXPECT_EQ(AxisChartLayout::compute(QSizeF(800, 400), titles, border).plotRect, QRectF(1, 1, 798, 398));
  titles.show = true;
  titles.leftTitles.sideTitles.reservedSize = 0;
  // A border that is not shown takes no room, whatever its sides say.
  const auto noLeft = AxisChartLayout::compute(QSizeF(800, 400), titles, PwBorderData{false, PwBorder::all()});
  EXPECT_FALSE(noLeft.showsTitles(AxisSide::left));
  EXPECT_EQ(noLeft.plotRect, QRectF(0, 0, 800, 378));
  // Default titles on all four sides, and a box too small for them.
  const auto tiny = AxisChartLayout::compute(QSizeF(50, 40), PwTitlesData{}, border);
  // Reserves larger than the box are cut off at zero, so the plot size does not turn negative.
  EXPECT_EQ(tiny.plotRect.width(), 0);
  EXPECT_EQ(tiny.plotRect.height(), 0);
}

// A title on an end of the axis is centred on its value unless the chart's box would cut it: the
// last x title ("1" at the right end of a time axis) stays whole, moved back along its strip.
TEST(AxisChartLayoutTest, EndTitlesStayWholeInsideTheBox) {
  PwTitlesData titles{.leftTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .reservedSize = 40})},
                      .topTitles = AxisTitles{},
                      .rightTitles = AxisTitles{},
                      .bottomTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true})}};
  // With 40 reserved on the left and the default 22 below, the axes are 360 and 278 long.
  const auto layout = AxisChartLayout::compute(QSizeF(400, 300), titles, PwBorderData{false, PwBorder::all()});
  const QSizeF text(20, 14);
  const double width = layout.axisViewSize(AxisSide::bottom);
  const double height = layout.axisViewSize(AxisSide::left);
  struct Case {
    AxisSide side;
    double location;
    QRectF expected;
  };
  // Locations count from the plot's edge, so the x cases add 40. Centred on pixel 400, the last
  // title would span 390..410 and is moved to 380..400; the first spans 30..50 and stays. On the
  // left, text ends 8 before the strip's inner edge, and the top title moves from -7 to 0.
  const Case cases[] = {
      // Bottom: the right end moved left to the box's edge, the middle centred, the left end
      // reaching into the left strip as before (the box still holds it).
      {AxisSide::bottom, width, QRectF(400 - 20, layout.strip(AxisSide::bottom).top() + 8, 20, 14)},
      {AxisSide::bottom, width / 2, QRectF(40 + width / 2 - 10, layout.strip(AxisSide::bottom).top() + 8, 20, 14)},
      {AxisSide::bottom, 0, QRectF(40 - 10, layout.strip(AxisSide::bottom).top() + 8, 20, 14)},
      // Left: the top end moved down to the box's top edge.
      {AxisSide::left, 0, QRectF(40 - 8 - 20, 0, 20, 14)},
      {AxisSide::left, height / 2, QRectF(40 - 8 - 20, height / 2 - 7, 20, 14)},
  };
  for (const Case& c : cases) {
    const QRectF rect = AxisChartScaffoldPainter::titleRect(layout, c.side, c.location, text, 8);
    EXPECT_EQ(rect, c.expected) << static_cast<int>(c.side) << " at " << c.location;
    EXPECT_TRUE(layout.box.contains(rect));
  }
}

}  // namespace
}  // namespace quorvane::chart
