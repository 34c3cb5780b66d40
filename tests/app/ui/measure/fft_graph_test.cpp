/*
 * Shows the FFT graph widget over hand-made frames and over spectra from the real analyzer, then
 * checks its ranges, drawn points, cursors, gestures and stored settings. The fixture writes the
 * axis settings to the shared preferences, builds a graph over a fake controller's analyzers, and
 * advances the test clock one period so that the graph takes up a new frame. Points can be read in
 * two forms: the graph's own lines keep hertz and channel units, while the chart's data holds
 * logarithms on a log axis. Preference and profile are singletons shared by graph and tests, so
 * resetting the preference instance shows what was really stored.
 */
#include "app/ui/measure/widget_fft_graph.h"

#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "app/model/json.h"
#include "app/ui/shell/kit/theme.h"
#include "host/program/plugin_library.h"
#include "tests/app/ui/measure/view_fixture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/qt_print.h"

namespace quorvane::ui {
namespace {

using testing::ActiveLanguage;
using testing::FakeController;

// A spectrum frame with bins 0, 1, 2, ... Hz.
FrameResultPtr frame(std::vector<double> y, std::string unit = "g") {
  auto f = std::make_shared<FrameResult>();
  f->xUnit = "Hz";
  f->yUnit = std::move(unit);
  for (std::size_t i = 0; i < y.size(); ++i) f->x.push_back(static_cast<double>(i));
  // The length has to be read before y is moved into the frame below; afterwards y.size() would no
  // longer tell the bin count. Here the length covers the whole vector, unlike in twoPeaks.
  f->length = static_cast<int64_t>(y.size());
  f->y = std::move(y);
  return f;
}

// Holds the two-channel controller that the graphs read. A graph keeps plain pointers to the
// controller's analyzers, so the controller must live as long as any graph that can still refresh.
class FFTGraphTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    controller = FakeController::of<AnalyzerGroupVibration>(2);
  }
  // The static_cast holds because SetUp builds the controller from AnalyzerGroupVibration; a
  // controller of another group type would need a checked cast here.
  AnalyzerFFT& fft(std::size_t i) {
    return static_cast<AnalyzerGroupVibration&>(*controller->analyzerGroups[i]).fftAnalyzer;
  }
  // A shown graph over the given channels with the axes of the settings.
  WidgetFFTGraph* graph(AxisSetting x, AxisSetting y, std::vector<std::size_t> channels = {0}, bool cursors = true,
                        int width = 720, int height = 400) {
    // The settings go into the preferences before the graph is built, since no later call here
    // hands them over. A test that changes them on a living graph has to call loadAxisSettings
    // itself.
    Preference::instance().fftAxisX = x;
    Preference::instance().fftAxisY = y;
    auto* g = show(new WidgetFFTGraph(ui->scheduler()), width, height);
    // The order of channels fixes the order of the lines: lines()[0] and cursorIndexes()[0] belong
    // to channels[0], whatever channel number that is.
    std::vector<const AnalyzerFFT*> list;
    for (std::size_t c : channels) list.push_back(&fft(c));
    g->setInputs(
        controller.get(), list, [this] { ++addCursorCalls; }, cursors);
    return g;
  }
  // Without this step a frame put into an analyzer stays unseen: the graph looks for new frames on
  // the scheduler's clock, not when frameResult is assigned.
  void refresh() { ui->advance(WidgetFFTGraph::kPeriod); }
  std::unique_ptr<FakeController> controller;
  int addCursorCalls = 0;
};

// With the last field true the limits 1 and 1000 are replaced at the refresh: three bins at 0, 1
// and 2 Hz give an X axis of 0 to 2.
const AxisSetting kLinAuto{1, 1000, AxisMode::linear, true};
const AxisSetting kLogAuto{1, 1000, AxisMode::log, true};

