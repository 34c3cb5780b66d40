/*
 * Paints small line charts into white in-memory images and judges them by the colour of chosen
 * pixels, by areas that must stay white and by counts of one colour. Most tests go the same way: a
 * bar of spots goes into chart arguments, the arguments become chart data, the data is rendered,
 * and the image is probed at positions worked out by hand from the shared plot size and limits.
 * Touch lookup and tooltip layout are checked as plain geometry, without an image. The last part
 * measures a thinned dense line against a full polyline, pixel by pixel, at several pixel ratios.
 */
#include "app/chart/line_chart_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/chart/chart_tooltip_layout.h"
#include "app/chart/chart_utils.h"
#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

using Spots = std::vector<PwSpot>;
// The probe coordinates in the tests are worked out for this size, so changing it moves every
// expected pixel.
const QSizeF kPlot(200, 100);

// Dots are off unless asked for, and a width of 0 hides the line, which lets a test look at dots
// or markers alone.
LineChartBarData line(Spots spots, QColor color = Qt::red, double width = 2, bool dots = false) {
  return LineChartBarData(
      {.spots = std::move(spots), .color = color, .lineWidth = width, .dots = PwDotData{.show = dots}});
}

// Limits 0..4 on both axes: pixel x = 50 x, pixel y = 100 - 25 y. No grid, no titles.
LineChartData::Args chartArgs(std::vector<LineChartBarData> bars) {
  return LineChartData::Args{.lineBarsData = std::move(bars),
                             .gridData = PwGridData({.show = false}),
                             .minX = 0.0,
                             .maxX = 4.0,
                             .minY = 0.0,
                             .maxY = 4.0};
}

// The translation puts the plot's origin at the offset, so with a larger image the tests can see
// what is painted outside the plotting area. Coordinates probed in the result are image
// coordinates: plot position plus offset.
QImage render(const LineChartData& data, QSize imageSize = QSize(200, 100), QPointF offset = {}) {
  QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.translate(offset);
  LineChartPainter::paint(painter, kPlot, data);
  return image;
}

// QRect::bottom() and right() are the last row and column inside the area, hence the inclusive
// bounds: QRect(0, 0, 240, 20) covers rows 0 to 19. The area must lie within the image, since
// QImage::pixel has no real colour to return outside it.
bool allWhite(const QImage& image, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
  return true;
}

// Counts exact matches, so pixels where the colour is blended with its surroundings are left out.
int countColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

// Grid and background are switched on here so that a chart without bars has something it could
// wrongly paint. A bar without spots is enough to bring the background back: what matters is the
// list of bars, not their points.
TEST(LineChartPainterTest, EmptyChartPaintsNothingAtAll) {
  auto args = chartArgs({});
  args.gridData = PwGridData();
  args.backgroundColor = Qt::yellow;
  EXPECT_TRUE(allWhite(render(LineChartData(args)), QRect(0, 0, 200, 100)));
  // The same background shows once there is a line.
  args.lineBarsData = {line({})};
  EXPECT_EQ(render(LineChartData(args)).pixel(5, 5), QColor(Qt::yellow).rgb());
}

