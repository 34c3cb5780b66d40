#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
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

// Built once: callbacks compare by identity, so equal data must share them.
const PwTitlesData& graphTitles() {
  static const GetTitle label([](double value, const TitleMeta& meta) {
    SideTitle t;
    if (value != meta.min && value != meta.max) t.text = Utils::formatNumber(value);
    t.space = 5;
    return t;
  });
  static const PwTitlesData titles{
      .leftTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label, .reservedSize = 60})},
      .topTitles = AxisTitles{},
      .rightTitles = AxisTitles{},
      .bottomTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label})}};
  return titles;
}

const // Titles as the graphs write them, with optional steps.
PwTitlesData plainTitles(std::optional<double> leftInterval = {}, std::optional<double> bottomInterval = {}) {
  static const GetTitle label([](double value, const TitleMeta& meta) {
    SideTitle t;
    if (value != meta.min && value != meta.max) t.text = QString::number(std::fabs(value) < 1e-12 ? 0 : value, 'g', 4);
    t.space = 5;
    return t;
  });
  return PwTitlesData{
      .leftTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label, .reservedSize = 60, .interval = leftInterval})},
      .topTitles = AxisTitles{},
      .rightTitles = AxisTitles{},
      .bottomTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label, .interval = bottomInterval})}};
}

const TooltipItemsBuilder& tooltipBuilder() {
  static const TooltipItemsBuilder builder([](const std::vector<LineBarSpot>& spots) {
    std::vector<std::optional<LineTooltipItem>> items;
    for (const auto& s : spots)
      items.push_back(LineTooltipItem{
          .text = QStringLiteral("%1 g @ %2 Hz").arg(s.y(), 0, 'f', 2).arg(s.x(), 0, 'f', 1),
          .textStyle = ChartTextStyle{.color = s.bar().color, .fontSize = 14, .fontWeight = 700}});
    return items;
  });
  return builder;
}

// Two lines over 0..10, all limits given, a border and the graphs' titles.
LineChartData::Args twoLines(LineTouchCallback callback = {}) {
  Spots a, b;
  for (int i = 0; i <= 10; ++i) {
    a.push_back({double(i), 5 + 4 * std::sin(i * 0.6)});
    b.push_back({double(i), 3 + 2 * std::cos(i * 0.4)});
  }
  return LineChartData::Args{
      .lineBarsData = {LineChartBarData({.spots = a, .color = QColor(220, 50, 50), .lineWidth = 1, .dots = PwDotData{.show = false}}),
                       LineChartBarData({.spots = b, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}})},
      .titles = graphTitles(),
      .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
      .lineTouchData = LineTouchData{.tooltipData = {.tooltipItemsBuilder = tooltipBuilder(), .tooltipBgColor = Qt::white},
                                     .touchCallback = callback},
      .minX = 0.0, .maxX = 10.0, .minY = 0.0, .maxY = 10.0};
}

struct Recorded {
  std::vector<PwTouchEvent> events;
  std::vector<std::optional<LineTouchResponse>> responses;
  LineTouchCallback callback() {
    return [this](const PwTouchEvent& e, const std::optional<LineTouchResponse>& r) {
      events.push_back(e);
      responses.push_back(r);
    };
  }
};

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
    return QPointF(plot.left() + x / 10 * plot.width(), plot.top() + (1 - y / 10) * plot.height()).toPoint();
  }
  Recorded recorded;
  LineChartWidget chart;
};

TEST_F(LineChartWidgetTest, HoverMarksOneSpotPerLineAndLeavingClearsThem) {
  QTest::mouseMove(&chart, at(4, 5));
  ASSERT_FALSE(recorded.events.empty());
  EXPECT_EQ(recorded.events.front().kind, PwTouchEventKind::pointerEnter);
  EXPECT_EQ(recorded.events.back().kind, PwTouchEventKind::pointerHover);
  const LineChartData& shown = chart.shownData();
  ASSERT_EQ(shown.showingTooltipIndicators.size(), 1u);
  const auto& spots = shown.showingTooltipIndicators[0].showingSpots;
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_GE(spots[0].y(), spots[1].y());  // the higher spot first
  EXPECT_EQ(shown.lineBarsData[0].showingIndicators(), (std::vector<int>{4}));
  EXPECT_EQ(shown.lineBarsData[1].showingIndicators(), (std::vector<int>{4}));

  // Into the left title strip: the pointer leaves the plotting area.
  QTest::mouseMove(&chart, QPoint(10, 200));
  EXPECT_EQ(recorded.events.back().kind, PwTouchEventKind::pointerExit);
  EXPECT_TRUE(chart.shownData().showingTooltipIndicators.empty());
  EXPECT_TRUE(chart.shownData().lineBarsData[0].showingIndicators().empty());
}

