#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/chart/bar_chart_painter.h"
#include "app/chart/chart_tooltip_layout.h"
#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

BarChartGroupData group(int x, std::vector<double> tops, double width = 8) {
  BarChartGroupData g{.x = x};
  for (double top : tops)
    g.rods.push_back(BarChartRodData({.fromY = 0, .toY = top, .color = Qt::blue, .width = width}));
  return g;
}

BarChartData chart(std::vector<BarChartGroupData> groups,
                   BarChartAlignment alignment = BarChartAlignment::spaceEvenly) {
  return BarChartData({.barGroups = std::move(groups),
                       .alignment = alignment,
                       .minY = 0,
                       .maxY = 100,
                       .gridData = PwGridData({.show = false})});
}

TEST(BarChartLayoutTest, GroupCentresForEveryAlignment) {
  struct Case {
    BarChartAlignment alignment;
    std::vector<double> centres;
  };
  const Case cases[] = {
      {BarChartAlignment::spaceEvenly, {48, 100, 152}}, {BarChartAlignment::spaceAround, {100.0 / 3, 100, 500.0 / 3}},
      {BarChartAlignment::spaceBetween, {4, 100, 196}}, {BarChartAlignment::start, {4, 12, 20}},
      {BarChartAlignment::end, {180, 188, 196}},        {BarChartAlignment::center, {76, 100, 124}},
  };
  for (const auto& c : cases) {
    const auto got = chart({group(0, {1}), group(1, {1}), group(2, {1})}, c.alignment).calculateGroupsX(200);
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.centres[i], 1e-9) << toString(c.alignment).toStdString();
  }
  // One group spread "space between" touches the left edge instead of becoming NaN.
  const auto single = chart({group(0, {1})}, BarChartAlignment::spaceBetween).calculateGroupsX(200);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0], 4);
  EXPECT_EQ(toString(TooltipDirection::automatic), "TooltipDirection.auto");
}

TEST(BarChartLayoutTest, RodCentresWithinAGroup) {
  const BarChartGroupData g = group(0, {1, 2, 3});
  EXPECT_EQ(g.width(), 28);
  const auto positions = calculateGroupAndBarsPosition({100}, {g});
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].barsX, (std::vector<double>{90, 100, 110}));
  EXPECT_TRUE(calculateGroupAndBarsPosition({100, 200}, {g}).empty());
  EXPECT_EQ(BarChartGroupData{}.width(), 0);
  // The outline is at most half the rod.
  EXPECT_EQ(BarChartRodData({.width = 8, .borderSide = BorderSide{Qt::red, 10}}).borderSide.width, 4);
}

QImage renderBars(BarChartPainter& painter, const BarChartData& data, QSize size = QSize(200, 100)) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  painter.paint(p, QSizeF(200, 100), data, data);
  return image;
}

TEST(BarChartPainterTest, RodsHaveAMinimumHeightAndStartAtTheBottomEdge) {
  BarChartData data = chart({group(0, {0.5}), group(1, {0}), group(2, {50})});
  data.barGroups[2].rods[0] = BarChartRodData({.fromY = -30, .toY = 50, .color = Qt::blue});
  BarChartPainter painter;
  const QImage image = renderBars(painter, data);
  const QRgb blue = QColor(Qt::blue).rgb();
  // Group 0 (centre 48): 0.5 of 100 would be half a pixel; it is drawn 8 tall.
  EXPECT_EQ(image.pixel(48, 96), blue);
  EXPECT_EQ(image.pixel(48, 94), blue);
  EXPECT_NE(image.pixel(48, 90), blue);
  // Group 1 (0 to 0) draws nothing.
  for (int y = 80; y < 100; ++y) EXPECT_NE(image.pixel(100, y), blue);
  // Group 2 starts at the bottom edge, not below it.
  EXPECT_EQ(image.pixel(152, 99), blue);
  EXPECT_EQ(image.pixel(152, 55), blue);
  EXPECT_NE(image.pixel(152, 45), blue);
  const auto rect = BarChartPainter::rodRect(BarChartRodData({.fromY = 0, .toY = 0.5}), 48, 100, data);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->height(), 8);
  EXPECT_FALSE(BarChartPainter::rodRect(BarChartRodData({.fromY = 3, .toY = 3}), 48, 100, data));
  const auto falling = BarChartPainter::rodRect(BarChartRodData({.fromY = 200, .toY = 99.9}), 48, 100, data);
  EXPECT_EQ(falling->top(), 0);  // from maxY down, at least the rod's width
  EXPECT_EQ(falling->height(), 8);
}