TEST(LineChartPainterTest, NullSpotLeavesAGapAndDotsStay) {
  // The spots around the gap are (1, 1) at pixel (50, 75) and (3, 3) at (150, 25). The white area
  // checked below spans x 60 to 139, which leaves 10 pixels at either side for the line's own
  // width and ends.
  const Spots spots = {{0, 0}, {1, 1}, PwSpot::nullSpot(), {3, 3}, {4, 4}};
  const QImage image = render(LineChartData(chartArgs({line(spots)})));
  EXPECT_EQ(image.pixel(25, 87), QColor(Qt::red).rgb());   // on the first segment
  EXPECT_EQ(image.pixel(175, 12), QColor(Qt::red).rgb());  // on the second
  EXPECT_TRUE(allWhite(image, QRect(60, 0, 80, 100)));     // nothing across the gap

  // Width 0 takes the line away, so red found at a spot can come from its dot alone. The outer
  // dots are centred on the plot's corners, (0, 100) and (200, 0), so their probes sit a pixel or
  // two inside the image. The area checked for white surrounds (100, 50), where the null spot
  // would lie if it were (2, 2).
  const QImage dotted = render(LineChartData(chartArgs({line(spots, Qt::red, 0, true)})));
  const QRgb dot = QColor(Qt::red).rgb();
  for (QPoint centre : {QPoint(1, 98), QPoint(50, 75), QPoint(150, 25), QPoint(198, 1)})
    EXPECT_EQ(dotted.pixel(centre), dot) << centre.x();
  EXPECT_TRUE(allWhite(dotted, QRect(90, 40, 20, 20)));  // no dot for the null spot
}

// The list is static because a Qt message handler is a plain function pointer: the lambda may not
// capture, but it can reach a static. It is cleared first since it outlives a single run of the
// test.
TEST(LineChartPainterTest, HalfNaNSpotsAreGapsAndPaintWithoutWarnings) {
  // (1, NaN) and (NaN, 3) used to swallow their neighbours' segments and warn on every paint.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Spots spots = {{0, 0}, {0.5, 0.5}, {1, nan}, {2, 2}, {2.5, 2.5}, {nan, 3}, {3.5, 3.5}, {4, 4}};
  QImage image = render(LineChartData(chartArgs({line(spots, Qt::red, 2, true)})));
  // The earlier handler goes back before the checks, so messages from later code are not collected
  // here.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
  const QRgb red = QColor(Qt::red).rgb();
  EXPECT_EQ(image.pixel(12, 94), red);                   // (0, 0) - (0.5, 0.5)
  EXPECT_EQ(image.pixel(112, 44), red);                  // (2, 2) - (2.5, 2.5)
  EXPECT_EQ(image.pixel(187, 6), red);                   // (3.5, 3.5) - (4, 4)
  // A segment joining (0.5, 0.5) to (2, 2) would run from pixel (25, 87.5) to (100, 50) and cross
  // this area, for instance at (60, 70). The next area likewise lies on the way from (125, 37.5)
  // to (175, 12.5).
  EXPECT_TRUE(allWhite(image, QRect(35, 55, 55, 30)));   // no segment across (1, NaN)
  EXPECT_TRUE(allWhite(image, QRect(135, 16, 30, 24)));  // nor across (NaN, 3)
}

// QPen treats a width of 0 as a cosmetic pen one pixel wide, so a zero width handed straight to a
// pen would still leave a hairline. Both the bar and the extra vertical line must therefore be
// left out before drawing.
TEST(LineChartPainterTest, WidthZeroDrawsNothing) {
  const QImage image = render(LineChartData(chartArgs({line({{0, 0}, {4, 4}}, Qt::red, 0)})));
  EXPECT_TRUE(allWhite(image, QRect(0, 0, 200, 100)));
  auto args = chartArgs({line({{0, 0}, {4, 4}}, Qt::red, 0)});
  args.extraLinesData.verticalLines = {VerticalLine{.x = 2, .color = Qt::blue, .strokeWidth = 0}};
  EXPECT_TRUE(allWhite(render(LineChartData(args)), QRect(0, 0, 200, 100)));
}

// The two lines cross at pixel (100, 50), the one place where the order of painting shows. The
// other two probes lie clear of the crossing and prove that both lines were drawn in either order.
TEST(LineChartPainterTest, ExtraLinesOnTopOrUnder) {
  for (bool onTop : {true, false}) {
    auto args = chartArgs({line({{0, 2}, {4, 2}}, Qt::red, 6)});
    args.extraLinesData = ExtraLinesData{.verticalLines = {VerticalLine{.x = 2, .color = Qt::blue, .strokeWidth = 6}},
                                         .extraLinesOnTop = onTop};
    const QImage image = render(LineChartData(args));
    EXPECT_EQ(image.pixel(100, 50), QColor(onTop ? Qt::blue : Qt::red).rgb()) << onTop;
    EXPECT_EQ(image.pixel(100, 10), QColor(Qt::blue).rgb());
    EXPECT_EQ(image.pixel(20, 50), QColor(Qt::red).rgb());
  }
}