TEST_F(LineChartWidgetTest, TapKeepsTheTooltipAfterRelease) {
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at(6, 2));
  std::vector<PwTouchEventKind> kinds;
  for (const auto& e : recorded.events) kinds.push_back(e.kind);
  const std::vector<PwTouchEventKind> tail = {PwTouchEventKind::panDown, PwTouchEventKind::tapDown,
                                              PwTouchEventKind::panCancel, PwTouchEventKind::tapUp};
  ASSERT_GE(kinds.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), kinds.end() - 4));
  EXPECT_FALSE(recorded.responses[recorded.responses.size() - 2]);  // pan cancel has no position
  EXPECT_EQ(chart.shownData().showingTooltipIndicators.size(), 1u);
  // Right button presses are not the chart's.
  const size_t before = recorded.events.size();
  QTest::mouseClick(&chart, Qt::RightButton, {}, at(6, 2));
  EXPECT_EQ(recorded.events.size(), before);
}

TEST_F(LineChartWidgetTest, EqualDataDoesNotRepaintAndStaleIndexesAreDropped) {
  const int repaints = chart.repaintRequests();
  chart.setData(LineChartData(twoLines(chart.data().lineTouchData.touchCallback)));
  EXPECT_EQ(chart.repaintRequests(), repaints);

  QTest::mouseMove(&chart, at(9, 5));
  ASSERT_EQ(chart.shownData().lineBarsData[0].showingIndicators(), (std::vector<int>{9}));
  // The caller thins its lines to 3 points before the next touch.
  auto args = twoLines(chart.data().lineTouchData.touchCallback);
  args.lineBarsData[0] = args.lineBarsData[0].copyWith(Spots{{0, 1}, {1, 2}, {2, 3}});
  chart.setData(LineChartData(args));
  EXPECT_TRUE(chart.shownData().lineBarsData[0].showingIndicators().empty());
  EXPECT_EQ(chart.shownData().lineBarsData[1].showingIndicators(), (std::vector<int>{9}));
  EXPECT_FALSE(chart.renderToImage().isNull());
}

TEST_F(LineChartWidgetTest, DisabledTouchShowsNothingButTheCallerStillHears) {
  auto args = twoLines(recorded.callback());
  args.lineTouchData.enabled = false;
  chart.setData(LineChartData(args));
  recorded.events.clear();
  QTest::mouseMove(&chart, at(4, 5));
  EXPECT_FALSE(recorded.events.empty());
  EXPECT_TRUE(chart.shownData().showingTooltipIndicators.empty());
  EXPECT_EQ(chart.shownData(), chart.data());

  // Without touch and without a callback no gesture is tracked at all.
  args.lineTouchData.touchCallback = {};
  chart.setData(LineChartData(args));
  recorded.events.clear();
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at(4, 5));
  QTest::mouseMove(&chart, at(5, 5));
  EXPECT_TRUE(recorded.events.empty());
}

