/*
 * Checks the value records behind the charts and the helpers that derive extremes, axis limits,
 * logarithmic spots and touch markers from them. Spots go into a bar, bars go into the chart data,
 * and limits that are not given are worked out from the spots. NaN runs through many tests: a spot
 * with a non-finite coordinate is a gap that extremes and limits skip, yet NaN equals NaN when
 * records are compared. The limits helper keeps a cache between calls, so the test for it depends
 * on which line sets were asked for before.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <concepts>
#include <limits>
#include <stdexcept>

#include "app/chart/chart_utils.h"
#include "app/chart/line_chart_axis_mode_helper.h"
#include "app/chart/line_chart_data.h"
#include "app/chart/line_chart_helper.h"
#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Spots = std::vector<PwSpot>;

// Equal spots and colour give equal lines on separate calls, which the cache test relies on.
LineChartBarData bar(Spots spots, QColor color = Qt::blue) {
  return LineChartBarData({.spots = std::move(spots), .color = color, .lineWidth = 1});
}

// Returns the message of the std::invalid_argument that make throws, or an empty text if it throws
// nothing, so expecting "" means the arguments were accepted. An exception of another type is not
// caught here and fails the test.
template <typename F>
std::string errorOf(F&& make) {
  try {
    make();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(ChartRecordDefaultsTest, TitlesGridAndModes) {
  const PwTitlesData titles;
  EXPECT_TRUE(titles.show);
  EXPECT_TRUE(titles.leftTitles.sideTitles.showTitles);
  EXPECT_EQ(titles.leftTitles.sideTitles.reservedSize, 44);
  EXPECT_EQ(titles.rightTitles.sideTitles.reservedSize, 44);
  EXPECT_EQ(titles.topTitles.sideTitles.reservedSize, 30);
  EXPECT_EQ(titles.bottomTitles.sideTitles.reservedSize, 30);
  // A bare AxisTitles is hidden and reserves 22, so the 44 and 30 above belong to PwTitlesData and
  // are not the general default.
  const AxisTitles axisTitles;
  EXPECT_FALSE(axisTitles.sideTitles.showTitles);
  EXPECT_EQ(axisTitles.sideTitles.reservedSize, 22);
  EXPECT_EQ(axisTitles.axisNameSize, 16);

  const LineChartData data;
  EXPECT_EQ(data.xAxisMode, AxisMode::linear);
  EXPECT_EQ(data.yAxisMode, AxisMode::linear);
  EXPECT_EQ(toString(AxisMode::log), "AxisMode.log");
  EXPECT_EQ(toString(AxisSide::bottom), "AxisSide.bottom");
  EXPECT_FALSE(data.clipData.any());
  EXPECT_EQ(data.backgroundColor.alpha(), 0);
  EXPECT_TRUE(data.extraLinesData.extraLinesOnTop);

  const PwLine grid = defaultGridLine(3);
  EXPECT_EQ(grid.color, QColor::fromRgba(0xFF607D8B));
  EXPECT_EQ(grid.strokeWidth, 0.4);
  EXPECT_EQ(grid.dashArray, (std::vector<int>{8, 4}));
  EXPECT_FALSE(VerticalLineLabel().show());
  // 2.25 is held exactly in binary, so cutting it to one decimal is a true tie; the expected text
  // goes to the even digit, 2.2 and not 2.3.
  EXPECT_EQ(defaultLineLabelResolver()(VerticalLine{.x = 2.25}), "2.2");
}

TEST(ChartRecordChecksTest, ZeroIntervalsAreRefusedWithTheirTexts) {
  EXPECT_EQ(errorOf([] { PwGridData({.horizontalInterval = 0.0}); }), "PwGridData.horizontalInterval couldn't be zero");
  EXPECT_EQ(errorOf([] { PwGridData({.verticalInterval = 0.0}); }), "PwGridData.verticalInterval couldn't be zero");
  // With both intervals zero, the horizontal one is reported.
  EXPECT_EQ(errorOf([] { PwGridData({.horizontalInterval = 0.0, .verticalInterval = 0.0}); }),
            "PwGridData.horizontalInterval couldn't be zero");
  EXPECT_EQ(errorOf([] { SideTitles({.interval = 0.0}); }), "SideTitles.interval couldn't be zero");
  // Absent means automatic; negative intervals are accepted.
  EXPECT_EQ(errorOf([] { PwGridData({.horizontalInterval = -1.0}); }), "");
  EXPECT_EQ(errorOf([] { SideTitles({.interval = std::nullopt}); }), "");
}

TEST(PwSpotTest, NullSpotAndNaNEquality) {
  EXPECT_TRUE(PwSpot::nullSpot().isNull());
  EXPECT_TRUE((PwSpot{kNaN, kNaN}).isNull());
  // One NaN coordinate makes a gap but not the null spot, which needs both.
  EXPECT_FALSE((PwSpot{kNaN, 1}).isNull());
  EXPECT_EQ((PwSpot{kNaN, kNaN}), PwSpot::nullSpot());
  // Plain floating-point comparison would make this spot differ from itself.
  EXPECT_EQ((PwSpot{kNaN, 2}), (PwSpot{kNaN, 2}));
  EXPECT_NE((PwSpot{1, 2}), (PwSpot{1, 3}));
  EXPECT_EQ((PwSpot{1.5, -2}).toString(), "(1.5, -2)");
  // A spot of a line is another kind of record and never equals (or is) a plain spot.
  static_assert(!std::equality_comparable_with<PwSpot, LineBarSpot>);
}

TEST(ChartRecordEqualityTest, CallbacksCompareByIdentityAndNaNEqualsNaN) {
  // a and b hold copies of one GetTitle and are equal. c wraps its own lambda, and having the same
  // body does not make it equal.
  const GetTitle own([](double, const TitleMeta&) { return SideTitle{}; });
  const SideTitles a({.showTitles = true, .getTitlesWidget = own});
  const SideTitles b({.showTitles = true, .getTitlesWidget = own});
  const SideTitles c({.showTitles = true, .getTitlesWidget = [](double, const TitleMeta&) { return SideTitle{}; }});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // Two default records can only be equal if their default callbacks count as the same one.
  EXPECT_EQ(SideTitles(), SideTitles());
  EXPECT_EQ(PwGridData(), PwGridData());

  // NaN sits in a spot and in a limit, so comparing either with plain == would make two records
  // built from the same arguments unequal.
  LineChartData::Args args{.lineBarsData = {bar({{0, kNaN}, {1, 1}})}, .minX = kNaN};
  EXPECT_EQ(LineChartData(args), LineChartData(args));
  LineChartData::Args other = args;
  other.lineBarsData = {bar({{0, kNaN}, {1, 2}})};
  EXPECT_NE(LineChartData(args), LineChartData(other));
  other = args;
  other.yAxisMode = AxisMode::log;
  EXPECT_NE(LineChartData(args), LineChartData(other));
}

TEST(LineChartBarDataTest, SpotsAreSharedBetweenCopies) {
  const LineChartBarData line = bar({{0, 0}, {1, 1}});
  const LineChartBarData copy = line;
  // Compares addresses, not values: copying a line must not copy its spots.
  EXPECT_EQ(&line.spots(), &copy.spots());
  // The first argument would replace the spots; nullopt keeps them, and the shared list with them.
  const LineChartBarData marked = line.copyWith(std::nullopt, std::vector<int>{1});
  EXPECT_EQ(&line.spots(), &marked.spots());
  EXPECT_NE(line, marked);
  EXPECT_EQ(marked.showingIndicators(), (std::vector<int>{1}));
}

TEST(LineChartBarDataTest, ExtremeSpotsTieToTheEarliest) {
  const LineChartBarData line = bar({{2, 1}, {1, 1}, {1, 3}});
  // Two spots tie at x = 1 and the earlier (1, 1) wins; at y = 1 the earlier (2, 1) wins.
  // Reordering the spots would change these answers.
  EXPECT_EQ(*line.mostLeftSpot(), (PwSpot{1, 1}));
  EXPECT_EQ(*line.mostTopSpot(), (PwSpot{1, 3}));
  EXPECT_EQ(*line.mostBottomSpot(), (PwSpot{2, 1}));
  EXPECT_EQ(*line.mostRightSpot(), (PwSpot{2, 1}));
  // A spot with a NaN or infinite coordinate is a gap: it is never an extreme, not even first.
  const LineChartBarData withNaN = bar({{kNaN, 9}, {1, 1}, {kNaN, 5}, {3, kNaN}, {2, INFINITY}, {1.5, 2}});
  // Only (1, 1) and (1.5, 2) are finite in both coordinates. If one finite coordinate were enough,
  // (NaN, 9) would be the top and (3, NaN) the rightmost.
  EXPECT_EQ(*withNaN.mostLeftSpot(), (PwSpot{1, 1}));
  EXPECT_EQ(*withNaN.mostTopSpot(), (PwSpot{1.5, 2}));
  EXPECT_EQ(*withNaN.mostRightSpot(), (PwSpot{1.5, 2}));
  // Without a single finite spot there is no extreme, so the result has to be tested before it is
  // dereferenced.
  EXPECT_FALSE(bar({{kNaN, 1}, {2, kNaN}}).mostLeftSpot());
}

TEST(LineChartBarDataTest, OnlyNullSpotsHaveNoExtremesAndCopiesKeepTheirSettings) {
  LineChartBarData::Args args{.spots = {PwSpot::nullSpot(), PwSpot::nullSpot()},
                              .color = Qt::red,
                              .lineWidth = 3,
                              .dots = PwDotData{.show = false},
                              .shadow = PwShadow{Qt::black, QPointF(1, 1), 2}};
  const LineChartBarData line(args);
  EXPECT_FALSE(line.mostLeftSpot());
  EXPECT_FALSE(line.mostTopSpot());
  // New spots keep the other settings, but the extremes are worked out afresh: the original has
  // none, the copy finds (5, 6).
  const LineChartBarData copy = line.copyWith(Spots{{5, 6}});
  EXPECT_EQ(copy.lineWidth, 3);
  EXPECT_EQ(copy.dots, line.dots);
  EXPECT_EQ(copy.shadow, line.shadow);
  EXPECT_EQ(*copy.mostLeftSpot(), (PwSpot{5, 6}));
}

TEST(LineChartDataTest, AbsentLimitsComeFromTheSpots) {
  const std::vector<LineChartBarData> lines = {bar({{1, 5}, {3, -2}, PwSpot::nullSpot()})};
  const LineChartData data({.lineBarsData = lines});
  EXPECT_EQ(data.minX, 1);
  EXPECT_EQ(data.maxX, 3);
  EXPECT_EQ(data.minY, -2);
  EXPECT_EQ(data.maxY, 5);
  // Each limit is filled in on its own: minX and maxY are kept as given, while maxX still comes
  // from the spots.
  const LineChartData given({.lineBarsData = lines, .minX = -10.0, .maxY = 100.0});
  EXPECT_EQ(given.minX, -10);
  EXPECT_EQ(given.maxX, 3);
  EXPECT_EQ(given.maxY, 100);

  // With no lines the limits fall back to 0 rather than to infinities or NaN.
  const LineChartData empty;
  EXPECT_EQ(empty.minX, 0);
  EXPECT_EQ(empty.maxX, 0);
  EXPECT_EQ(empty.minY, 0);
  EXPECT_EQ(empty.maxY, 0);
}

TEST(LineChartHelperTest, EqualLinesAreServedFromTheCache) {
  const std::vector<LineChartBarData> lines = {bar({{11, 5}, {13, -2}})};
  // Expects a miss, so no earlier call in the same process may have used an equal line set.
  const auto first = LineChartHelper::calculateMaxAxisValues(lines);
  EXPECT_FALSE(first.fromCache);
  // An equal list built anew (other spot objects) is found by value.
  const auto second = LineChartHelper::calculateMaxAxisValues({bar({{11, 5}, {13, -2}})});
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.minX, 11);
  EXPECT_EQ(second.maxY, 5);
  // The cache is bounded: after many other line sets the first is computed again, equally.
  for (int i = 0; i < static_cast<int>(LineChartHelper::kCacheSize) + 2; ++i)
    LineChartHelper::calculateMaxAxisValues({bar({{100.0 + i, 1}})});
  // The loop asked for kCacheSize + 2 different sets, more than the cache holds. Their x starts at
  // 100, so none of them equals the first set and keeps it alive.
  const auto again = LineChartHelper::calculateMaxAxisValues(lines);
  EXPECT_FALSE(again.fromCache);
  EXPECT_EQ(again.minX, first.minX);
  EXPECT_EQ(again.maxX, first.maxX);
  EXPECT_EQ(again.minY, first.minY);
  EXPECT_EQ(again.maxY, first.maxY);
}

TEST(LineChartHelperTest, LinesOfOnlyNullSpotsArePassedOver) {
  // Empty and null-only lines add nothing, not even a 0. The last line starts with a null spot but
  // still supplies minX = -1, so a line must not be judged by its first spot.
  const auto values = LineChartHelper::calculateMaxAxisValues(
      {bar({}), bar({PwSpot::nullSpot()}), bar({{2, 7}, {4, 1}}), bar({PwSpot::nullSpot(), {-1, 3}})});
  EXPECT_EQ(values.minX, -1);
  EXPECT_EQ(values.maxX, 4);
  EXPECT_EQ(values.minY, 1);
  EXPECT_EQ(values.maxY, 7);
  const auto none = LineChartHelper::calculateMaxAxisValues({bar({PwSpot::nullSpot()})});
  EXPECT_EQ(none, (LineChartMinMaxAxisValues{0, 0, 0, 0, false}));
}

TEST(LineChartHelperTest, LimitsComeFromFiniteValuesOnly) {
  // A first point with a NaN y made every limit NaN and the whole chart blank.
  struct Case {
    const char* name;
    Spots spots;
    LineChartMinMaxAxisValues expected;
  };
  // A spot counts only when both coordinates are finite. In the infinities row the first two spots
  // drop out whole, so minY is 2 and not the 1 of the first spot.
  const Case cases[] = {
      {"NaN y first", {{0, kNaN}, {1, 2}, {3, -1}}, {1, 3, -1, 2, false}},
      {"NaN x first", {{kNaN, 7}, {1, 2}, {3, -1}}, {1, 3, -1, 2, false}},
      {"infinities", {{-INFINITY, 1}, {2, INFINITY}, {1, 2}, {3, 4}}, {1, 3, 2, 4, false}},
      {"nothing finite", {{kNaN, 1}, {2, kNaN}}, {0, 0, 0, 0, false}},
  };
  for (const auto& c : cases) {
    // Each case gets a second line holding only a null spot, which must leave the limits
    // unchanged.
    const LineChartData data(LineChartData::Args{.lineBarsData = {bar(c.spots), bar({{kNaN, kNaN}})}});
    // LineChartData does not tell whether its limits came from the cache, so fromCache is false on
    // both sides.
    EXPECT_EQ((LineChartMinMaxAxisValues{data.minX, data.maxX, data.minY, data.maxY, false}), c.expected) << c.name;
  }
}

TEST(AdjustByAxisModeTest, LogAxesTakeDecimalLogarithms) {
  const std::vector<LineChartBarData> lines = {bar({{-100, 0}, {0, 5}, PwSpot::nullSpot(), {1000, 10}})};
  std::vector<LineChartBarData> storage;
  // With both axes linear nothing needs converting: the very list passed in comes back, so it must
  // outlive the returned reference.
  EXPECT_EQ(&LineChartAxisModeHelper::adjustByAxisMode(lines, AxisMode::linear, AxisMode::linear, storage), &lines);

  // A value at or below 0 has no logarithm: it becomes NaN, a gap, not a point at 1 (log 0).
  const auto logX = LineChartAxisModeHelper::adjustByAxisMode(lines, AxisMode::log, AxisMode::linear);
  const Spots& x = logX[0].spots();
  EXPECT_TRUE(std::isnan(x[0].x));
  // Only the converted coordinate is lost; y keeps its value, so this is a gap but not the null
  // spot.
  EXPECT_EQ(x[0].y, 0);
  EXPECT_TRUE(std::isnan(x[1].x));
  EXPECT_EQ(x[1].y, 5);
  EXPECT_TRUE(x[2].isNull());
  // Compared exactly on purpose: in double arithmetic the quotient usually comes out just below 3,
  // where log10 gives 3.
  EXPECT_EQ(x[3].x, std::log(1000.0) / std::log(10.0));  // the quotient, not a direct log10
  EXPECT_EQ(logX[0].color, lines[0].color);

  const auto logY = LineChartAxisModeHelper::adjustByAxisMode(lines, AxisMode::linear, AxisMode::log);
  EXPECT_TRUE(std::isnan(logY[0].spots()[0].y));
  EXPECT_DOUBLE_EQ(logY[0].spots()[1].y, std::log10(5.0));
  EXPECT_TRUE(logY[0].spots()[2].isNull());
  EXPECT_DOUBLE_EQ(logY[0].spots()[3].y, 1);
  // Extremes follow the converted spots: the rightmost is (1000, 1), no longer (1000, 10).
  EXPECT_EQ(*logY[0].mostRightSpot(), logY[0].spots()[3]);
}

TEST(LineTouchDataTest, DefaultsAndDistance) {
  const LineTouchData touch;
  EXPECT_TRUE(touch.enabled);
  EXPECT_TRUE(touch.handleBuiltInTouches);
  EXPECT_EQ(touch.touchSpotThreshold, 10);
  EXPECT_EQ(touch.tooltipData.tooltipBgColor, darken(QColor::fromRgba(0xFF607D8B), 15));
  // The default distance ignores y: it is 12 - 5 = 7 although the points lie 100 apart vertically.
  EXPECT_EQ(touch.distanceCalculator(QPointF(5, 0), QPointF(12, 100)), 7);
  EXPECT_EQ(touch.distanceCalculator(QPointF(5, 0), QPointF(5, 100)), 0);
  const LineChartBarData line = bar({{0, 3}, {1, 4}});
  // The line starts at an infinite y and ends at the spot's own y, 4 for index 1. Index 9 is past
  // the two spots and gives NaN.
  EXPECT_TRUE(std::isinf(touch.getTouchLineStart(line, 0)));
  EXPECT_EQ(touch.getTouchLineEnd(line, 1), 4);
  EXPECT_TRUE(std::isnan(touch.getTouchLineEnd(line, 9)));
  EXPECT_EQ(LineTouchData(), LineTouchData());
  // Callbacks compare by identity, so setting one is enough to make the records differ.
  EXPECT_NE(touch.copyWith([](const PwTouchEvent&, const std::optional<LineTouchResponse>&) {}), touch);
}

TEST(LineTouchDataTest, DefaultMarkersFollowTheDotSetting) {
  LineChartBarData shown({.spots = {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, .color = Qt::red, .lineWidth = 1});
  const auto markers = defaultTouchedIndicators(shown, {3, 0});
  ASSERT_EQ(markers.size(), 2u);
  for (const auto& m : markers) {
    // The marker line takes the bar's colour but not its width, which is 1 here.
    EXPECT_EQ(m.indicatorLine, (PwLine{Qt::red, 4, std::nullopt}));
    EXPECT_EQ(m.indicatorDot.getDotPainter(shown.spots()[3], 0, shown, 3).radius, 7.2);
  }
  // Works on a copy, so shown keeps its dots for the last check. Without dots of its own the line
  // gets a bigger marker, 10 instead of 7.2.
  LineChartBarData hidden = shown;
  hidden.dots.show = false;
  const auto hiddenMarkers = defaultTouchedIndicators(hidden, {0});
  EXPECT_EQ(hiddenMarkers[0].indicatorDot.getDotPainter(hidden.spots()[0], 0, hidden, 0).radius, 10);
  // Indexes past the spots (a stale touch) make markers without reading a spot.
  EXPECT_EQ(defaultTouchedIndicators(shown, {99}).size(), 1u);
}

TEST(LineBarSpotTest, SpotIndexIsTheFirstEqualSpotAndDistanceIsNotCompared) {
  const LineChartBarData line = bar({{0, 0}, {1, 1}, {1, 1}});
  // The index is looked up by value, so with (1, 1) at places 1 and 2 the first is reported; a
  // spot that is not in the line gives -1.
  EXPECT_EQ(LineBarSpot(line, 0, {1, 1}).spotIndex(), 1);
  EXPECT_EQ(LineBarSpot(line, 0, {5, 5}).spotIndex(), -1);
  // Distances 2 and 7 still compare equal, while a different bar index does not.
  EXPECT_EQ(TouchLineBarSpot(line, 0, {1, 1}, 2), TouchLineBarSpot(line, 0, {1, 1}, 7));
  EXPECT_NE(TouchLineBarSpot(line, 0, {1, 1}, 2), TouchLineBarSpot(line, 1, {1, 1}, 2));
}

TEST(DotPainterTest, DefaultDotAndTransparentRing) {
  const LineChartBarData line = bar({{0, 0}}, QColor(100, 200, 50));
  const PwDotCirclePainter dot = defaultGetDotPainter()(line.spots()[0], 0, line, 0);
  // The ring colour is the dot colour with each component at 60 percent: 100, 200, 50 become 60,
  // 120, 30.
  EXPECT_EQ(dot, (PwDotCirclePainter{QColor(100, 200, 50), 4, QColor(60, 120, 30), 1}));
  // The size is twice the radius, 2 * 4 = 8, and leaves out the ring of width 1.
  EXPECT_EQ(dot.size(), QSizeF(8, 8));

  // The white fill gives every pixel a known colour, since a new QImage holds uninitialised data.
  auto render = [](const PwDotCirclePainter& p) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.draw(painter, QPointF(20, 20));
    return image;
  };
  const QImage ringed = render({Qt::red, 8, Qt::blue, 2});
  EXPECT_EQ(ringed.pixelColor(20, 20), QColor(Qt::red));
  // The disc has radius 8 and the ring is 2 wide, so an offset of 9 falls midway between its edges
  // at 8 and 10.
  EXPECT_EQ(ringed.pixelColor(20 + 9, 20), QColor(Qt::blue));  // the ring outside the disc
  const QImage plain = render({Qt::red, 8, Qt::transparent, 2});
  EXPECT_EQ(plain.pixelColor(20, 20), QColor(Qt::red));
  // A transparent ring leaves the background as it was, and the disc does not grow into its place.
  EXPECT_EQ(plain.pixelColor(20 + 9, 20), QColor(Qt::white));
}

}  // namespace
}  // namespace quorvane::chart