// The line runs from pixel (-100, 175) to (300, -125) and leaves the plot through its top edge
// near x 133, so the margin above is where it must spill when unclipped. In the image the plot
// takes x 20 to 219 and y 20 to 119; the four strips checked after clipping are the margins around
// it.
TEST(LineChartPainterTest, ClippedChartDrawsNothingOutsideTheArea) {
  // A line far outside the limits, drawn inside a larger image with a margin of 20.
  auto args = chartArgs({line({{-2, -3}, {6, 9}}, Qt::red, 3, true)});
  args.border = PwBorderData{true, PwBorder::all(Qt::black, 1)};
  args.extraLinesData.verticalLines = {VerticalLine{.x = 9, .color = Qt::blue, .strokeWidth = 3}};
  const QSize imageSize(240, 140);
  const QImage free = render(LineChartData(args), imageSize, QPointF(20, 20));
  EXPECT_FALSE(allWhite(free, QRect(0, 0, 240, 19)));  // unclipped, it spills out

  args.clipData = PwClipData::all();
  const QImage clipped = render(LineChartData(args), imageSize, QPointF(20, 20));
  EXPECT_TRUE(allWhite(clipped, QRect(0, 0, 240, 20)));
  EXPECT_TRUE(allWhite(clipped, QRect(0, 120, 240, 20)));
  EXPECT_TRUE(allWhite(clipped, QRect(0, 0, 20, 140)));
  EXPECT_TRUE(allWhite(clipped, QRect(220, 0, 20, 140)));
  EXPECT_FALSE(allWhite(clipped, QRect(20, 20, 200, 100)));
  // The clip lies half the border's width inside each edge: a border of 1 moves the origin to 0.5
  // and takes 1 off both dimensions.
  EXPECT_EQ(LineChartPainter::clipRect(kPlot, LineChartData(args)), QRectF(0.5, 0.5, 199, 99));
}

// Distance is measured along x alone, and a spot exactly at the threshold of 10 still counts: x 89
// is 11 from the spot at 100 and finds nothing, x 90 finds it.
TEST(LineChartPainterTest, HandleTouchTakesTheNearestSpotWithinTheThreshold) {
  // x 10 and 11 lie at pixels 100 and 110 over 0..20.
  auto args = chartArgs({line({{10, 1}, {11, 3}})});
  args.minX = 0.0;
  args.maxX = 20.0;
  const LineChartData data(args);
  auto touched = LineChartPainter::handleTouch(QPointF(105, 0), kPlot, data);
  ASSERT_TRUE(touched);
  ASSERT_EQ(touched->size(), 1u);
  EXPECT_EQ((*touched)[0].spotIndex(), 0);  // both 5 away: the earlier spot
  EXPECT_EQ((*touched)[0].distance, 5);
  EXPECT_FALSE(LineChartPainter::handleTouch(QPointF(89, 50), kPlot, data));
  touched = LineChartPainter::handleTouch(QPointF(90, 99), kPlot, data);  // exactly 10: touched, whatever y
  ASSERT_TRUE(touched);
  EXPECT_EQ((*touched)[0].spotIndex(), 0);

  // Two lines under the pointer: one spot each, nearest first.
  args.lineBarsData = {line({{10, 1}}), line({{10.2, 2}}, Qt::blue)};
  // The spots lie at pixels 100 and 102, so the pointer at 103 is 3 from bar 0 and 1 from bar 1.
  // Results are ordered by distance, which puts bar 1 first.
  const auto both = LineChartPainter::handleTouch(QPointF(103, 0), kPlot, LineChartData(args));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].barIndex(), 1);
  EXPECT_EQ((*both)[1].barIndex(), 0);
  // Ten pixels to a unit over 0..20, so the span from 10 to 12 is 20 pixels.
  EXPECT_EQ(LineChartPainter::getBarLineXLength(line({{10, 1}, PwSpot{12, 1}}), kPlot, LineChartData(args)), 20);
}