TEST(BarChartPainterTest, TouchHitsWithinFourUnitsAndTheEarlierRodWins) {
  BarChartData data = chart({group(7, {50}), group(8, {0})});  // centres 200/3*1 ... over 200
  BarChartPainter painter;
  renderBars(painter, data);
  const auto centres = data.calculateGroupsX(200);
  const double right = centres[0] + 4;
  auto hit = painter.handleTouch(QPointF(right + 4, 60), QSizeF(200, 100), data, data);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->touchedBarGroupIndex, 0);
  EXPECT_EQ(hit->spot, (PwSpot{7, 50}));
  EXPECT_EQ(hit->offset, QPointF(centres[0], 50));
  EXPECT_FALSE(painter.handleTouch(QPointF(right + 4.1, 60), QSizeF(200, 100), data, data));
  EXPECT_FALSE(painter.handleTouch(QPointF(centres[0], 45.9), QSizeF(200, 100), data, data));
  // A flat rod draws nothing yet still takes touches within 4 of its line.
  hit = painter.handleTouch(QPointF(centres[1], 103), QSizeF(200, 100), data, data);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->touchedBarGroupIndex, 1);
  // Overlapping hit areas: the earlier rod wins.
  BarChartData overlapping = chart({group(0, {50, 50})});
  overlapping.barGroups[0].barsSpace = -6;
  hit = painter.handleTouch(QPointF(100, 80), QSizeF(200, 100), overlapping, overlapping);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->touchedRodDataIndex, 0);
}

TEST(BarChartPainterTest, TouchAfterTheGroupsChangedUsesTheCurrentGroups) {
  BarChartPainter painter;
  const BarChartData many = chart({group(0, {50}), group(1, {50}), group(2, {50, 50, 50})});
  renderBars(painter, many);
  // The next data (one rod fewer per group, one group fewer) arrives before the next paint.
  const BarChartData fewer = chart({group(0, {50})});
  const auto hit = painter.handleTouch(QPointF(100, 80), QSizeF(200, 100), fewer, fewer);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->touchedBarGroupIndex, 0);
  // Tooltips named past a group's rods are passed over; the one of rod 0 is drawn above it.
  BarChartData shown = fewer;
  shown.backgroundColor = Qt::gray;
  shown.barGroups[0].showingTooltipIndicators = {0, 5};
  shown.barTouchData.tooltipData.tooltipItemBuilder = [](const BarChartGroupData&, int, const BarChartRodData&, int) {
    return std::optional<BarTooltipItem>(BarTooltipItem{.text = "50 dB"});
  };
  const QImage image = renderBars(painter, shown);
  const QRectF box = painter.tooltipBounds(QSizeF(200, 100), shown, shown);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_NEAR(box.center().x(), 100, 1e-9);
  EXPECT_NEAR(box.bottom(), 50 - 16, 1e-9);  // 16 above the rod's top at pixel 50
  EXPECT_EQ(image.pixel(QPointF(box.left() + 3, box.center().y()).toPoint()), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(30, 80), QColor(Qt::gray).rgb());
}

