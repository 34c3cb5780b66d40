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
  for (double top : tops) g.rods.push_back(BarChartRodData({.fromY = 0, .toY = top, .color = Qt::blue, .width = width}));
  return g;
}

BarChartData chart(std::vector<BarChartGroupData> groups, BarChartAlignment alignment = BarChartAlignment::spaceEvenly) {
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
      {BarChartAlignment::spaceEvenly, {48, 100, 152}},
      {BarChartAlignment::spaceAround, {100.0 / 3, 100, 500.0 / 3}},
      {BarChartAlignment::spaceBetween, {4, 100, 196}},
      {BarChartAlignment::start, {4, 12, 20}},
      {BarChartAlignment::end, {180, 188, 196}},
      {BarChartAlignment::center, {76, 100, 124}},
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

QImage render(BarChartPainter& painter, const BarChartData& data, QSize size = QSize(200, 100)) {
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
  const QImage image = render(painter, data);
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
  render(painter, data);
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
  render(painter, many);
  // The next data (one rod fewer per group, one group fewer) arrives before the next paint.
  const BarChartData fewer = chart({group(0, {50})});
  const auto hit = painter.handleTouch(QPointF(100, 80), QSizeF(200, 100), fewer, fewer);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->touchedBarGroupIndex, 0);
  BarChartData shown = fewer;
  shown.barGroups[0].showingTooltipIndicators = {0, 5};  // 5 is past the rods
  shown.barTouchData.tooltipData.tooltipItemBuilder = [](const BarChartGroupData&, int, const BarChartRodData&, int) {
    return std::optional<BarTooltipItem>(BarTooltipItem{.text = "50 dB"});
  };
  render(painter, shown);
}

TEST(BarChartTooltipTest, AboveARisingRodOrBelowTheLowerEnd) {
  const QSizeF text(40, 16);
  // Rod end at pixel 30, zero line at 100.
  const auto above = ChartTooltipLayout::barTooltip(text, 50, 30, 100, true, TooltipDirection::automatic);
  EXPECT_EQ(above.box, QRectF(50 - 36, 30 - 16 - 36, 72, 36));
  EXPECT_EQ(above.textTopLefts[0], QPointF(30, 30 - 16 - 36 + 8));
  const auto below = ChartTooltipLayout::barTooltip(text, 50, 30, 100, true, TooltipDirection::bottom);
  EXPECT_EQ(below.box.top(), 116);
  const auto falling = ChartTooltipLayout::barTooltip(text, 50, 130, 100, false, TooltipDirection::automatic);
  EXPECT_EQ(falling.box.top(), 146);
  const auto top = ChartTooltipLayout::barTooltip(text, 50, 130, 100, false, TooltipDirection::top);
  EXPECT_EQ(top.box.bottom(), 100 - 16);
}

}  // namespace
}  // namespace quorvane::chart