// The box adds 16 at the left and right and 8 above and below the texts, is centred on the anchor
// and ends 16 above it. For a text of 60 by 20 that is 92 by 36: x from 200 - 46 = 154, bottom at
// 150 - 16 = 134. The widest text sets the width, stacked texts are 4 apart, and alignment moves a
// narrower text inside the padding. Without texts the box is null.
TEST(ChartTooltipLayoutTest, LineTooltipBoxFromMeasuredTexts) {
  const auto one = ChartTooltipLayout::lineTooltip({QSizeF(60, 20)}, {Qt::AlignHCenter}, QPointF(200, 150));
  EXPECT_EQ(one.box, QRectF(QPointF(154, 98), QPointF(246, 134)));
  EXPECT_EQ(one.textTopLefts[0], QPointF(170, 106));
  const auto two = ChartTooltipLayout::lineTooltip({QSizeF(60, 20), QSizeF(40, 10)}, {Qt::AlignLeft, Qt::AlignRight},
                                                   QPointF(200, 150));
  EXPECT_EQ(two.box.size(), QSizeF(92, 20 + 10 + 4 + 16));
  EXPECT_EQ(two.textTopLefts[0], QPointF(two.box.left() + 16, two.box.top() + 8));
  EXPECT_EQ(two.textTopLefts[1], QPointF(two.box.right() - 16 - 40, two.box.top() + 8 + 20 + 4));
  EXPECT_TRUE(ChartTooltipLayout::lineTooltip({}, {}, QPointF()).box.isNull());
}

// The lower spot is listed first on purpose of the check: the tooltip has to hang on the highest
// spot, (2, 3.5), not on the first one given. Clipping is on, so a box above the plot shows that
// tooltips are painted outside the clip.
LineChartData tooltipChart(TooltipItemsBuilder builder, QColor bg = Qt::green) {
  auto args = chartArgs({line({{2, 3.5}, {3, 1}})});
  args.lineTouchData.tooltipData = LineTouchTooltipData{.tooltipItemsBuilder = builder, .tooltipBgColor = bg};
  args.clipData = PwClipData::all();
  LineChartData data(args);
  const auto& bar = data.lineBarsData[0];
  data.showingTooltipIndicators = {
      ShowingTooltipIndicators{{LineBarSpot(bar, 0, {3, 1}), LineBarSpot(bar, 0, {2, 3.5})}}};
  return data;
}

TEST(LineChartPainterTest, TooltipStandsAboveTheHighestSpotOutsideTheClip) {
  const TooltipItemsBuilder builder([](const std::vector<LineBarSpot>& spots) {
    std::vector<std::optional<LineTooltipItem>> items;
    for (const auto& s : spots) items.push_back(LineTooltipItem{.text = QString::number(s.y())});
    return items;
  });
  // The plot sits 100 below the image top; the anchor (2, 3.5) is 12.5 below the plot's top.
  const QImage image = render(tooltipChart(builder), QSize(200, 200), QPointF(0, 100));
  const QRgb green = QColor(Qt::green).rgb();
  // Probes stand 20 left of the anchor's x so that, with 16 of padding, short texts do not cover
  // them.
  EXPECT_GT(countColour(image, green), 500);
  // The box ends 16 above the anchor (image y 112.5 - 16) and reaches well above the plot.
  EXPECT_EQ(image.pixel(100 - 20, 95), green);
  EXPECT_EQ(image.pixel(100 - 20, 60), green);
  EXPECT_NE(image.pixel(100 - 20, 100), green);
}