TEST(BarChartTooltipTest, AboveTheVisibleRodEndFlippingAndShiftingAtTheEdges) {
  const QSizeF text(40, 16);  // a box of 72 x 36
  const QRectF window(-50, -100, 300, 300);
  struct Case {
    const char* name;
    double centreX, top, bottom;
    bool above;
    std::optional<QRectF> fit;
    QRectF box;
  };
  const Case cases[] = {
      {"above the top", 50, 30, 100, true, std::nullopt, QRectF(14, 30 - 16 - 36, 72, 36)},
      {"below the bottom", 50, 30, 100, false, std::nullopt, QRectF(14, 116, 72, 36)},
      {"room above", 50, 30, 100, true, window, QRectF(14, -22, 72, 36)},
      // No room above the window's top: flipped below the rod's top.
      {"flipped below", 50, -60, 100, true, window, QRectF(14, -60 + 16, 72, 36)},
      // No room below the window's bottom: flipped above the rod's bottom.
      {"flipped above", 50, 30, 170, false, window, QRectF(14, 170 - 16 - 36, 72, 36)},
      // Near the left and right edges the box shifts inside.
      {"left edge", -45, 30, 100, true, window, QRectF(-50, -22, 72, 36)},
      {"right edge", 245, 30, 100, true, window, QRectF(250 - 72, -22, 72, 36)},
  };
  for (const auto& c : cases) {
    const auto layout = ChartTooltipLayout::barTooltip(text, c.centreX, c.top, c.bottom, c.above, c.fit);
    EXPECT_EQ(layout.box, c.box) << c.name;
    EXPECT_EQ(layout.textTopLefts[0], QPointF(layout.box.center().x() - 20, layout.box.top() + 8)) << c.name;
  }
}

// The octave-band graph's axis: levels in dB from -120 to -20, rods rising from the minimum.
BarChartData decibelBars(std::vector<double> levels) {
  std::vector<BarChartGroupData> groups;
  for (size_t i = 0; i < levels.size(); ++i) {
    BarChartGroupData g{.x = static_cast<int>(i)};
    g.rods.push_back(BarChartRodData({.fromY = -120, .toY = levels[i], .color = Qt::blue, .width = 10}));
    groups.push_back(g);
  }
  BarChartData data(
      {.barGroups = std::move(groups), .minY = -120, .maxY = -20, .gridData = PwGridData({.show = false})});
  data.barTouchData.tooltipData.tooltipItemBuilder = [](const BarChartGroupData&, int, const BarChartRodData&, int) {
    return std::optional<BarTooltipItem>(BarTooltipItem{.text = "-60 dB"});
  };
  return data;
}

TEST(BarChartPainterTest, RodsOutsideTheRangeStayInsideThePlottingArea) {
  // Over the top, far under the minimum (a falling rod from the minimum) and inside.
  const BarChartData data = decibelBars({10, -200, -70});
  BarChartPainter painter;
  QImage image(200, 140, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.translate(0, 20);  // 20 of room above and below the plotting area
    painter.paintContent(p, QSizeF(200, 100), data);
  }
  const auto centres = data.calculateGroupsX(200);
  const QRgb blue = QColor(Qt::blue).rgb();
  int outside = 0;
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 200; ++x) outside += (y < 20 || y >= 120) && image.pixel(x, y) == blue;
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(image.pixel(static_cast<int>(centres[0]), 21), blue);   // cut at the top edge
  EXPECT_EQ(image.pixel(static_cast<int>(centres[2]), 110), blue);  // the rod inside is drawn
}

TEST(BarChartPainterTest, TooltipStandsAboveTheVisibleTopOfTheRod) {
  // On a dB axis the zero line lies far above the chart: the tooltip goes by the rod instead.
  const BarChartData data = decibelBars({-60, 10, -200});
  BarChartPainter painter;
  const QSizeF size(300, 100);
  const QRectF window(-60, -80, 420, 260);
  const auto centres = data.calculateGroupsX(size.width());
  struct Case {
    size_t group;
    double edge;  // the box's bottom above a rising rod, its top below a falling one
  };
  // -60 dB sits at pixel 40; a rod over the top is seen up to 0; a level under the minimum makes
  // a falling rod whose visible end is the bottom edge, and its tooltip goes below it.
  const Case cases[] = {{0, 40 - 16}, {1, 0 - 16}, {2, 100 + 16}};
  for (const Case& c : cases) {
    BarChartData one = data;
    one.barGroups[c.group].showingTooltipIndicators = {0};
    const QRectF box = painter.tooltipBounds(size, one, one, 1, window);
    ASSERT_FALSE(box.isEmpty()) << c.group;
    EXPECT_NEAR(c.group == 2 ? box.top() : box.bottom(), c.edge, 1e-9) << c.group;
    EXPECT_NEAR(box.center().x(), centres[c.group], 1e-9) << c.group;
    EXPECT_TRUE(window.contains(box)) << c.group;
  }
}

}  // namespace
}  // namespace quorvane::chart
