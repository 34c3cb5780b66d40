/*
 * Drives line and bar chart widgets through synthetic mouse and wheel events and checks what they
 * show, report to callbacks, repaint and render. Shared builders produce chart data whose title
 * and tooltip callbacks are function-local statics, so two separately built data objects can
 * compare equal. A typical test sizes the widget, sets data, finds a pixel from the plot
 * rectangle, sends a move there, then reads the shown data or the rendered image. Size and data
 * must come before any position is computed, because the plot rectangle depends on both. The
 * screenshot tests also save their images under the test binary directory.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "app/chart/bar_chart_widget.h"
#include "app/chart/chart_utils.h"
#include "app/chart/line_chart_axis_mode_helper.h"
#include "app/chart/line_chart_widget.h"
#include "tests/support/qt_print.h"

namespace quorvane::chart {
namespace {

using Spots = std::vector<PwSpot>;

// Mouse moves sent straight to the widget: QTest::mouseMove on the offscreen platform drops
// moves near the widget's edges.
void hover(QWidget* widget, QPointF position) {
  // No button is pressed or held, so the widget sees a plain hover and not a drag.
  QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // Delivery is synchronous: when this returns the widget has handled the move, so tests can read
  // its state on the next line without running the event loop.
  QApplication::sendEvent(widget, &move);
}

// Whether a pixel within `radius` of `p` is closer to `colour` than to white (an antialiased
// line of width 1 inks its nearest pixels only partly).
bool inkNear(const QImage& image, QPointF p, QColor colour, int radius = 2) {
  // Searches a square of side 2 * radius + 1 around the rounded point, so the default radius of 2
  // looks at up to 25 pixels and stops at the first match.
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const QPoint q = p.toPoint() + QPoint(dx, dy);
      // Points near an edge have part of their square outside the image, and those pixels hold no
      // colour to read.
      if (!image.rect().contains(q)) continue;
      const QColor c = image.pixelColor(q);
      auto dist = [&](QColor o) {
        // The distance is the sum of the three channel differences, ignoring alpha. From (40, 90,
        // 200) to white it is 215 + 165 + 55 = 435, so a pixel has to lie nearer to the line's
        // colour than an even mix with white.
        return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) + std::abs(c.blue() - o.blue());
      };
      if (dist(colour) < dist(Qt::white)) return true;
    }
  }
  return false;
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false passes the event on, so the watched widget still paints as usual while it is
    // being counted.
    return false;
  }
};

// Built once: callbacks compare by identity, so equal data must share them.
const PwTitlesData& graphTitles() {
  static const GetTitle label([](double value, const TitleMeta& meta) {
    SideTitle t;
    // The two ends of the axis get a title with no text. The comparison is exact, so it blanks a
    // value equal to a limit and not one merely close to it.
    if (value != meta.min && value != meta.max) t.text = Utils::formatNumber(value);
    t.space = 5;
    return t;
  });
  // The 60 pixels reserved on the left are also what the hover tests use as a place on the widget
  // but outside the plotting area.
  static const PwTitlesData titles{
      .leftTitles =
          AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label, .reservedSize = 60})},
      .topTitles = AxisTitles{},
      .rightTitles = AxisTitles{},
      .bottomTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label})}};
  return titles;
}

// The data is built anew on each call because the steps differ, but the label callback inside is
// one shared static, so results with the same steps hold the same callback.
const  // Titles as the graphs write them, with optional steps.
    PwTitlesData
    plainTitles(std::optional<double> leftInterval = {}, std::optional<double> bottomInterval = {}) {
  static const GetTitle label([](double value, const TitleMeta& meta) {
    SideTitle t;
    // Steps added in floating point can miss zero by a tiny amount. Anything under 1e-12 in size
    // is printed as 0, not as something like 1e-17, and six significant digits hide similar errors
    // elsewhere.
    if (value != meta.min && value != meta.max) t.text = QString::number(std::fabs(value) < 1e-12 ? 0 : value, 'g', 6);
    t.space = 5;
    return t;
  });
  return PwTitlesData{
      .leftTitles =
          AxisTitles{.sideTitles = SideTitles(
                         {.showTitles = true, .getTitlesWidget = label, .reservedSize = 60, .interval = leftInterval})},
      .topTitles = AxisTitles{},
      .rightTitles = AxisTitles{},
      .bottomTitles = AxisTitles{
          .sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label, .interval = bottomInterval})}};
}

const TooltipItemsBuilder& tooltipBuilder() {
  // Gives one item per touched spot, in the order received. The first line's spot at x = 4 has y =
  // 5 + 4 * sin(2.4) = 7.70, which reads "7.70 g @ 4.0 Hz" in that line's colour.
  static const TooltipItemsBuilder builder([](const std::vector<LineBarSpot>& spots) {
    std::vector<std::optional<LineTooltipItem>> items;
    for (const auto& s : spots)
      items.push_back(
          LineTooltipItem{.text = QStringLiteral("%1 g @ %2 Hz").arg(s.y(), 0, 'f', 2).arg(s.x(), 0, 'f', 1),
                          .textStyle = ChartTextStyle{.color = s.bar().color, .fontSize = 14, .fontWeight = 700}});
    return items;
  });
  return builder;
}

// Two lines over 0..10, all limits given, a border and the graphs' titles.
LineChartData::Args twoLines(LineTouchCallback callback = {}) {
  // The spots sit at whole x values from 0 to 10, so a spot's index equals its x and a hover at x
  // = 4 must mark index 4. The first line stays within 1..9 and the second within 1..5, inside the
  // fixed 0..10 limits.
  Spots a, b;
  for (int i = 0; i <= 10; ++i) {
    a.push_back({double(i), 5 + 4 * std::sin(i * 0.6)});
    b.push_back({double(i), 3 + 2 * std::cos(i * 0.4)});
  }
  // The arguments are returned, not finished chart data, so a test can change a single field
  // before building the chart from them.
  return LineChartData::Args{
      .lineBarsData =
          {LineChartBarData(
               {.spots = a, .color = QColor(220, 50, 50), .lineWidth = 1, .dots = PwDotData{.show = false}}),
           LineChartBarData(
               {.spots = b, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}})},
      .titles = graphTitles(),
      .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
      .lineTouchData =
          LineTouchData{.tooltipData = {.tooltipItemsBuilder = tooltipBuilder(), .tooltipBgColor = Qt::white},
                        .touchCallback = callback},
      .minX = 0.0,
      .maxX = 10.0,
      .minY = 0.0,
      .maxY = 10.0};
}

// Logs what a chart reports. Both vectors grow by one per event, so entry i of one belongs to
// entry i of the other.
struct Recorded {
  std::vector<PwTouchEvent> events;
  std::vector<std::optional<LineTouchResponse>> responses;
  LineTouchCallback callback() {
    // The closure keeps a pointer to this object, so the recorder must stay at its address and
    // outlive every chart that holds the callback.
    return [this](const PwTouchEvent& e, const std::optional<LineTouchResponse>& r) {
      events.push_back(e);
      responses.push_back(r);
    };
  }
};

// Gives each test a shown 600 x 400 chart holding the two standard lines, with a recorder already
// installed as its callback.
class LineChartWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(600, 400);
    chart.setData(LineChartData(twoLines(recorded.callback())));
    chart.show();
  }
  // The widget point over chart value (x, y).
  QPoint at(double x, double y) const {
    const QRectF plot = chart.plotRect();
    // The division by 10 ties this helper to the 0..10 limits of the standard data. Widget y grows
    // downwards, so the value axis is flipped: (4, 5) lands 40% across and halfway down, rounded
    // to a whole pixel.
    return QPointF(plot.left() + x / 10 * plot.width(), plot.top() + (1 - y / 10) * plot.height()).toPoint();
  }
  // Declared before the chart so that it is destroyed after it, since members go in reverse order
  // and the chart's callback points here.
  Recorded recorded;
  LineChartWidget chart;
};

TEST_F(LineChartWidgetTest, HoverMarksOneSpotPerLineAndLeavingClearsThem) {
  hover(&chart, at(4, 5));
  ASSERT_FALSE(recorded.events.empty());
  // One move into the plot has to produce two events: an enter, because the pointer was not there
  // before, and then the hover itself.
  EXPECT_EQ(recorded.events.front().kind, PwTouchEventKind::pointerEnter);
  EXPECT_EQ(recorded.events.back().kind, PwTouchEventKind::pointerHover);
  const LineChartData& shown = chart.shownData();
  ASSERT_EQ(shown.showingTooltipIndicators.size(), 1u);
  const auto& spots = shown.showingTooltipIndicators[0].showingSpots;
  ASSERT_EQ(spots.size(), 2u);
  // At x = 4 the lines have the values 7.70 and 2.94, so here the first line leads.
  EXPECT_GE(spots[0].y(), spots[1].y());  // the higher spot first
  EXPECT_EQ(shown.lineBarsData[0].showingIndicators(), (std::vector<int>{4}));
  EXPECT_EQ(shown.lineBarsData[1].showingIndicators(), (std::vector<int>{4}));

  // Into the left title strip: the pointer leaves the plotting area.
  hover(&chart, QPoint(10, 200));
  // x = 10 falls inside the 60 pixels kept for the left titles. The widget still receives the
  // move, but the chart must treat it as leaving.
  EXPECT_EQ(recorded.events.back().kind, PwTouchEventKind::pointerExit);
  EXPECT_TRUE(chart.shownData().showingTooltipIndicators.empty());
  EXPECT_TRUE(chart.shownData().lineBarsData[0].showingIndicators().empty());
}

TEST_F(LineChartWidgetTest, TapKeepsTheTooltipAfterRelease) {
  // The click is a press and a release at one spot. The pan that the press might have started is
  // cancelled before the tap is reported.
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at(6, 2));
  std::vector<PwTouchEventKind> kinds;
  for (const auto& e : recorded.events) kinds.push_back(e.kind);
  const std::vector<PwTouchEventKind> tail = {PwTouchEventKind::panDown, PwTouchEventKind::tapDown,
                                              PwTouchEventKind::panCancel, PwTouchEventKind::tapUp};
  // This guard makes the step back by four from the end valid. Just the tail is compared, so
  // events that come ahead of the press do not matter.
  ASSERT_GE(kinds.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), kinds.end() - 4));
  // The second entry from the end belongs to the pan cancel, the third of the four kinds just
  // compared.
  EXPECT_FALSE(recorded.responses[recorded.responses.size() - 2]);  // pan cancel has no position
  EXPECT_EQ(chart.shownData().showingTooltipIndicators.size(), 1u);
  // Right button presses are not the chart's.
  const size_t before = recorded.events.size();
  QTest::mouseClick(&chart, Qt::RightButton, {}, at(6, 2));
  EXPECT_EQ(recorded.events.size(), before);
}

TEST_F(LineChartWidgetTest, EqualDataDoesNotRepaintAndStaleIndexesAreDropped) {
  const int repaints = chart.repaintRequests();
  // The callback is copied out of the chart's own data because callbacks compare by identity. A
  // new one from the recorder would make the data unequal and cause a repaint, while the spots are
  // recomputed to the same values.
  chart.setData(LineChartData(twoLines(chart.data().lineTouchData.touchCallback)));
  EXPECT_EQ(chart.repaintRequests(), repaints);

  hover(&chart, at(9, 5));
  // Index 9 has to be marked first, otherwise the check that it disappears would prove nothing.
  ASSERT_EQ(chart.shownData().lineBarsData[0].showingIndicators(), (std::vector<int>{9}));
  // The caller thins its lines to 3 points before the next touch.
  auto args = twoLines(chart.data().lineTouchData.touchCallback);
  // The first line shrinks from 11 spots to 3, so index 9 no longer exists there. The second line
  // keeps its 11 spots and must therefore keep its mark.
  args.lineBarsData[0] = args.lineBarsData[0].copyWith(Spots{{0, 1}, {1, 2}, {2, 3}});
  chart.setData(LineChartData(args));
  EXPECT_TRUE(chart.shownData().lineBarsData[0].showingIndicators().empty());
  EXPECT_EQ(chart.shownData().lineBarsData[1].showingIndicators(), (std::vector<int>{9}));
  // Painting looks up the marked spots, so rendering here exercises the lines right after the
  // index was dropped.
  EXPECT_FALSE(chart.renderToImage().isNull());
}

TEST_F(LineChartWidgetTest, DisabledTouchShowsNothingButTheCallerStillHears) {
  auto args = twoLines(recorded.callback());
  args.lineTouchData.enabled = false;
  chart.setData(LineChartData(args));
  // Drops whatever was recorded during setup, so that a non-empty list below can come from this
  // hover alone.
  recorded.events.clear();
  hover(&chart, at(4, 5));
  EXPECT_FALSE(recorded.events.empty());
  EXPECT_TRUE(chart.shownData().showingTooltipIndicators.empty());
  // With nothing marked, the shown data has to equal the caller's data in every compared field,
  // not just in its tooltips.
  EXPECT_EQ(chart.shownData(), chart.data());

  // Without touch and without a callback no gesture is tracked at all.
  args.lineTouchData.touchCallback = {};
  chart.setData(LineChartData(args));
  recorded.events.clear();
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at(4, 5));
  hover(&chart, at(5, 5));
  EXPECT_TRUE(recorded.events.empty());
}

TEST_F(LineChartWidgetTest, TooltipFollowsNewDataUnderAPointerAtRest) {
  hover(&chart, at(4, 5));
  ASSERT_EQ(chart.shownData().showingTooltipIndicators.size(), 1u);
  // A new frame arrives; the pointer does not move.
  auto args = twoLines(chart.data().lineTouchData.touchCallback);
  // Works on a copy, since the spots are replaced as a whole through copyWith. Index 4 goes from
  // about 7.70 to 8.45, and the highest spot, about 8.90, stays under the limit of 10.
  Spots raised = args.lineBarsData[0].spots();
  for (auto& spot : raised) spot.y += 0.75;
  args.lineBarsData[0] = args.lineBarsData[0].copyWith(raised);
  chart.setData(LineChartData(args));
  const LineChartData& shown = chart.shownData();
  EXPECT_EQ(shown.lineBarsData[0].showingIndicators(), (std::vector<int>{4}));
  ASSERT_EQ(shown.showingTooltipIndicators.size(), 1u);
  bool found = false;
  for (const auto& spot : shown.showingTooltipIndicators[0].showingSpots) {
    // Tooltip spots are ordered by height, not by line, so the first line is found by its bar
    // index and not by its position in the list.
    if (spot.barIndex() != 0) continue;
    found = true;
    EXPECT_EQ(spot.y(), raised[4].y);  // the shown value, not the one under the first touch
  }
  EXPECT_TRUE(found);
}

// A caller's callback that answers every event with fresh data (and so a fresh callback) and
// then reads its own captures: before the fix the closure was freed while it ran (ASan).
template <typename Widget, typename Data, typename Make>
void callbackSettingNewData(Widget& chart, Make makeData, QPointF point) {
  // Grows by 7 for each callback that runs to its end.
  int seen = 0;
  // Declared before it is assigned because the lambda calls it by reference: each data object it
  // makes carries a callback that in turn makes the next one.
  std::function<Data()> fresh;
  fresh = [&] {
    // The 64 sevens are owned by the closure. The callback replaces the chart's data, and with it
    // this closure, before reading them, so the read works only if the chart keeps the running
    // callback alive until it returns.
    return makeData([&, payload = std::vector<int>(64, 7)](const PwTouchEvent&, const auto&) {
      chart.setData(fresh());
      seen += payload[10];
    });
  };
  chart.setData(fresh());
  chart.resize(600, 400);
  chart.show();
  hover(&chart, point);
  // The second move reaches the callback installed by the first, which shows that replacing also
  // works from a callback that was itself a replacement.
  hover(&chart, point + QPointF(3, 0));
  // Two moves with at least one callback each give 2 * 7 = 14. More events per move are allowed,
  // but the sum must stay a multiple of 7, which a damaged payload would most likely break.
  EXPECT_GE(seen, 14);
  EXPECT_EQ(seen % 7, 0);
}

TEST(ChartTouchCallbackTest, LineCallbackThatSetsNewDataOutlivesItsReplacement) {
  LineChartWidget chart;
  callbackSettingNewData<LineChartWidget, LineChartData>(
      chart, [](LineTouchCallback callback) { return LineChartData(twoLines(std::move(callback))); },
      QPointF(300, 200));
}

// Declared early for the test below. The default argument stands here and must not be repeated at
// the definition, because C++ allows it once per scope.
BarChartData octaveBars(int bands, BarTouchCallback callback = {});

TEST(ChartTouchCallbackTest, BarCallbackThatSetsNewDataOutlivesItsReplacement) {
  BarChartWidget chart;
  callbackSettingNewData<BarChartWidget, BarChartData>(
      chart, [](BarTouchCallback callback) { return octaveBars(8, std::move(callback)); }, QPointF(300, 200));
}

LineChartData denseLines(int points, double phase) {
  Spots a;
  // Spreads the spots over 0 to just under 10: with 200 points the last one is at 9.95. The phase
  // shifts the curve, so a different phase gives unequal data and so a reason to repaint.
  for (int i = 0; i < points; ++i) a.push_back({i * 10.0 / points, 5 + 4 * std::sin(i * 0.01 + phase)});
  auto args = twoLines();
  args.lineBarsData = {
      LineChartBarData({.spots = a, .color = Qt::red, .lineWidth = 1, .dots = PwDotData{.show = false}})};
  return LineChartData(args);
}

TEST(ChartRepaintTest, UpdatingOneChartDoesNotRepaintItsNeighbour) {
  // Both charts are children of one window, 100 pixels apart, so they share a backing surface
  // without overlapping.
  QWidget window;
  window.resize(800, 720);
  LineChartWidget a(&window);
  LineChartWidget b(&window);
  a.setGeometry(0, 0, 800, 300);
  b.setGeometry(0, 400, 800, 300);
  a.setData(denseLines(200, 0));
  b.setData(denseLines(16384, 0));
  window.show();
  // Lets the first paints happen before the counter is installed, so they are not counted.
  QCoreApplication::processEvents();
  PaintCounter counter;
  b.installEventFilter(&counter);
  b.update();
  QCoreApplication::processEvents();
  // A control: without proof that a paint of B is counted, the zero expected below would also
  // appear if the platform never painted.
  ASSERT_GE(counter.paints, 1);  // paints do reach the widgets here

  counter.paints = 0;
  for (int i = 1; i <= 10; ++i) {
    a.setData(denseLines(200, i * 0.1));
    // Events are processed after every update. Otherwise Qt could merge the ten updates into one
    // paint, and a repeated repaint would be harder to notice.
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(counter.paints, 0);
  // With a tooltip shown on A, away from B, live data still leaves B alone.
  hover(&a, QPointF(400, 200));
  ASSERT_FALSE(a.shownData().showingTooltipIndicators.empty());
  QCoreApplication::processEvents();
  counter.paints = 0;
  for (int i = 1; i <= 10; ++i) {
    // The phases go on from 1.1, because the loop above ended at 1.0 and equal data would not
    // repaint.
    a.setData(denseLines(200, 1 + i * 0.1));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(counter.paints, 0);
  // The tooltip's overlay covers the tooltip only, inside the window.
  const QRectF tip = a.tooltipRect(a.tooltipArea());
  EXPECT_FALSE(tip.isEmpty());
  // The bound is a tenth of the chart's own area, 24000 square pixels, so an overlay covering the
  // whole chart would fail.
  EXPECT_LT(tip.width() * tip.height(), 800 * 300 / 10);
}

TEST(ChartAnimationTest, ZeroDurationShowsNewDataAtOnceAndADurationInterpolates) {
  LineChartWidget chart;
  chart.resize(600, 400);
  // A flat line at height y makes each animation frame a single number that can be worked out by
  // hand.
  auto make = [](double y) {
    auto args = twoLines();
    args.lineBarsData.resize(1);
    args.lineBarsData[0] = args.lineBarsData[0].copyWith(Spots{{0, y}, {10, y}});
    return LineChartData(args);
  };
  EXPECT_EQ(chart.animationDuration(), 0);
  chart.setData(make(2));
  chart.setData(make(6));
  EXPECT_EQ(chart.shownData().lineBarsData[0].spots(), (Spots{{0, 6}, {10, 6}}));
  EXPECT_EQ(chart.animation().state(), QAbstractAnimation::Stopped);

  chart.setAnimationDuration(400);
  chart.setData(make(8));
  // From here the clock is moved by hand with setCurrentTime, so the frames do not depend on how
  // fast the test runs.
  ASSERT_EQ(chart.animation().state(), QAbstractAnimation::Running);
  // The scaffold and the target are the new data at once; the lines travel.
  EXPECT_EQ(chart.targetData().lineBarsData[0].spots(), (Spots{{0, 8}, {10, 8}}));
  EXPECT_EQ(chart.shownData().lineBarsData[0].spots(), (Spots{{0, 6}, {10, 6}}));
  chart.animation().setCurrentTime(100);
  // 100 of 400 ms is a quarter of the way: 6 + 0.25 * (8 - 6) = 6.5. The exact match also fixes
  // the easing as linear.
  EXPECT_EQ(chart.shownData().lineBarsData[0].spots(), (Spots{{0, 6.5}, {10, 6.5}}));
  // New data during the animation starts from the frame shown at that moment.
  chart.setData(make(2));
  EXPECT_EQ(chart.shownData().lineBarsData[0].spots(), (Spots{{0, 6.5}, {10, 6.5}}));
  chart.animation().setCurrentTime(200);
  // Halfway from the interrupted frame to the new target: 6.5 + 0.5 * (2 - 6.5) = 4.25. Starting
  // from the old target 8 would give 5 instead.
  EXPECT_EQ(chart.shownData().lineBarsData[0].spots(), (Spots{{0, 4.25}, {10, 4.25}}));
  chart.animation().setCurrentTime(400);
  EXPECT_EQ(chart.animation().state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(chart.shownData().lineBarsData[0].spots(), (Spots{{0, 2}, {10, 2}}));
}

TEST(ChartWidgetInputTest, WheelIsLeftToTheParent) {
  LineChartWidget chart;
  chart.resize(600, 400);
  chart.setData(LineChartData(twoLines()));
  const QPointF p(300, 200);
  QWheelEvent wheel(p, p, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Marked as accepted up front, so that finding it unaccepted afterwards can be put down to the
  // delivery and not to its starting state.
  wheel.accept();
  QApplication::sendEvent(&chart, &wheel);
  // An ignored wheel event travels on to the parent (the graph that zooms).
  EXPECT_FALSE(wheel.isAccepted());
}

const BarTooltipItemBuilder& bandTooltip() {
  // Uses the group's x and the rod's upper end and ignores both index parameters. A rod reaching
  // 50 in group 0 reads "50.0 dB @ band 0".
  static const BarTooltipItemBuilder builder([](const BarChartGroupData& g, int, const BarChartRodData& rod, int) {
    return std::optional<BarTooltipItem>(
        BarTooltipItem{.text = QStringLiteral("%1 dB @ band %2").arg(rod.toY, 0, 'f', 1).arg(g.x),
                       .textStyle = ChartTextStyle{.color = rod.color, .fontSize = 14, .fontWeight = 700}});
  });
  return builder;
}

BarChartData octaveBars(int bands, BarTouchCallback callback) {
  std::vector<BarChartGroupData> groups;
  for (int i = 0; i < bands; ++i) {
    BarChartGroupData g{.x = i};
    // With up to 31 bands the first rods end between about 29.9 and 82.8 and the second ones
    // between 25 and 65, so all tops stay inside the 20..90 axis and every rod has a visible
    // height.
    g.rods.push_back(
        BarChartRodData({.fromY = 20, .toY = 50 + 25 * std::sin(i * 0.3) + i * 0.3, .color = QColor(220, 50, 50)}));
    g.rods.push_back(BarChartRodData({.fromY = 20, .toY = 45 + 20 * std::cos(i * 0.25), .color = QColor(40, 90, 200)}));
    groups.push_back(g);
  }
  // Labels every fourth group: 0, 4, 8 and so on. It is static so that two calls with the same
  // number of bands give equal data.
  static const GetTitle bottom([](double value, const TitleMeta&) {
    SideTitle t;
    if (static_cast<int>(value) % 4 == 0) t.text = QString::number(static_cast<int>(value));
    return t;
  });
  PwTitlesData titles = graphTitles();
  titles.bottomTitles.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = bottom});
  return BarChartData({.barGroups = groups,
                       .barTouchData = BarTouchData{.touchCallback = std::move(callback),
                                                    .tooltipData = {.direction = TooltipDirection::automatic,
                                                                    .tooltipItemBuilder = bandTooltip()}},
                       .titles = titles,
                       .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
                       .minY = 20,
                       .maxY = 90});
}

TEST(BarChartWidgetTest, HoverShowsTheRodTooltipAndGroupsGetTitles) {
  BarChartWidget chart;
  chart.resize(600, 300);
  chart.setData(octaveBars(8));
  chart.show();
  const QRectF plot = chart.plotRect();
  // The centres are measured from the left edge of the plot, so the plot's left must be added to
  // get a widget position.
  const auto centres = chart.shownData().calculateGroupsX(plot.width());
  // Over the first rod of group 3, low enough to be inside it.
  hover(&chart, QPointF(plot.left() + centres[3] - 5, plot.bottom() - 3).toPoint());
  EXPECT_EQ(chart.shownData().barGroups[3].showingTooltipIndicators, (std::vector<int>{0}));
  EXPECT_TRUE(chart.shownData().barGroups[2].showingTooltipIndicators.empty());
  // The top left corner of the plot lies above the rods, which rise from the bottom. The pointer
  // is still in the plot, but over no rod.
  hover(&chart, QPointF(plot.left() + 2, plot.top() + 2).toPoint());  // empty space
  EXPECT_TRUE(chart.shownData().barGroups[3].showingTooltipIndicators.empty());
  const int repaints = chart.repaintRequests();
  // Neither data object has a touch callback and their other callbacks are shared statics, so this
  // rebuilt data counts as equal.
  chart.setData(octaveBars(8));
  EXPECT_EQ(chart.repaintRequests(), repaints);
}

QString screenshotPath(const QString& name) {
  const QString root = QStringLiteral(QUORVANE_TEST_BINARY_DIR);
  const QString dir = root + "/chart_screenshots";
  // Also succeeds when the directory is already there, so each test can ask for a path without
  // caring which one runs first.
  QDir().mkpath(dir);
  return dir + "/" + name;
}

// The FFT graph's tooltip: its spots are log10 coordinates, shown as the values they stand for.
const TooltipItemsBuilder& logTooltipBuilder() {
  // A spot at (3, -0.3) reads "0.501 g @ 1000 Hz". The amplitude gets three significant digits
  // because it spans several powers of ten.
  static const TooltipItemsBuilder builder([](const std::vector<LineBarSpot>& spots) {
    std::vector<std::optional<LineTooltipItem>> items;
    for (const auto& s : spots)
      items.push_back(LineTooltipItem{
          .text =
              QStringLiteral("%1 g @ %2 Hz").arg(std::pow(10, s.y()), 0, 'g', 3).arg(std::pow(10, s.x()), 0, 'f', 0),
          .textStyle = ChartTextStyle{.color = s.bar().color, .fontSize = 14, .fontWeight = 700}});
    return items;
  });
  return builder;
}

// The FFT graph: log-log, cursors under the lines, dots on the cursor bins, clipped. Every
// `zeroEvery`-th bin of the first line is an exact 0 (an empty bin); 0 leaves them all intact.
LineChartData fftChart(int zeroEvery = 0) {
  Spots a, b;
  // Starts at bin 1, since bin 0 would be 0 Hz, which has no logarithm. Bins are 20000 / 2900,
  // about 6.9 Hz, apart.
  for (int i = 1; i <= 2900; ++i) {
    const double f = i * 20000.0 / 2900;
    // A peak of 0.5 at 1000 Hz that falls to half at 50 Hz to either side, on a floor near 1e-3
    // with a small ripple. The second line has a lower, wider peak at 3150 Hz.
    a.push_back({f, 1e-3 + 0.5 / (1 + std::pow((f - 1000) / 50, 2)) + 1e-4 * (1 + std::sin(i * 0.7))});
    b.push_back({f, 2e-4 + 0.05 / (1 + std::pow((f - 3150) / 120, 2)) + 5e-5 * (1 + std::cos(i * 1.3))});
    if (zeroEvery && i % zeroEvery == 0) a.back().y = 0;
  }
  // Index 144 is bin 145, and 145 * 20000 / 2900 is 1000 Hz, the first line's peak. With every
  // seventh bin emptied it stays intact, as 145 leaves a remainder of 5.
  const PwSpot cursor = a[144];
  // Compares logarithms because the spots have been converted by the time they are drawn. The
  // captured x is fixed on the first call, which is fine since the frequencies do not depend on
  // zeroEvery.
  static const CheckToShowDot atCursor(
      [x = std::log10(cursor.x)](const PwSpot& s, const LineChartBarData&) { return std::fabs(s.x - x) < 1e-9; });
  LineChartBarData la({.spots = a,
                       .color = QColor(220, 50, 50),
                       .lineWidth = 1,
                       .dots = PwDotData{.show = true, .checkToShowDot = atCursor}});
  LineChartBarData lb({.spots = b, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}});
  // Replaces the spots on both axes by their log10 values. The limits and the cursor below do not
  // pass through this step, so they are given as logarithms already.
  const auto lines = LineChartAxisModeHelper::adjustByAxisMode({la, lb}, AxisMode::log, AxisMode::log);
  return LineChartData(
      {.lineBarsData = lines,
       .titles = plainTitles(),
       .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
       .lineTouchData =
           LineTouchData{.tooltipData = {.tooltipItemsBuilder = logTooltipBuilder(), .tooltipBgColor = Qt::white}},
       .extraLinesData = ExtraLinesData{.verticalLines = {VerticalLine{
                                            .x = std::log10(cursor.x), .color = QColor(0, 150, 0), .strokeWidth = 1}},
                                        .extraLinesOnTop = false},
       .minX = std::log10(20.0),
       .maxX = std::log10(20000.0),
       .minY = -5.0,
       .maxY = 2.0,
       .clipData = PwClipData::all(),
       .xAxisMode = AxisMode::log,
       .yAxisMode = AxisMode::log});
}

const QColor kRed(220, 50, 50);
const QColor kBlue(40, 90, 200);

// The widget point over a chart value, for a chart whose limits are those of `data`.
QPointF pointOf(const BaseChartWidget& chart, const AxisChartData& data, double x, double y) {
  const QRectF plot = chart.plotRect();
  // Scales by the limits of the data and flips y. On a log chart the caller passes exponents: with
  // limits -5..2, the exponent 0 lies 2/7 of the height below the top.
  return {plot.left() + (x - data.minX) / (data.maxX - data.minX) * plot.width(),
          plot.top() + (1 - (y - data.minY) / (data.maxY - data.minY)) * plot.height()};
}

TEST(ChartScreenshotTest, FftLogLogWithAHoveredPeak) {
  LineChartWidget chart;
  chart.resize(1200, 400);
  chart.setData(fftChart());
  chart.show();
  const LineChartData& data = chart.data();
  hover(&chart, pointOf(chart, data, std::log10(1000.0), -1));
  ASSERT_FALSE(chart.shownData().showingTooltipIndicators.empty());
  const QImage image = chart.renderToImage();
  EXPECT_TRUE(image.save(screenshotPath("line_chart_fft_log_log.png")));
  // The blue line's floor near 10 kHz (about 3e-4), and no ink in the empty top right.
  const double floorY = std::log10(2e-4 + 5e-5 * 1.0 + 0.05 / (1 + std::pow((10000 - 3150) / 120.0, 2)));
  // The expected floor uses the middle of the ripple and is about 2.65e-4, or exponent -3.58. The
  // ripple moves the line a few pixels around it, hence the wider radius of 4.
  EXPECT_TRUE(inkNear(image, pointOf(chart, data, std::log10(10000.0), floorY), kBlue, 4));
  EXPECT_EQ(image.pixelColor(pointOf(chart, data, std::log10(15000.0), 1.5).toPoint()), QColor(Qt::white));
}

TEST(ChartScreenshotTest, FftLogLogWithEmptyBinsLeavesGaps) {
  LineChartWidget chart;
  chart.resize(1200, 400);
  chart.setData(fftChart(7));
  const LineChartData& data = chart.data();
  // The limits were given; zero bins are gaps (NaN), not points at log 0 = 1.
  EXPECT_TRUE(std::isnan(data.lineBarsData[0].spots()[6].y));
  const QImage image = chart.renderToImage();
  EXPECT_TRUE(image.save(screenshotPath("line_chart_fft_zero_bins.png")));
  // Nothing red along the line y = 1 (exponent 0), where a zero bin used to be drawn.
  const QRectF plot = chart.plotRect();
  // The real peak of about 0.5 has exponent -0.3 and so lies below this row. Red found here could
  // not come from the true curve.
  const int y1 = pointOf(chart, data, 0, 0).toPoint().y();
  int redAtOne = 0;
  // Keeps two pixels away from both sides so that the border is not sampled.
  for (int x = static_cast<int>(plot.left()) + 2; x < plot.right() - 2; ++x) {
    const QColor c = image.pixelColor(x, y1);
    redAtOne += c.red() > 150 && c.green() < 120;
  }
  EXPECT_EQ(redAtOne, 0);
  // The red line still shows between its gaps at the 1 kHz peak.
  EXPECT_TRUE(inkNear(image, pointOf(chart, data, std::log10(1000.0 * 1.0), std::log10(0.5 + 1e-3)), kRed, 6));
  // Automatic limits leave the zero bins out: they come from the positive values only.
  auto args =
      LineChartData::Args{.lineBarsData = data.lineBarsData, .xAxisMode = AxisMode::log, .yAxisMode = AxisMode::log};
  const LineChartData automatic(args);
  // The logarithm of 0 is minus infinity, which would ruin the range. The positive values run from
  // exponent -3.7 to -0.3, so the limits have to settle within -5..0.
  EXPECT_TRUE(std::isfinite(automatic.minY));
  EXPECT_GT(automatic.minY, -5);
  EXPECT_LT(automatic.maxY, 0);
}

TEST(ChartScreenshotTest, TimeGraphHovered) {
  Spots a, b;
  for (int i = 0; i <= 2880; ++i) {
    const double t = i / 2880.0;
    a.push_back({t, 0.8 * std::sin(2 * M_PI * 7 * t)});
    b.push_back({t, 0.4 * std::sin(2 * M_PI * 3 * t + 1)});
  }
  LineChartWidget chart;
  chart.resize(1200, 400);
  chart.setData(LineChartData(
      {.lineBarsData = {LineChartBarData({.spots = a, .color = kRed, .lineWidth = 1, .dots = PwDotData{.show = false}}),
                        LineChartBarData(
                            {.spots = b, .color = kBlue, .lineWidth = 1, .dots = PwDotData{.show = false}})},
       .titles = plainTitles(0.5, 0.25),
       .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
       .lineTouchData =
           LineTouchData{.tooltipData = {.tooltipItemsBuilder = tooltipBuilder(), .tooltipBgColor = Qt::white}},
       .gridData = PwGridData({.horizontalInterval = 0.5, .verticalInterval = 0.25}),
       .minX = 0.0,
       .maxX = 1.0,
       .minY = -1.12,
       .maxY = 1.12}));
  chart.show();
  const QRectF plot = chart.plotRect();
  // The pointer is at t = 0.39, well to the right of the crests checked below, both of which lie
  // before t = 0.04.
  hover(&chart, QPointF(plot.left() + plot.width() * 0.39, plot.center().y()));
  ASSERT_FALSE(chart.shownData().showingTooltipIndicators.empty());
  const QImage image = chart.renderToImage();
  EXPECT_TRUE(image.save(screenshotPath("line_chart_time.png")));
  const LineChartData& data = chart.data();
  // The red sine's crest at t = 1/28 and the blue one's at its own crest; white between.
  EXPECT_TRUE(inkNear(image, pointOf(chart, data, 1.0 / 28, 0.8), kRed));
  // The blue sine peaks where 2 * pi * 3 * t + 1 = pi / 2, which gives t = 0.030, just before the
  // red crest at 1/28 = 0.036.
  EXPECT_TRUE(inkNear(image, pointOf(chart, data, (0.25 - 1 / (2 * M_PI)) / 3, 0.4), kBlue));
  // At y = 1.05 the point is above both curves, whose amplitudes are 0.8 and 0.4.
  EXPECT_EQ(image.pixelColor(pointOf(chart, data, 0.9, 1.05).toPoint()), QColor(Qt::white));
}

TEST(ChartScreenshotTest, WaveformOverviewWithMarkedRanges) {
  Spots a;
  for (int i = 0; i < 2000; ++i) a.push_back({double(i), std::sin(i * 0.05) * std::exp(-i / 900.0)});
  // Overwrites two spots inside the wave with different kinds of gap, one with no coordinates and
  // one that keeps its x.
  a[1000] = PwSpot::nullSpot();
  a[1500] = PwSpot{1500, std::numeric_limits<double>::quiet_NaN()};  // half a point: a gap as well
  LineChartWidget chart;
  chart.resize(1200, 200);
  chart.setData(LineChartData({.lineBarsData = {LineChartBarData(
                                   {.spots = a, .color = kBlue, .lineWidth = 1, .dots = PwDotData{.show = false}})},
                               .titles = PwTitlesData{.show = false},
                               .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
                               .lineTouchData = LineTouchData{.enabled = false},
                               .gridData = PwGridData({.show = false}),
                               .rangeAnnotations = RangeAnnotations{
                                   .verticalRanges = {VerticalRangeAnnotation{300, 700, QColor(255, 200, 0, 90)},
                                                      VerticalRangeAnnotation{1500, 1300, QColor(0, 200, 120, 90)}}}}));
  const LineChartData& data = chart.data();
  // No limits were given, so they come from the spots. The exact 0 and 1999 show that the NaN
  // coordinates did not spread into them.
  EXPECT_EQ(data.minX, 0);
  EXPECT_EQ(data.maxX, 1999);
  const QImage image = chart.renderToImage();
  EXPECT_TRUE(image.save(screenshotPath("line_chart_waveform.png")));
  EXPECT_TRUE(inkNear(image, pointOf(chart, data, 0, 0), kBlue));
  // The first band's yellow above the wave, plain white outside the bands.
  const QColor band = image.pixelColor(pointOf(chart, data, 500, 0.95 * data.maxY).toPoint());
  // At x = 500 the wave has decayed to at most exp(-500 / 900) = 0.57, well below the sampled
  // height. Yellow with alpha 90 over white keeps red at 255 and lowers blue to about 165.
  EXPECT_GT(band.red(), 240);
  EXPECT_LT(band.blue(), 220);
  // x = 900 lies between the bands. The second one is given with its ends swapped and covers 1300
  // to 1500.
  EXPECT_EQ(image.pixelColor(pointOf(chart, data, 900, 0.95 * data.maxY).toPoint()), QColor(Qt::white));
}

TEST(ChartScreenshotTest, OctaveBarsWithAHoveredRod) {
  BarChartWidget chart;
  chart.resize(1200, 400);
  chart.setData(octaveBars(31));
  chart.show();
  const QRectF plot = chart.plotRect();
  const auto centres = chart.shownData().calculateGroupsX(plot.width());
  hover(&chart, QPointF(plot.left() + centres[5] + 5, plot.bottom() - 3));
  // Five pixels right of the centre is the group's second rod, hence index 1.
  EXPECT_EQ(chart.shownData().barGroups[5].showingTooltipIndicators, (std::vector<int>{1}));
  const QImage image = chart.renderToImage();
  EXPECT_TRUE(image.save(screenshotPath("bar_chart_octave.png")));
  // Group 10 is not hovered, so its rods show their plain colours. An exact match is possible
  // because the points are inside the rods, away from smoothed edges.
  EXPECT_EQ(image.pixelColor(QPointF(plot.left() + centres[10] - 5, plot.bottom() - 4).toPoint()), kRed);
  EXPECT_EQ(image.pixelColor(QPointF(plot.left() + centres[10] + 5, plot.bottom() - 4).toPoint()), kBlue);
}

// The octave-band graph on a dB axis: rods rise from the axis minimum -120 to levels from -135
// (below the axis) to -5 (above it).
BarChartData decibelOctaveBars(int bands) {
  std::vector<BarChartGroupData> groups;
  for (int i = 0; i < bands; ++i) {
    BarChartGroupData g{.x = i};
    g.rods.push_back(BarChartRodData({.fromY = -120, .toY = -70 + 50 * std::sin(i * 0.35) + i * 0.5, .color = kRed}));
    g.rods.push_back(BarChartRodData({.fromY = -120, .toY = -85 + 40 * std::cos(i * 0.3), .color = kBlue}));
    groups.push_back(g);
  }
  // These two leave the -120..-20 axis by 15 on either side. The first would be drawn downwards
  // under the axis and the second over the top border unless the chart clips them.
  groups[3].rods[0].toY = -135;
  groups[4].rods[0].toY = -5;
  PwTitlesData titles = graphTitles();
  static const GetTitle bottom([](double value, const TitleMeta&) {
    SideTitle t;
    if (static_cast<int>(value) % 4 == 0) t.text = QString::number(static_cast<int>(value));
    return t;
  });
  titles.bottomTitles.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = bottom});
  // An empty strip above the chart, where a rod over the top used to show.
  static const GetTitle blank([](double, const TitleMeta&) { return SideTitle{}; });
  // The 16 pixels above the plot stay empty because the title has no text, so any rod colour found
  // there has spilled out of the plot.
  titles.topTitles.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = blank, .reservedSize = 16});
  return BarChartData({.barGroups = groups,
                       .barTouchData = BarTouchData{.tooltipData = {.direction = TooltipDirection::automatic,
                                                                    .tooltipItemBuilder = bandTooltip()}},
                       .titles = titles,
                       .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
                       .minY = -120,
                       .maxY = -20,
                       .gridData = PwGridData({.horizontalInterval = 20})});
}

TEST(ChartScreenshotTest, OctaveBarsOnADecibelAxisWithAHoveredRod) {
  BarChartWidget chart;
  chart.resize(1200, 400);
  chart.setData(decibelOctaveBars(24));
  chart.show();
  const QRectF plot = chart.plotRect();
  const auto centres = chart.shownData().calculateGroupsX(plot.width());
  // Group 8's first rod ends at -70 + 50 * sin(2.8) + 4 = -49.2, comfortably inside the axis, so
  // its top and the tooltip above it can be predicted.
  hover(&chart, QPointF(plot.left() + centres[8] - 5, plot.bottom() - 3));
  ASSERT_EQ(chart.shownData().barGroups[8].showingTooltipIndicators, (std::vector<int>{0}));
  const QImage image = chart.renderToImage();
  EXPECT_TRUE(image.save(screenshotPath("bar_chart_octave_decibel.png")));
  // The tooltip stands inside the picture, just above the hovered rod's top.
  const QRectF tip = chart.tooltipRect(chart.tooltipArea());
  ASSERT_FALSE(tip.isEmpty());
  EXPECT_TRUE(QRectF(chart.rect()).contains(tip));
  // The axis spans -20 - (-120) = 100, so this rod's top lies about 29% of the plot height below
  // the upper edge.
  const double rodTop = plot.top() + (-20 - chart.data().barGroups[8].rods[0].toY) / 100 * plot.height();
  EXPECT_NEAR(tip.bottom(), rodTop - 16, 1);
  // Nothing of the rods spills over the border or under the axis.
  const int aboveTop = static_cast<int>(plot.top()) - 3;
  const int belowBottom = static_cast<int>(plot.bottom()) + 3;
  for (int x = static_cast<int>(plot.left()); x < plot.right(); ++x) {
    // Stops at the first bad column and prints its x, so one long spill does not give hundreds of
    // failures.
    ASSERT_NE(image.pixelColor(x, aboveTop), kRed) << x;
    ASSERT_NE(image.pixelColor(x, belowBottom), kRed) << x;
  }
}

TEST(ChartScreenshotTest, TooltipsAtTheEdgesStayInside) {
  struct Case {
    const char* file;
    double x, y;  // where the hovered spot lies, in chart values over 0..10
  };
  const Case cases[] = {
      {"tooltip_left_edge.png", 0, 5},      // shifted right
      {"tooltip_right_edge.png", 10, 5},    // shifted left
      {"tooltip_top_edge.png", 5, 9.9},     // flipped below the spot
      {"tooltip_bottom_edge.png", 5, 0.1},  // above the spot, as usual
  };
  for (const auto& c : cases) {
    auto args = twoLines();
    args.lineBarsData = {LineChartBarData(
        {.spots = {{0, c.y}, {c.x, c.y}, {10, c.y}}, .color = kRed, .lineWidth = 1, .dots = PwDotData{.show = false}})};
    args.titles = PwTitlesData{.show = false};
    LineChartWidget chart;
    chart.resize(400, 200);
    chart.setData(LineChartData(args));
    chart.show();
    // The pointer stays at half height in every case, so it is the spot's position, not the
    // pointer's, that brings the tooltip to an edge.
    hover(&chart, pointOf(chart, chart.data(), c.x, 5));
    ASSERT_FALSE(chart.shownData().showingTooltipIndicators.empty()) << c.file;
    const QImage image = chart.renderToImage();
    EXPECT_TRUE(image.save(screenshotPath(c.file)));
    const QRectF tip = chart.tooltipRect(chart.tooltipArea());
    EXPECT_TRUE(QRectF(chart.rect()).contains(tip)) << c.file;
    // The tooltip's white box over its inked text: some pixel of the red text inside it.
    bool text = false;
    // The margins of 8 and 16 pixels keep the search away from the tooltip's own edge, and it ends
    // at the first red pixel.
    for (int y = static_cast<int>(tip.top()) + 8; y < tip.bottom() - 8 && !text; ++y)
      for (int x = static_cast<int>(tip.left()) + 16; x < tip.right() - 16 && !text; ++x)
        text = image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 120;
    EXPECT_TRUE(text) << c.file;
    const QPointF spot = pointOf(chart, chart.data(), c.x, c.y);
    // True for the 9.9 case alone. That spot is about 1% of the height below the top, so the
    // tooltip has no room above and must start under the spot, while the others end over it.
    if (c.y > 9) {
      EXPECT_GT(tip.top(), spot.y()) << c.file;
    } else {
      EXPECT_LT(tip.bottom(), spot.y()) << c.file;
    }
  }
}

}  // namespace
}  // namespace quorvane::chart