// A builder owes one entry for each spot it is given. Absent entries leave no box, and a list of
// another length, here one entry for two spots, drops the whole tooltip instead of pairing items
// with the wrong spots.
TEST(LineChartPainterTest, AbsentOrMismatchedTooltipItemsDrawNothing) {
  const TooltipItemsBuilder absent(
      [](const std::vector<LineBarSpot>& spots) { return std::vector<std::optional<LineTooltipItem>>(spots.size()); });
  EXPECT_EQ(countColour(render(tooltipChart(absent), QSize(200, 200), QPointF(0, 100)), QColor(Qt::green).rgb()), 0);
  const TooltipItemsBuilder tooFew([](const std::vector<LineBarSpot>&) {
    return std::vector<std::optional<LineTooltipItem>>{LineTooltipItem{.text = "x"}};
  });
  EXPECT_EQ(countColour(render(tooltipChart(tooFew), QSize(200, 200), QPointF(0, 100)), QColor(Qt::green).rgb()), 0);
}

TEST(LineChartPainterTest, MarkerLineStopsAtTheDotEdge) {
  // A see-through marker dot of radius 10 shows where its line ends.
  auto args = chartArgs({line({{0, 0}, {2, 2}, {4, 0}}, Qt::red, 0)});
  // The callback returns one marker per index. The dot is transparent, so a line carried on
  // beneath it would show as blue at (100, 55) and (100, 50).
  args.lineTouchData.getTouchedSpotIndicator = [](const LineChartBarData&, const std::vector<int>& indexes) {
    std::vector<TouchedSpotIndicatorData> markers;
    for (size_t i = 0; i < indexes.size(); ++i) {
      TouchedSpotIndicatorData m;
      m.indicatorLine = PwLine{Qt::blue, 4, std::nullopt};
      m.indicatorDot.getDotPainter = [](const PwSpot&, double, const LineChartBarData&, int) {
        return PwDotCirclePainter{Qt::transparent, 10, Qt::transparent, 0};
      };
      markers.push_back(m);
    }
    return markers;
  };
  LineChartData data(args);
  // The second argument lists the spot indexes that show a marker; index 1 is (2, 2), at pixel
  // (100, 50).
  data.lineBarsData[0] = data.lineBarsData[0].copyWith(std::nullopt, std::vector<int>{1});
  const QImage image = render(data);
  const QRgb blue = QColor(Qt::blue).rgb();
  EXPECT_EQ(image.pixel(100, 99), blue);  // from the bottom ...
  EXPECT_EQ(image.pixel(100, 62), blue);  // ... up to the dot's lower edge at 60
  EXPECT_NE(image.pixel(100, 55), blue);
  EXPECT_NE(image.pixel(100, 50), blue);

  // Stale indexes past the spots, and a marker callback with the wrong count, draw no marker.
  data.lineBarsData[0] = data.lineBarsData[0].copyWith(std::nullopt, std::vector<int>{7, -1});
  EXPECT_EQ(countColour(render(data), blue), 0);
  data.lineTouchData.getTouchedSpotIndicator = [](const LineChartBarData&, const std::vector<int>&) {
    return std::vector<TouchedSpotIndicatorData>{};
  };
  // The index is valid again, so the empty list from the callback is the one reason left for
  // drawing no marker.
  data.lineBarsData[0] = data.lineBarsData[0].copyWith(std::nullopt, std::vector<int>{1});
  EXPECT_EQ(countColour(render(data), blue), 0);
}