TEST(ChartWidgetInputTest, WheelIsLeftToTheParent) {
  LineChartWidget chart;
  chart.resize(600, 400);
  chart.setData(LineChartData(twoLines()));
  const QPointF p(300, 200);
  QWheelEvent wheel(p, p, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  wheel.accept();
  QApplication::sendEvent(&chart, &wheel);
  // An ignored wheel event travels on to the parent (the graph that zooms).
  EXPECT_FALSE(wheel.isAccepted());
}

const BarTooltipItemBuilder& bandTooltip() {
  static const BarTooltipItemBuilder builder([](const BarChartGroupData& g, int, const BarChartRodData& rod, int) {
    return std::optional<BarTooltipItem>(BarTooltipItem{
        .text = QStringLiteral("%1 dB @ band %2").arg(rod.toY, 0, 'f', 1).arg(g.x),
        .textStyle = ChartTextStyle{.color = rod.color, .fontSize = 14, .fontWeight = 700}});
  });
  return builder;
}

BarChartData octaveBars(int bands) {
  std::vector<BarChartGroupData> groups;
  for (int i = 0; i < bands; ++i) {
    BarChartGroupData g{.x = i};
    g.rods.push_back(BarChartRodData({.fromY = 20, .toY = 50 + 25 * std::sin(i * 0.3) + i * 0.3, .color = QColor(220, 50, 50)}));
    g.rods.push_back(BarChartRodData({.fromY = 20, .toY = 45 + 20 * std::cos(i * 0.25), .color = QColor(40, 90, 200)}));
    groups.push_back(g);
  }
  static const GetTitle bottom([](double value, const TitleMeta&) {
    SideTitle t;
    if (static_cast<int>(value) % 4 == 0) t.text = QString::number(static_cast<int>(value));
    return t;
  });
  PwTitlesData titles = graphTitles();
  titles.bottomTitles.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = bottom});
  return BarChartData(
      {.barGroups = groups,
       .barTouchData = BarTouchData{.tooltipData = {.direction = TooltipDirection::automatic,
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
  const auto centres = chart.shownData().calculateGroupsX(plot.width());
  // Over the first rod of group 3, low enough to be inside it.
  QTest::mouseMove(&chart, QPointF(plot.left() + centres[3] - 5, plot.bottom() - 3).toPoint());
  EXPECT_EQ(chart.shownData().barGroups[3].showingTooltipIndicators, (std::vector<int>{0}));
  EXPECT_TRUE(chart.shownData().barGroups[2].showingTooltipIndicators.empty());
  QTest::mouseMove(&chart, QPointF(plot.left() + 2, plot.top() + 2).toPoint());  // empty space
  EXPECT_TRUE(chart.shownData().barGroups[3].showingTooltipIndicators.empty());
  const int repaints = chart.repaintRequests();
  chart.setData(octaveBars(8));
  EXPECT_EQ(chart.repaintRequests(), repaints);
}

QString screenshotPath(const QString& name) {
  const QString root = QStringLiteral(QUORVANE_TEST_BINARY_DIR);
  const QString dir = root + "/chart_screenshots";
  QDir().mkpath(dir);
  return dir + "/" + name;
}

TEST(ChartScreenshotTest, EachChartKindIsSaved) {
  {  // The FFT graph: log-log, cursors under the lines, dots on the cursor bins, clipped.
    Spots a, b;
    for (int i = 1; i <= 2900; ++i) {
      const double f = i * 20000.0 / 2900;
      a.push_back({f, 1e-3 + 0.5 / (1 + std::pow((f - 1000) / 50, 2)) + 1e-4 * (1 + std::sin(i * 0.7))});
      b.push_back({f, 2e-4 + 0.05 / (1 + std::pow((f - 3150) / 120, 2)) + 5e-5 * (1 + std::cos(i * 1.3))});
    }
    const PwSpot cursor = a[144];
    LineChartBarData la({.spots = a, .color = QColor(220, 50, 50), .lineWidth = 1,
                         .dots = PwDotData{.show = true, .checkToShowDot = [cursor](const PwSpot& s, const LineChartBarData&) {
                           return std::fabs(s.x - std::log10(cursor.x)) < 1e-9;
                         }}});
    LineChartBarData lb({.spots = b, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}});
    const auto lines = LineChartAxisModeHelper::adjustByAxisMode({la, lb}, AxisMode::log, AxisMode::log);
    LineChartWidget chart;
    chart.resize(1200, 400);
    chart.setData(LineChartData({.lineBarsData = lines,
                                 .titles = plainTitles(),
                                 .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
                                 .lineTouchData = LineTouchData{.tooltipData = {.tooltipItemsBuilder = tooltipBuilder(), .tooltipBgColor = Qt::white}},
                                 .extraLinesData = ExtraLinesData{.verticalLines = {VerticalLine{.x = std::log10(cursor.x), .color = QColor(0, 150, 0), .strokeWidth = 1}},
                                                                  .extraLinesOnTop = false},
                                 .minX = std::log10(20.0), .maxX = std::log10(20000.0), .minY = -5.0, .maxY = 2.0,
                                 .clipData = PwClipData::all(),
                                 .xAxisMode = AxisMode::log, .yAxisMode = AxisMode::log}));
    chart.show();
    const QRectF plot = chart.plotRect();
    // Hover the 1 kHz peak (inside the offscreen screen's 800 pixels).
    const double px = (std::log10(1000.0) - std::log10(20.0)) / 3 * plot.width();
    QTest::mouseMove(&chart, QPointF(plot.left() + px, plot.center().y()).toPoint());
    EXPECT_FALSE(chart.shownData().showingTooltipIndicators.empty());
    EXPECT_TRUE(chart.renderToImage().save(screenshotPath("line_chart_fft_log_log.png")));
  }
  {  // The time graph: linear, explicit grid steps, hovered.
    Spots a, b;
    for (int i = 0; i <= 2880; ++i) {
      const double t = i / 2880.0;
      a.push_back({t, 0.8 * std::sin(2 * M_PI * 7 * t)});
      b.push_back({t, 0.4 * std::sin(2 * M_PI * 3 * t + 1)});
    }
    LineChartWidget chart;
    chart.resize(1200, 400);
    chart.setData(LineChartData(
        {.lineBarsData = {LineChartBarData({.spots = a, .color = QColor(220, 50, 50), .lineWidth = 1, .dots = PwDotData{.show = false}}),
                          LineChartBarData({.spots = b, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}})},
         .titles = plainTitles(0.5, 0.25),
         .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
         .lineTouchData = LineTouchData{.tooltipData = {.tooltipItemsBuilder = tooltipBuilder(), .tooltipBgColor = Qt::white}},
         .gridData = PwGridData({.horizontalInterval = 0.5, .verticalInterval = 0.25}),
         .minX = 0.0, .maxX = 1.0, .minY = -1.12, .maxY = 1.12}));
    chart.show();
    const QRectF plot = chart.plotRect();
    QTest::mouseMove(&chart, QPointF(plot.left() + plot.width() * 0.39, plot.center().y()).toPoint());
    EXPECT_TRUE(chart.renderToImage().save(screenshotPath("line_chart_time.png")));
  }
  {  // The waveform overview: limits from the points, no grid or titles, marked ranges.
    Spots a;
    for (int i = 0; i < 2000; ++i) a.push_back({double(i), std::sin(i * 0.05) * std::exp(-i / 900.0)});
    a[1000] = PwSpot::nullSpot();
    LineChartWidget chart;
    chart.resize(1200, 200);
    chart.setData(LineChartData(
        {.lineBarsData = {LineChartBarData({.spots = a, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}})},
         .titles = PwTitlesData{.show = false},
         .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
         .lineTouchData = LineTouchData{.enabled = false},
         .gridData = PwGridData({.show = false}),
         .rangeAnnotations = RangeAnnotations{.verticalRanges = {VerticalRangeAnnotation{300, 700, QColor(255, 200, 0, 90)},
                                                                 VerticalRangeAnnotation{1500, 1300, QColor(0, 200, 120, 90)}}}}));
    EXPECT_TRUE(chart.renderToImage().save(screenshotPath("line_chart_waveform.png")));
  }
  {  // The octave-band graph with a rod's tooltip.
    BarChartWidget chart;
    chart.resize(1200, 400);
    chart.setData(octaveBars(31));
    chart.show();
    const QRectF plot = chart.plotRect();
    const auto centres = chart.shownData().calculateGroupsX(plot.width());
    QTest::mouseMove(&chart, QPointF(plot.left() + centres[5] + 5, plot.bottom() - 3).toPoint());
    EXPECT_EQ(chart.shownData().barGroups[5].showingTooltipIndicators, (std::vector<int>{1}));
    EXPECT_TRUE(chart.renderToImage().save(screenshotPath("bar_chart_octave.png")));
  }
}

}  // namespace
}  // namespace quorvane::chart