// The automatic Y range adds a fifth of the span on both sides, counted in decades on a log axis.
// Values 1 and 2 give 0.8 to 2.2; 1e-3 to 10 is four decades, so 0.8 decades are added at either
// end. Equal values have no span and get 0.1 on both sides, and a zero on a log axis leads to the
// fixed range 1e-7 to 1.
TEST_F(FFTGraphTest, AutomaticRanges) {
  struct Case {
    std::string name;
    std::vector<double> y;
    AxisSetting x, ymode;
    // The tolerance is relative to the expected Y limit. A tolerance of 0 leaves just the absolute
    // 1e-15, so that row asks for the fixed limits practically exactly.
    double minX, maxX, minY, maxY, tolerance;
  };
  std::vector<double> decades{5, 0.001, 0.01, 0.1, 1, 10};  // 0 Hz holds 5: dropped on a log X axis
  std::vector<double> withZero{5, 0.001, 0, 10};
  // The empty frame falls back to 1e-4 to 1000. In linear units the margin is 999.9999 / 5 =
  // 199.99998, hence -199.99988 to 1199.99998; in decades it is 7 / 5 = 1.4. In the last row bin 0
  // is NAN, so the X range begins at bin 1 as well.
  const std::vector<Case> cases = {
      {"log-log, 0 Hz dropped", decades, kLogAuto, kLogAuto, 1, 5, 1e-3 / std::pow(10, 0.8), 10 * std::pow(10, 0.8),
       1e-9},
      {"a zero on a log Y axis", withZero, kLogAuto, kLogAuto, 1, 3, 1e-7, 1, 0},
      {"linear, all equal", {3, 3, 3}, kLinAuto, kLinAuto, 0, 2, 2.9, 3.1, 1e-12},
      {"empty frame, log Y",
       {},
       kLinAuto,
       kLogAuto,
       1e-4,
       1000,
       1e-4 / std::pow(10, 1.4),
       1000 * std::pow(10, 1.4),
       1e-9},
      {"empty frame, linear Y", {}, kLinAuto, kLinAuto, 1e-4, 1000, -199.99988, 1199.99998, 1e-6},
      {"not finite values never set the range", {NAN, 1, INFINITY, 2}, kLinAuto, kLinAuto, 1, 3, 0.8, 2.2, 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fft(0).frameResult = frame(c.y);
    auto* g = graph(c.x, c.ymode);
    refresh();
    EXPECT_NEAR(g->axisX().min, c.minX, std::abs(c.minX) * 1e-9 + 1e-12);
    EXPECT_NEAR(g->axisX().max, c.maxX, std::abs(c.maxX) * 1e-9 + 1e-12);
    EXPECT_NEAR(g->axisY().min, c.minY, std::abs(c.minY) * c.tolerance + 1e-15);
    EXPECT_NEAR(g->axisY().max, c.maxY, std::abs(c.maxY) * c.tolerance + 1e-15);
    // rfind with position 0 matches at the start only, which makes it a prefix test. The literal
    // numbers below cross-check the formulas of the table: 1e-3 / 10^0.8 = 1.585e-4 and 10 *
    // 10^0.8 = 63.1.
    if (c.name.rfind("log-log", 0) == 0) {
      EXPECT_NEAR(g->axisY().min, 1.585e-4, 1e-7);
      EXPECT_NEAR(g->axisY().max, 63.1, 0.01);
      ASSERT_FALSE(g->lines()[0].spots().empty());
      // The first point is bin 1 because 0 Hz has no logarithm, and its x reads 1.0 rather than 0
      // because the graph's own lines stay in hertz.
      EXPECT_EQ(g->lines()[0].spots().front().x, 1.0);
      // The chart gets logarithms of the limits and the points.
      EXPECT_NEAR(g->chart()->data().minY, std::log10(g->axisY().min), 1e-12);
      EXPECT_EQ(g->chart()->data().xAxisMode, chart::AxisMode::log);
    }
    // Deleted within the loop, so that no graph of an earlier row goes on refreshing from the same
    // analyzer and writing to the same window.
    delete g;
  }
}

// 2880 is four points for each of the 720 columns of the default width. Up to that number the
// frame is drawn bin by bin; one bin more and it is thinned.
TEST_F(FFTGraphTest, WholeUpTo2880AndNothingNewRepaintsNothing) {
  for (int n : {2880, 2881}) {
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = 1 + std::sin(i * 0.7);
    fft(0).frameResult = frame(y);
    auto* g = graph(kLinAuto, kLinAuto);
    refresh();
    if (n == 2880) {
      EXPECT_EQ(g->lines()[0].spots().size(), 2880u);
    } else {
      EXPECT_LT(g->lines()[0].spots().size(), 2881u);
    }
    const int repaints = g->chart()->repaintRequests();
    // A copy, not a reference: the comparison after the two idle refreshes has to run against the
    // earlier state, and a reference would compare the data with itself.
    const auto data = g->chart()->data();
    refresh();
    refresh();
    EXPECT_EQ(g->chart()->repaintRequests(), repaints);
    EXPECT_TRUE(g->chart()->data() == data);
    delete g;
  }
}

// Separates the two marks of a cursor. A vertical line needs an index above 0 and nothing else; a
// dot also needs a drawn point of the frame at that index.
TEST_F(FFTGraphTest, CursorsLinesDotsAndTheirLimits) {
  std::vector<double> y(100, 1.0);
  y[40] = 7;
  fft(0).frameResult = frame(y);
  auto& cursors = AnalysisProfile::instance().fftCursors;
  // One cursor for each situation in a frame of 100 bins: 40 lies inside, 0 and -1 are too low for
  // a line, and 150 gets a line at its frequency but no dot.
  cursors = {{40, "", 40}, {0, "", 0}, {150, "", 150}, {-1, "", -1}};
  auto* g = graph(kLinAuto, kLinAuto);
  refresh();
  // These are positions in the list of drawn points, not bin numbers. They agree here because 100
  // bins are drawn unthinned and the first point is bin 0.
  ASSERT_EQ(g->cursorIndexes()[0], std::vector<int>{40});
  const auto& data = g->chart()->data();
  // Lines for indexes above 0 only (the one beyond the frame included), beneath the data.
  ASSERT_EQ(data.extraLinesData.verticalLines.size(), 2u);
  EXPECT_EQ(data.extraLinesData.verticalLines[0].x, 40.0);
  EXPECT_FALSE(data.extraLinesData.extraLinesOnTop);
  const auto& line = data.lineBarsData[0];
  int dots = 0;
  // Asks the chart's own callback for every point, so a dot shown at a wrong place would raise the
  // count as well.
  for (const auto& s : line.spots()) dots += line.dots.checkToShowDot(s, line) ? 1 : 0;
  EXPECT_EQ(dots, 1);
  EXPECT_TRUE(g->isCursorDot({40, 7}, 0));
  // A cursor added while no new frame arrives shows nothing new.
  cursors.push_back({60, "", 60});
  refresh();
  EXPECT_EQ(g->chart()->data().extraLinesData.verticalLines.size(), 2u);
  // The values are the same, but the frame is a new object, and that is enough for the graph to
  // take it up together with the cursor added meanwhile.
  fft(0).frameResult = frame(y);
  refresh();
  EXPECT_EQ(g->chart()->data().extraLinesData.verticalLines.size(), 3u);
  EXPECT_EQ(g->cursorIndexes()[0], (std::vector<int>{40, 60}));
  ASSERT_TRUE(ui->click("fft.cursor"));
  EXPECT_EQ(addCursorCalls, 1);
}

// With cursors switched off the profile's cursor at 10 Hz must leave no trace, though its bin is
// in the frame. The axis button is looked up too, to show that only the cursor button is missing.
TEST_F(FFTGraphTest, WithoutCursorsNoButtonAndNoLines) {
  fft(0).frameResult = frame(std::vector<double>(50, 1.0));
  AnalysisProfile::instance().fftCursors = {{10, "", 10}};
  auto* g = graph(kLinAuto, kLinAuto, {0}, false);
  refresh();
  EXPECT_EQ(ui->find("fft.cursor"), nullptr);
  EXPECT_NE(ui->find("fft.xaxis"), nullptr);
  EXPECT_TRUE(g->chart()->data().extraLinesData.verticalLines.empty());
  EXPECT_TRUE(g->cursorIndexes()[0].empty());
}

TEST_F(FFTGraphTest, LabelsLeaveOutLongTextsAndTheEnds) {
  fft(0).frameResult = frame({1, 2, 3});
  auto* g = graph(kLinAuto, kLinAuto);
  refresh();
  const auto& titles = g->chart()->data().titles;
  // The two limits are chosen so that -5 and 5e6 are the ends of the axis. Their labels stay blank
  // on the left axis, and the one at -5 on the bottom axis too.
  const chart::TitleMeta meta{.min = -5, .max = 5e6};
  struct Case {
    double v;
    const char* text;
  };
  // The left axis has room for short texts: the six characters of 123456 are shown, while 1234567
  // is left blank. The bottom axis shows the same number as 1.23457M.
  for (const Case& c : {Case{1234567, ""}, Case{123456, "123456"}, Case{0.25, "250m"}, Case{-5, ""}, Case{5e6, ""}}) {
    EXPECT_EQ(titles.leftTitles.sideTitles.getTitlesWidget(c.v, meta).text, QString::fromUtf8(c.text)) << c.v;
  }
  EXPECT_EQ(titles.bottomTitles.sideTitles.getTitlesWidget(1234567, meta).text, QStringLiteral("1.23457M"));
  EXPECT_EQ(titles.bottomTitles.sideTitles.getTitlesWidget(-5, meta).text, QString());
}

// Runs a drag and then a wheel notch on one graph. The drag leaves Y at 2 to 22; the notch shrinks
// that span of 20 by 1.25 to 16. Row 200 of 400 reads 12 before, so the new range is 4 to 20 and
// still reads 12 there.
TEST_F(FFTGraphTest, GesturesPanZoomAndSaveBothAxes) {
  fft(0).frameResult = frame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto* g = graph(kLinAuto, {0, 20, AxisMode::linear, false});
  refresh();
  const AxisSetting autoX = g->axisX();
  // A drag moves the manual Y axis with the pointer and leaves the automatic X axis alone.
  QTest::mousePress(g->chart(), Qt::LeftButton, {}, QPoint(300, 200));
  // 100 columns to the right and 40 rows down. The sideways part would shift X too if an automatic
  // axis followed a drag.
  QTest::mouseMove(g->chart(), QPoint(400, 240));
  QTest::mouseRelease(g->chart(), Qt::LeftButton, {}, QPoint(400, 240));
  ui->settle();
  EXPECT_EQ(g->axisX(), autoX);
  EXPECT_NEAR(g->axisY().min, 2, 1e-9);  // 40 of 400 rows down: the content follows the pointer
  EXPECT_NEAR(g->axisY().max - g->axisY().min, 20, 1e-9);
  // The gesture's end wrote both axes.
  Preference::resetInstance();
  EXPECT_EQ(Preference::instance().fftAxisY, g->axisY());
  EXPECT_EQ(Preference::instance().fftAxisX, g->axisX());
  // A wheel notch zooms both axes about the pointer and makes them manual.
  const AxisSetting beforeY = g->axisY();
  // An angle delta of 120 is one wheel notch in Qt. The event goes straight to the graph, with no
  // mouse button and no pixel delta.
  QWheelEvent wheel(QPointF(300, 200), g->mapToGlobal(QPointF(300, 200)), {}, QPoint(0, 120), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(g, &wheel);
  EXPECT_FALSE(g->axisX().autoRange);
  EXPECT_FALSE(g->axisY().autoRange);
  EXPECT_NEAR(g->axisX().max - g->axisX().min, (autoX.max - autoX.min) / WidgetFFTGraph::kWheelNotchFactor, 1e-9);
  EXPECT_NEAR(g->axisY().max - g->axisY().min, (beforeY.max - beforeY.min) / WidgetFFTGraph::kWheelNotchFactor, 1e-9);
  // The value under the pointer stays there.
  const double rowValue = beforeY.min + (beforeY.max - beforeY.min) * (400 - 200) / 400.0;
  EXPECT_NEAR(g->axisY().min + (g->axisY().max - g->axisY().min) * (400 - 200) / 400.0, rowValue, 1e-9);
  Preference::resetInstance();
  EXPECT_EQ(Preference::instance().fftAxisX, g->axisX());
  // The two factors count as the same direction when they lie close together: 1.19 against 1.0
  // still does, 1.25 no longer.
  EXPECT_EQ(WidgetFFTGraph::scaleThisDirection(1.0, 1.19), true);
  EXPECT_EQ(WidgetFFTGraph::scaleThisDirection(1.0, 1.25), false);
}

TEST_F(FFTGraphTest, WheelZoomHoldsTheValueUnderThePointerOnEveryRow) {
  // Rows counted downward, values upward: only the middle row reads alike either way.
  struct Case {
    AxisMode mode;
    double min, max;
    int row;
  };
  // Two notches in each case. For row 100 on 0 to 20 the value is 20 * 300 / 400 = 15; the span
  // becomes 20 / 1.5625 = 12.8, so the range must be 5.4 to 18.2 for row 100 to read 15 again.
  for (const Case& c : {Case{AxisMode::linear, 0, 20, 100}, Case{AxisMode::linear, 0, 20, 330},
                        Case{AxisMode::log, 0.01, 100, 60}, Case{AxisMode::log, 0.01, 100, 250}}) {
    SCOPED_TRACE(c.row);
    fft(0).frameResult = frame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    auto* g = graph(kLinAuto, {c.min, c.max, c.mode, false});
    refresh();
    auto shownAt = [&](int row) {
      // Reads the chart's limits instead of the axis setting: they are logarithms on a log axis,
      // so one straight-line formula serves both modes. 0.01 to 100 has a span of 4 here.
      const double lo = g->chart()->data().minY, hi = g->chart()->data().maxY;
      return lo + (hi - lo) * (400 - row) / 400.0;
    };
    const double before = shownAt(c.row);
    QWheelEvent wheel(QPointF(300, c.row), g->mapToGlobal(QPointF(300, c.row)), {}, QPoint(0, 240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(g, &wheel);
    const double span = g->chart()->data().maxY - g->chart()->data().minY;
    EXPECT_NEAR(span, (c.mode == AxisMode::log ? 4.0 : 20.0) / std::pow(WidgetFFTGraph::kWheelNotchFactor, 2), 1e-9);
    EXPECT_NEAR(shownAt(c.row), before, 1e-9);
    delete g;
  }
}

// Bins of 48000 / 32768 Hz, 12800 shown, on a floor of 1e-3 with two peaks four bins apart.
FrameResultPtr twoPeaks(std::int64_t bin, double elsewhere = 0) {
  auto f = std::make_shared<FrameResult>();
  f->xUnit = "Hz";
  f->yUnit = "g";
  // 16385 bins, from 0 to 24000 Hz. The ripple keeps the floor between 0.9e-3 and 1.1e-3, so
  // neighbouring points differ.
  for (int k = 0; k <= 16384; ++k) {
    f->x.push_back(k * 48000.0 / 32768);
    f->y.push_back(1e-3 * (1 + 0.1 * std::sin(k * 0.37)));
  }
  f->y[static_cast<std::size_t>(bin)] = 1;
  f->y[static_cast<std::size_t>(bin + 4)] = 0.8;
  if (elsewhere > 0) f->y[9000] = elsewhere;
  // Shorter than the vectors on purpose: bins from 12800 on exist but do not belong to the shown
  // spectrum, which ends at bin 12799, about 18748.5 Hz.
  f->length = 12800;
  return f;
}

TEST_F(FFTGraphTest, ZoomedInEveryVisibleBinIsAPoint) {
  struct Case {
    const char* name;
    AxisMode mode;
    double min, max;
    std::int64_t peak;
  };
  // Both ranges hold few enough bins to draw them all: 0 to 500 Hz covers bins 0 to 341, that is
  // 342, and 1800 to 2200 Hz covers bins 1229 to 1501, that is 273.
  const Case cases[] = {{"0 - 500 Hz linear", AxisMode::linear, 0, 500, 200},
                        {"1800 - 2200 Hz logarithmic", AxisMode::log, 1800, 2200, 1365}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fft(0).frameResult = twoPeaks(c.peak, 5);
    AnalysisProfile::instance().fftCursors = {{(c.peak + 4) * 48000.0 / 32768, "", c.peak + 4},
                                              {9000 * 48000.0 / 32768, "", 9000}};
    auto* g = graph({c.min, c.max, c.mode, false}, {1, 10, AxisMode::linear, true});
    refresh();
    const FrameResult& f = *fft(0).frameResult;
    const auto& spots = g->lines()[0].spots();
    // Every bin in view, and the one beyond each end, in order.
    std::vector<double> inView, drawn;
    for (std::size_t k = 0; k < 12800; ++k) {
      if (f.x[k] >= c.min && f.x[k] <= c.max) inView.push_back(f.x[k]);
    }
    for (const auto& p : spots) {
      if (p.x >= c.min && p.x <= c.max) drawn.push_back(p.x);
    }
    EXPECT_GT(inView.size(), 270u);
    EXPECT_EQ(drawn, inView);
    // Equality is allowed for the linear case, where the range starts at 0 and bin 0 has no
    // neighbour below. The logarithmic case starts with bin 1228 at about 1798.8 Hz.
    EXPECT_LE(spots.front().x, c.min);
    EXPECT_GT(spots.back().x, c.max);
    // The two tones stand apart: both peaks and the trough between them are drawn.
    auto at = [&](std::int64_t k) {
      return chart::PwSpot{f.x[static_cast<std::size_t>(k)], f.y[static_cast<std::size_t>(k)]};
    };
    for (std::int64_t k : {c.peak, c.peak + 2, c.peak + 4}) {
      EXPECT_NE(std::find(spots.begin(), spots.end(), at(k)), spots.end()) << k;
    }
    // The cursor in view has its dot; the one out of view none, but still its line.
    ASSERT_EQ(g->cursorIndexes()[0].size(), 1u);
    // The index counts drawn points, which start near the lower limit, so it must be resolved
    // through the list of points and not through the frame's bins.
    EXPECT_EQ(spots[static_cast<std::size_t>(g->cursorIndexes()[0][0])], at(c.peak + 4));
    EXPECT_EQ(g->chart()->data().extraLinesData.verticalLines.size(), 2u);
    // The automatic Y range still spans the whole frame (its peak of 5 lies out of view).
    const double low = *std::min_element(f.y.begin() + 1, f.y.begin() + 12800);
    EXPECT_NEAR(g->axisY().max, 5 + (5 - low) / 5, 1e-12);
    EXPECT_NEAR(g->axisY().min, low - (5 - low) / 5, 1e-12);
    delete g;
  }
}

// Thinning depends on the view, so a gesture has to select points again from the frame already
// held. No refresh runs between the wheel, the drag and their checks.
TEST_F(FFTGraphTest, ZoomAndPanThinTheFrameAgainWithoutANewFrame) {
  fft(0).frameResult = twoPeaks(3000);
  auto* g = graph(kLinAuto, kLinAuto);
  refresh();
  const FrameResult& f = *fft(0).frameResult;
  auto pointsIn = [&](double lo, double hi) {
    std::size_t n = 0;
    for (const auto& p : g->lines()[0].spots()) n += p.x >= lo && p.x <= hi ? 1 : 0;
    return n;
  };
  auto binsIn = [&](double lo, double hi) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < 12800; ++k) n += f.x[k] >= lo && f.x[k] <= hi ? 1 : 0;
    return n;
  };
  // The whole frame is thinned: far fewer points than bins.
  EXPECT_LE(g->lines()[0].spots().size(), 721u * 4);
  const int repaints = g->chart()->repaintRequests();
  // Eight wheel notches: 12800 / 1.25^8 = 2147 bins in view, all drawn.
  QWheelEvent wheel(QPointF(300, 200), g->mapToGlobal(QPointF(300, 200)), {}, QPoint(0, 8 * 120), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(g, &wheel);
  EXPECT_GT(g->chart()->repaintRequests(), repaints);
  ASSERT_FALSE(g->axisX().autoRange);
  EXPECT_GT(binsIn(g->axisX().min, g->axisX().max), 2000u);
  EXPECT_EQ(pointsIn(g->axisX().min, g->axisX().max), binsIn(g->axisX().min, g->axisX().max));
  // A drag to the left brings higher bins into view, every one of them drawn.
  QTest::mousePress(g->chart(), Qt::LeftButton, {}, QPoint(500, 200));
  // 300 of 720 columns to the left moves the view up by about 895 of its 2147 bins. Points thinned
  // for the earlier view would leave that part empty or coarse.
  QTest::mouseMove(g->chart(), QPoint(200, 200));
  QTest::mouseRelease(g->chart(), Qt::LeftButton, {}, QPoint(200, 200));
  ui->settle();
  EXPECT_EQ(pointsIn(g->axisX().min, g->axisX().max), binsIn(g->axisX().min, g->axisX().max));
  // Back to automatic through the dialog's setting: whole frames again.
  Preference::instance().fftAxisX = kLinAuto;
  // Takes the changed preference into the living graph; the refresh after it brings the whole
  // frame back although no new frame came.
  g->loadAxisSettings();
  refresh();
  EXPECT_LE(g->lines()[0].spots().size(), 721u * 4);
  delete g;
}

TEST_F(FFTGraphTest, PinchZoomsOnlyTheDirectionsThatFollowTheScale) {
  fft(0).frameResult = frame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto* g = graph(kLinAuto, kLinAuto);
  refresh();
  const AxisSetting x = g->axisX(), y = g->axisY();
  g->onScaleStart(2, {300, 200});
  // The three factors are those of the whole pinch, of its width and of its height. The width's 2
  // agrees with the whole and halves the X span; the height's 1.1 does not, so Y stays as it was.
  g->onScaleUpdate({300, 200}, 2, 2, 1.1);  // a horizontal pinch
  EXPECT_FALSE(g->axisX().autoRange);
  EXPECT_NEAR(g->axisX().max - g->axisX().min, (x.max - x.min) / 2, 1e-9);
  EXPECT_EQ(g->axisY(), y);
  // The factors are those of the whole gesture, applied to the ranges at its start.
  g->onScaleUpdate({300, 200}, 4, 4, 1.1);
  EXPECT_NEAR(g->axisX().max - g->axisX().min, (x.max - x.min) / 4, 1e-9);
  g->onScaleEnd();
  // An end saves both axes also when nothing moved.
  Preference::instance().fftAxisY = kLogAuto;
  g->onScaleStart(1, {10, 10});
  g->onScaleEnd();
  Preference::resetInstance();
  EXPECT_EQ(Preference::instance().fftAxisY, y);
  EXPECT_EQ(Preference::instance().fftAxisX, g->axisX());
  // Without a gesture an update does nothing.
  const AxisSetting before = g->axisX();
  g->onScaleUpdate({0, 0}, 3, 3, 3);
  EXPECT_EQ(g->axisX(), before);
}

// The dialog works on its own copy. Choosing the second range option and then Cancel leaves graph
// and storage alone; the same choice with a maximum of 50 and OK changes both.
TEST_F(FFTGraphTest, AxisDialogOkSavesCancelKeeps) {
  fft(0).frameResult = frame({1, 2, 3});
  auto* g = graph(kLinAuto, kLogAuto);
  refresh();
  const AxisSetting before = g->axisY();
  ASSERT_TRUE(ui->click("fft.yaxis"));
  ASSERT_TRUE(ui->click("axis.range"));
  ASSERT_TRUE(ui->click("dialog.option.1"));
  ASSERT_TRUE(ui->click("axis.cancel"));
  EXPECT_EQ(g->axisY(), before);
  Preference::resetInstance();
  EXPECT_EQ(Preference::instance().fftAxisY, kLogAuto);  // nothing stored

  ASSERT_TRUE(ui->click("fft.yaxis"));
  ASSERT_TRUE(ui->click("axis.range"));
  ASSERT_TRUE(ui->click("dialog.option.1"));
  ASSERT_TRUE(ui->click("axis.max"));
  qobject_cast<QLineEdit*>(ui->find("dialog.text"))->setText("50");
  ASSERT_TRUE(ui->click("dialog.ok"));
  ASSERT_TRUE(ui->click("axis.ok"));
  EXPECT_EQ(g->axisY().max, 50);
  EXPECT_FALSE(g->axisY().autoRange);
  // Read back from the file.
  std::ifstream in(dataDir() / "preference.json");
  const Json stored = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(stored["fftAxisY"]["max"].get<double>(), 50);
  EXPECT_EQ(stored["fftAxisY"]["auto"].get<bool>(), false);
}

// Adds the real transform from the plug-in library. The library is closed before its path is set,
// so that one opened earlier in the same process is not used on.
class FFTGraphSpectrumTest : public FFTGraphTest {
 protected:
  void SetUp() override {
    FFTGraphTest::SetUp();
    auto& library = host::PluginLibrary::shared();
    library.closeForTesting();
    library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  }
  void TearDown() override {
    // The views and the analyzers' transforms go before the library that made them.
    ui.reset();
    controller.reset();
    host::PluginLibrary::shared().closeForTesting();
    FFTGraphTest::TearDown();
  }
  // A 1 g sine at 159.2 Hz (or sines at the given frequencies), 48 kHz, through the analyzer:
  // 32768 lines, Hann window, amplitude.
  void run(AnalyzerFFT& a, double amplitude = 1, std::vector<double> frequencies = {159.2}) {
    // A profile of its own, so that the settings of the run leave the shared profile, from which
    // the graph takes its cursors, untouched.
    AnalysisProfile profile;
    profile.lines = 32768;
    profile.fftwin = WindowType::hanning;
    profile.fftSpec = SpectrumType::fourier;
    profile.fftSpecUnit = SpectrumUnit::amplitude;
    a.onStart({48000, "g"}, profile, Preference::instance());
    // One full transform: 32768 samples at 48000 Hz last 0.683 s and give bins 1.46484375 Hz
    // apart. The samples start at zero and the sines are added up.
    std::vector<double> v(32768);
    for (std::size_t i = 0; i < v.size(); ++i) {
      for (double f : frequencies) v[i] += amplitude * std::sin(2 * std::numbers::pi * f * i / 48000.0);
    }
    a.onReceive(makeSamples(std::move(v)), 32768, {});
    // A failed ASSERT leaves this helper alone; the calling test goes on and meets the missing
    // frame in its own checks.
    ASSERT_TRUE(a.frameResult && a.frameResult->length > 0);
  }
};

// 159.2 Hz lies at bin 108.68, between two bins, so with a Hann window the highest bin reads about
// 0.936 instead of 1. That is the reason for the limits 0.93 and 1.0 and for the tolerance of one
// bin in frequency.
TEST_F(FFTGraphSpectrumTest, SineThroughTheAnalyzer) {
  run(fft(0));
  AnalysisProfile::instance().fftCursors = {{99.609375, "", 68}};
  auto* g = graph(kLogAuto, kLogAuto);
  refresh();
  EXPECT_EQ(g->title(), QStringLiteral("Fourier Spectrum Amplitude (g)"));
  EXPECT_EQ(g->unitLabel()->text(), QStringLiteral("Hz"));
  const auto& spots = g->lines()[0].spots();
  EXPECT_LE(spots.size(), 721u * 4 + 1);
  const auto peak = std::max_element(spots.begin(), spots.end(), [](auto& a, auto& b) { return a.y < b.y; });
  EXPECT_GT(peak->y, 0.93);
  EXPECT_LT(peak->y, 1.0);
  EXPECT_NEAR(peak->x, 159.2, 48000.0 / 32768);
  // The cursor on bin 68 has its line and its dot.
  const auto& data = g->chart()->data();
  ASSERT_EQ(data.extraLinesData.verticalLines.size(), 1u);
  EXPECT_NEAR(data.extraLinesData.verticalLines[0].x, std::log10(99.609375), 1e-12);
  ASSERT_EQ(g->cursorIndexes()[0].size(), 1u);
  ASSERT_GE(g->cursorIndexes()[0][0], 0);
  const auto& line = data.lineBarsData[0];
  // Read from the chart's line, whose points are logarithms, unlike the spots above. The index
  // fits both lists.
  const auto& dot = line.spots()[static_cast<std::size_t>(g->cursorIndexes()[0][0])];
  EXPECT_NEAR(dot.x, std::log10(99.609375), 1e-12);
  EXPECT_TRUE(line.dots.checkToShowDot(dot, line));
  // Tooltip in linear units with the channel's units.
  const auto peakDrawn = chart::PwSpot{std::log10(peak->x), std::log10(peak->y)};
  auto items = data.lineTouchData.tooltipData.tooltipItemsBuilder({chart::LineBarSpot(line, 0, peakDrawn)});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->text, QString::fromStdString(Preference::instance().format(std::pow(10, peakDrawn.y)) + " g @ " +
                                                   Preference::instance().format(std::pow(10, peakDrawn.x)) + " Hz"));
  EXPECT_EQ(items[0]->textStyle.color, KXTheme::chColors[0]);
}

TEST_F(FFTGraphSpectrumTest, ChineseTitleAndTwoChannelsZoomedLinear) {
  ActiveLanguage zh("zh");
  run(fft(0));
  run(fft(1), 0.5);
  AnalysisProfile::instance().fftCursors = {{99.609375, "", 68}, {159.66796875, "", 109}};
  // The view begins at 100 Hz, just above the cursor on bin 68 at 99.6 Hz. On this linear axis the
  // chart's limit is the plain 100.
  auto* g = graph({100, 250, AxisMode::linear, false}, kLinAuto, {0, 1});
  refresh();
  EXPECT_EQ(g->title(), QStringLiteral("傅里叶频谱函数 峰值 (g, g)"));
  ASSERT_EQ(g->chart()->data().lineBarsData.size(), 2u);
  EXPECT_EQ(g->chart()->data().lineBarsData[1].color, KXTheme::chColors[1]);
  EXPECT_EQ(g->chart()->data().minX, 100);
}

// The drawn graph of two channels, log-log with cursors and zoomed linear, in both languages:
// both channels' lines and cursor dots in their colours inside the plot, and every
// text of the graph (title, buttons) drawn whole.
TEST_F(FFTGraphSpectrumTest, PictureShowsBothLinesAndWholeTexts) {
  run(fft(0));
  // Half the amplitude keeps the second line below the first, so that neither colour is hidden
  // behind the other at the peak.
  run(fft(1), 0.5);
  AnalysisProfile::instance().fftCursors = {{99.609375, "", 68}, {159.66796875, "", 109}};
  for (const char* lang : {"en", "zh"}) {
    ActiveLanguage l(lang);
    for (bool zoomed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << lang << (zoomed ? " zoomed" : " log-log"));
      auto* g =
          zoomed ? graph({100, 250, AxisMode::linear, false}, kLinAuto, {0, 1}) : graph(kLogAuto, kLogAuto, {0, 1});
      refresh();
      const QImage picture = g->chart()->grab().toImage();
      const QRect plot = picture.rect();
      // Both lines, each with its cursor dot.
      for (const QColor& line : KXTheme::chColors) {
        EXPECT_GT(testing::pixelsOfColour(picture, line, plot, 60), 100) << line.name().toStdString();
      }
      testing::expectTextsDrawnWhole(g);
      ui->screenshot(QStringLiteral("fft-%1-%2").arg(zoomed ? "linear-zoomed" : "loglog-cursors", lang), g);
      delete g;
    }
  }
}

// Two tones 6 Hz apart through the analyzer, the whole frame (one column is some 26 Hz wide) and
// zoomed to 0 - 500 Hz, where the line falls between the two peaks.
TEST_F(FFTGraphSpectrumTest, TwoTonesAFewHertzApartStandApartWhenZoomed) {
  run(fft(0), 1, {300, 306});
  for (bool zoomed : {false, true}) {
    auto* g = graph(zoomed ? AxisSetting{0, 500, AxisMode::linear, false} : kLinAuto, kLinAuto);
    refresh();
    ui->screenshot(QStringLiteral("fft-two-tones-%1").arg(zoomed ? "zoomed" : "whole"), g);
    if (zoomed) {
      // The starting values make a missing point fail: left and right stay 0 and the trough stays
      // 2. Between 302 and 304 Hz there is a single bin, 207 at 303.2 Hz, so the trough is found
      // only if that bin is drawn.
      double left = 0, trough = 2, right = 0;
      for (const auto& p : g->lines()[0].spots()) {
        if (p.x > 298 && p.x < 302) left = std::max(left, p.y);
        if (p.x > 302 && p.x < 304) trough = std::min(trough, p.y);
        if (p.x > 304 && p.x < 308) right = std::max(right, p.y);
      }
      EXPECT_GT(left, 0.8);
      EXPECT_GT(right, 0.8);
      EXPECT_LT(trough, 0.5);
    }
    delete g;
  }
}

}  // namespace
}  // namespace quorvane::ui