// No marker callback is set, so the look comes from the defaults. With the line's width at 0, red
// pixels belong to the marker. The probe at (105, 46) is about 6.5 from the centre, well inside
// the disc; the one at (110, 50) lies just past the radius of 10, on the ring.
TEST(LineChartPainterTest, DefaultMarkerDrawsLineAndDot) {
  LineChartData data(chartArgs({line({{0, 0}, {2, 2}, {4, 0}}, Qt::red, 0)}));
  data.lineBarsData[0] = data.lineBarsData[0].copyWith(std::nullopt, std::vector<int>{1});
  const QImage image = render(data);
  EXPECT_EQ(image.pixel(100, 90), QColor(Qt::red).rgb());  // the 4-wide line in the line's colour
  EXPECT_EQ(image.pixel(100, 50), QColor(Qt::red).rgb());  // the dot's disc, radius 10
  EXPECT_EQ(image.pixel(105, 46), QColor(Qt::red).rgb());
  EXPECT_EQ(image.pixel(110, 50), darken(QColor(Qt::red)).rgb());  // its ring
}

}  // namespace
}  // namespace quorvane::chart

namespace quorvane::chart {
namespace {

// Pixels whose colour differs clearly (by more than 96 in a channel) between the thinned line
// and a plain polyline of every point, and the pixels the plain line inks, at a pixel ratio and a
// fractional offset of the plotting area.
std::pair<int, int> thinningDifference(double ratio, QPointF offset) {
  // 25,600 points over 200 pixels: the painter draws each device pixel column's extremes only.
  std::vector<PwSpot> spots;
  // That is 128 points to a logical pixel column, or 64 to a device column at a ratio of 2. Values
  // stay within 0.5 to 3.5, inside the limits.
  for (int i = 0; i < 25600; ++i) spots.push_back({i / 6400.0, 2 + 1.5 * std::sin(i * 0.013) * std::cos(i * 0.0007)});
  const LineChartData data(chartArgs({line(spots, Qt::red, 1)}));
  // One logical pixel more than the plot in both directions leaves room for the fractional offset.
  const QSize pixels(static_cast<int>(201 * ratio), static_cast<int>(101 * ratio));
  auto canvas = [&] {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
  };
  // Each painter lives in its own block so that painting has ended before the pixels are read.
  QImage ours = canvas();
  {
    QPainter painter(&ours);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(offset);
    LineChartPainter::paint(painter, kPlot, data);
  }
  QImage plain = canvas();
  {
    QPainter painter(&plain);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(offset);
    QPolygonF poly;
    // Repeats the chart's own mapping of values to pixels by hand; if the limits or the plot size
    // change, this must follow, or the two lines no longer lie on each other.
    for (const auto& s : spots) poly.append(QPointF(s.x * 50, 100 - s.y * 25));
    QPen pen(Qt::red, 1);
    // QPen starts with square caps and bevelled joins, so both are set here.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPolyline(poly);
  }
  int inked = 0, differing = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      const QColor a = ours.pixelColor(x, y), b = plain.pixelColor(x, y);
      if (b != QColor(Qt::white)) ++inked;
      const int d =
          std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      // A pixel counts by its worst channel, and the high limit lets small differences in edge
      // blending pass.
      if (d > 96) ++differing;
    }
  }
  return {differing, inked};
}

TEST(LineChartPainterTest, DenseLinesThinToDevicePixelColumns) {
  // Thinning by logical pixels left 5.9 % of the inked pixels clearly different at ratio 2.
  for (const double ratio : {1.0, 2.0, 1.5}) {
    // At a ratio of 1.5 an offset of 0.5 is 0.75 of a device pixel, so device columns do not line
    // up with the plot's own pixels, and thinning has to take the painter's whole transform into
    // account.
    for (const QPointF offset : {QPointF(0, 0), QPointF(0.5, 0.25)}) {
      const auto [differing, inked] = thinningDifference(ratio, offset);
      EXPECT_GT(inked, 500 * ratio);
      // The limit is 1.5 % in whole numbers: 2000 inked pixels allow fewer than 30 to differ.
      EXPECT_LT(differing, inked * 15 / 1000)
          << "ratio " << ratio << " offset " << offset.x() << ": " << differing << " of " << inked;
    }
  }
}

}  // namespace
}  // namespace quorvane::chart
