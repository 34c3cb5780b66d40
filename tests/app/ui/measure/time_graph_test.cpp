/*
 * Drives the time graph widget with fake controllers, a hand-advanced scheduler and samples pushed
 * straight into the channels' time analyzers. In the drawing tests the analyzers are started
 * first, because sample rate, unit and scope come from that call, then fed, and the graph gets the
 * controller and the analyzer list through setInputs. Lines, title and ranges are expected only
 * after the scheduler has moved on by kPeriod, or when a hidden graph is shown again. Checks read
 * the chart's data directly, except for one that counts coloured pixels in a grabbed picture.
 */
#include "app/ui/measure/widget_time_graph.h"

#include <gtest/gtest.h>

#include <QStackedWidget>

#include <cmath>
#include <limits>

#include "app/ui/shell/kit/theme.h"
#include "tests/app/ui/measure/view_fixture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/qt_print.h"

namespace quorvane::ui {
namespace {

using testing::ActiveLanguage;
using testing::FakeController;

TEST(TimeGraphSteps, VerticalAndHorizontal) {
  struct V {
    double min, max;
    // Empty when the range is expected to give no grid step at all, as for 0 to 2e50.
    std::optional<double> step;
  };
  for (const V& c : std::vector<V>{{-0.1, 0.1, 0.05},
                                   {-1.4, 1.4, 1.0},
                                   {0, 4e-4, 1e-4},  // s below 1e-4
                                   {0, 1e-3, 2.5e-4},
                                   {0, 35, 10.0},
                                   {0, 2e50, std::nullopt}}) {
    SCOPED_TRACE(c.max);
    auto got = WidgetTimeGraph::getLinearInterval(c.min, c.max);
    // Stops the test on a mismatch, so that c.step is known to hold a value wherever got does and
    // can be dereferenced below.
    ASSERT_EQ(got.has_value(), c.step.has_value());
    if (got) {
      // The tolerance scales with the step, because the expected steps run from 1e-4 to 10 and one
      // absolute bound would not suit them all.
      EXPECT_NEAR(*got, *c.step, *c.step * 1e-12);
    }
  }
  struct H {
    double scope, step;
  };
  for (const H& c : std::vector<H>{{0.5, 0.25}, {1, 0.25}, {3, 1}, {10, 2}}) {
    EXPECT_EQ(WidgetTimeGraph::horizontalStep(c.scope), c.step) << c.scope;
  }
}

class TimeGraphTest : public testing::ViewTest {
 protected:
  // Starts each channel's time analyzer at 1000 Hz over a scope of `scope` seconds.
  void start(FakeController& c, const std::vector<std::string>& units, double scope = 1) {
    AnalysisProfile profile;
    profile.scopeLen = scope;
    // Needs one unit for each analyzer group; a shorter list would be read past its end.
    for (std::size_t i = 0; i < c.analyzerGroups.size(); ++i) {
      time(c, i).onStart({1000, units[i]}, profile, Preference::instance());
    }
  }
  static AnalyzerTime& time(FakeController& c, std::size_t i) {
    // The cast is unchecked, so it holds only for controllers built with
    // FakeController::of<AnalyzerGroupVibration>.
    return static_cast<AnalyzerGroupVibration&>(*c.analyzerGroups[i]).timeAnalyzer;
  }
  static void feed(AnalyzerTime& a, std::vector<double> v) {
    // The size is taken before the move: inside the call, the order in which arguments are
    // evaluated is not fixed, and v might already be empty.
    const auto n = static_cast<int64_t>(v.size());
    a.onReceive(makeSamples(std::move(v)), n, {});
  }
  // Lists the analyzers in group order, which the expected units and colours rely on. The pointers
  // refer into the controller's groups and are valid only while the controller lives.
  static std::vector<const AnalyzerTime*> all(FakeController& c) {
    std::vector<const AnalyzerTime*> list;
    for (std::size_t i = 0; i < c.analyzerGroups.size(); ++i) list.push_back(&time(c, i));
    return list;
  }
};

TEST_F(TimeGraphTest, RangesTitlesAndColoursFromTheSamples) {
  auto c = FakeController::of<AnalyzerGroupVibration>(3);
  start(*c, {"g", "m/s^2", "g"});
  std::vector<double> square(300);
  // Blocks of ten equal samples, starting at -1: i = 0 to 9 give -1, 10 to 19 give 1, and so on.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 10) % 2 ? 1.0 : -1.0;
  feed(time(*c, 0), square);
  // Values that are not finite never set the range.
  feed(time(*c, 2), {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.5});
  auto* graph = show(new WidgetTimeGraph(ui->scheduler()));
  graph->setInputs(c.get(), all(*c));
  // Showing the graph starts its timer, but it becomes ready only with the first tick, so the two
  // are not yet true together.
  EXPECT_FALSE(graph->timerActive() && graph->ready());
  EXPECT_TRUE(graph->chart()->data().lineBarsData.empty());
  ui->advance(WidgetTimeGraph::kPeriod);
  ASSERT_TRUE(graph->ready());
  EXPECT_EQ(graph->title(), QStringLiteral("Time(g, m/s^2, g)"));
  // The square wave spans -1 to 1 and gets 0.4 more at each end; the infinity fed to the third
  // channel must not widen this.
  EXPECT_NEAR(graph->minY(), -1.4, 1e-12);
  EXPECT_NEAR(graph->maxY(), 1.4, 1e-12);
  EXPECT_EQ(graph->maxX(), 1.0);
  const auto& data = graph->chart()->data();
  ASSERT_EQ(data.lineBarsData.size(), 3u);
  EXPECT_EQ(data.lineBarsData[0].color, KXTheme::chColors[0]);
  EXPECT_EQ(data.lineBarsData[1].color, KXTheme::chColors[1]);
  // The third line is expected in plain black, not in a colour from chColors.
  EXPECT_EQ(data.lineBarsData[2].color, QColor(Qt::black));
  // 1001 values, fewer than 300 of them fed: zeros in front, the newest last.
  const auto& spots = data.lineBarsData[0].spots();
  ASSERT_EQ(spots.size(), 1001u);
  EXPECT_EQ(spots.front().y, 0.0);
  EXPECT_EQ(spots[700].y, 0.0);
  // 1001 - 300 = 701 leading zeros fill indices 0 to 700, so index 701 holds the first fed sample,
  // which is -1.
  EXPECT_EQ(spots[701].y, -1.0);
  EXPECT_DOUBLE_EQ(spots.back().x, 1.0);
  EXPECT_EQ(*data.gridData.horizontalInterval, 1.0);
  EXPECT_EQ(*data.gridData.verticalInterval, 0.25);
  EXPECT_EQ(data.minY, graph->minY());

  // Another channel selection: the axes stay, no line until the next refresh.
  graph->setInputs(c.get(), {&time(*c, 1)});
  EXPECT_TRUE(graph->chart()->data().lineBarsData.empty());
  ui->advance(WidgetTimeGraph::kPeriod);
  ASSERT_EQ(graph->chart()->data().lineBarsData.size(), 1u);
  EXPECT_EQ(graph->title(), QStringLiteral("Time(m/s^2)"));
  EXPECT_NEAR(graph->minY(), -0.1, 1e-12);  // silent: margin 0.1
  EXPECT_NEAR(graph->maxY(), 0.1, 1e-12);
  EXPECT_EQ(*graph->chart()->data().gridData.horizontalInterval, 0.05);
}

TEST_F(TimeGraphTest, WithoutAnalyzersAndInChinese) {
  ActiveLanguage zh("zh");
  auto* graph = show(new WidgetTimeGraph(ui->scheduler()));
  ui->advance(WidgetTimeGraph::kPeriod);
  EXPECT_TRUE(graph->ready());
  // With no channels the title has no unit list in parentheses, and the axes keep usable default
  // ranges.
  EXPECT_EQ(graph->title(), QStringLiteral("时域信号"));
  EXPECT_NEAR(graph->minY(), -1.4, 1e-12);
  EXPECT_NEAR(graph->maxY(), 1.4, 1e-12);
  EXPECT_EQ(graph->chart()->data().maxX, 1.0);
  EXPECT_TRUE(graph->chart()->data().lineBarsData.empty());
}

TEST_F(TimeGraphTest, ScopeSetsTheHorizontalStepAndTooltips) {
  auto c = FakeController::of<AnalyzerGroupVibration>(1);
  start(*c, {"g"}, 3);
  // The single sample is the newest, so it sits at the right end, x = 3, which is where the
  // tooltip text below gets its "3 s".
  feed(time(*c, 0), {0.25});
  auto* graph = show(new WidgetTimeGraph(ui->scheduler()));
  graph->setInputs(c.get(), all(*c));
  ui->advance(WidgetTimeGraph::kPeriod);
  const auto& data = graph->chart()->data();
  EXPECT_EQ(data.maxX, 3.0);
  EXPECT_EQ(*data.gridData.verticalInterval, 1.0);
  EXPECT_EQ(*data.titles.bottomTitles.sideTitles.interval, 1.0);
  const auto& line = data.lineBarsData[0];
  auto items = data.lineTouchData.tooltipData.tooltipItemsBuilder({chart::LineBarSpot(line, 0, line.spots().back())});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->text, QStringLiteral("0.25 g @ 3 s"));
  EXPECT_EQ(items[0]->textStyle.color, KXTheme::chColors[0]);
  // Left labels leave out the ends they are handed.
  auto left = data.titles.leftTitles.sideTitles.getTitlesWidget;
  EXPECT_EQ(left(data.minY, {.min = data.minY, .max = data.maxY}).text, QString());
  EXPECT_EQ(left(0.25, {.min = data.minY, .max = data.maxY}).text, QStringLiteral("250m"));
}

TEST_F(TimeGraphTest, TimerRunsFromFirstShownToRemoval) {
  auto* graph = new WidgetTimeGraph(ui->scheduler());
  ui->advance(WidgetTimeGraph::kPeriod);
  EXPECT_FALSE(graph->ready());  // never shown: nothing runs
  show(graph);
  EXPECT_TRUE(graph->timerActive());
  // Counted while the graph's timer is pending, so deleting the graph must lower it by exactly
  // one; a timer left behind could fire for a destroyed widget.
  const size_t before = ui->scheduler().pendingTimers();
  delete graph;
  EXPECT_EQ(ui->scheduler().pendingTimers(), before - 1);
}

// Behind another tab the graph does no work at its ticks; shown again, it draws the newest
// samples at once instead of what it held when it was hidden.
TEST_F(TimeGraphTest, HiddenItDoesNoWorkAndShownAgainItCatchesUp) {
  auto c = FakeController::of<AnalyzerGroupVibration>(1);
  start(*c, {"g"});
  // At 1000 Hz a scope of 1 s holds 1001 values, so this fills the line completely and leaves no
  // zeros in front.
  feed(time(*c, 0), std::vector<double>(1001, 0.5));
  auto* stack = new QStackedWidget;
  auto* graph = new WidgetTimeGraph(ui->scheduler());
  auto* other = new QWidget;
  stack->addWidget(graph);
  stack->addWidget(other);
  show(stack);
  graph->setInputs(c.get(), all(*c));
  ui->advance(WidgetTimeGraph::kPeriod);
  ASSERT_TRUE(graph->ready());
  EXPECT_EQ(graph->chart()->data().lineBarsData.at(0).spots().back().y, 0.5);

  stack->setCurrentWidget(other);
  ui->settle();
  // Again a full scope, so none of the 0.5 samples remain and the range checked at the end comes
  // from -2 alone.
  feed(time(*c, 0), std::vector<double>(1001, -2.0));
  // A copy, not a reference: a reference would follow a redraw and the comparison below could
  // never fail.
  const auto before = graph->chart()->data().lineBarsData;
  for (int i = 0; i < 4; ++i) ui->advance(WidgetTimeGraph::kPeriod);
  EXPECT_TRUE(graph->timerActive());
  EXPECT_EQ(graph->chart()->data().lineBarsData, before) << "a hidden graph refreshed";

  stack->setCurrentWidget(graph);
  // No period is advanced between showing the graph and the checks, so the new line has to come
  // from the showing itself and not from a tick.
  ui->settle();
  ASSERT_EQ(graph->chart()->data().lineBarsData.size(), 1u);
  EXPECT_EQ(graph->chart()->data().lineBarsData[0].spots().back().y, -2.0);
  EXPECT_NEAR(graph->minY(), -2.1, 1e-12);  // a constant line: margin 0.1
}

// Two channels drawn in both languages: the title names both units, both waves show in their
// colours inside the plot, and the graph's texts are drawn whole.
TEST_F(TimeGraphTest, TwoChannelPictureShowsBothWavesAndWholeTexts) {
  for (const char* lang : {"en", "zh"}) {
    ActiveLanguage l(lang);
    auto c = FakeController::of<AnalyzerGroupVibration>(2);
    start(*c, {"g", "g"});
    for (std::size_t ch = 0; ch < 2; ++ch) {
      std::vector<double> v(1001);
      for (std::size_t i = 0; i < v.size(); ++i) {
        // Channel 0 swings by 0.8 three times over the second, channel 1 by 0.4 seven times, so
        // the waves differ in height and rate and neither hides the other.
        v[i] = (ch ? 0.4 : 0.8) * std::sin(2 * M_PI * (ch ? 7.0 : 3.0) * static_cast<double>(i) / 1000);
      }
      feed(time(*c, ch), v);
    }
    auto* graph = show(new WidgetTimeGraph(ui->scheduler()));
    graph->setInputs(c.get(), all(*c));
    ui->advance(WidgetTimeGraph::kPeriod);
    EXPECT_EQ(graph->title(), QString::fromUtf8(std::string(lang) == "en" ? "Time(g, g)" : "时域信号(g, g)"));
    const QImage picture = graph->chart()->grab().toImage();
    // This is the whole grabbed picture, axis labels included, so the half-width limit below is
    // measured against more than the drawing area.
    const QRect plot = picture.rect();
    // Each wave runs along the time axis (the plot is most of the picture's width; the steep
    // parts of a thin line leave a few columns faint).
    for (const QColor& wave : KXTheme::chColors) {
      EXPECT_GT(testing::columnsWithColour(picture, wave, plot, 60), plot.width() / 2) << wave.name().toStdString();
    }
    testing::expectTextsDrawnWhole(graph);
    ui->screenshot(QStringLiteral("time-two-channels-") + lang, graph);
    // The graph was given pointers into c, which is destroyed at the end of each pass, so the
    // graph has to go first.
    delete graph;
  }
}

}  // namespace
}  // namespace quorvane::ui
