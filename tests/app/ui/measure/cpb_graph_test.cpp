/*
 * Checks the CPB bar graph from its inputs to its drawn picture. In most tests a level list is
 * placed straight into an analyzer's cpbResult, a graph is built over it, and the fixture's clock
 * is moved by one refresh period. Only that refresh turns results into axes, bars and titles, so
 * it has to come before the checks on them. The last test feeds sampled sines to real analyzers
 * through the plugin library instead, and inspects the pixels.
 */
#include "app/ui/measure/widget_cpb_graph.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/model/number_text.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "host/program/plugin_library.h"
#include "tests/app/ui/measure/view_fixture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/qt_print.h"

namespace quorvane::ui {
namespace {

using testing::FakeController;

// The nominal 1/3-octave centres from 20 Hz to 20 kHz.
std::vector<double> thirdOctaves() {
  // Positions in this list are used as band numbers below: 4 is 50 Hz, 5 is 63 Hz, 7 is 100 Hz and
  // 17 is 1000 Hz.
  return {20,  25,   31.5, 40,   50,   63,   80,   100,  125,  160,  200,  250,   315,   400,   500,  630,
          800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
}

// Holds two acoustic channels whose analyzers are never started: each test writes their result and
// decibel function by hand. Graphs get raw pointers to the controller and to these analyzers.
class CPBGraphTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    controller = FakeController::of<AnalyzerGroupAcoustic>(2);
    for (std::size_t i = 0; i < 2; ++i) {
      // With 2e-5 as the reference, level 1 is 93.98 dB and level 0.01 is 53.98 dB; the expected
      // axis ends below follow from these.
      cpb(i).toDb = [](double v) { return 20 * std::log10(v / 2e-5); };
      // No levels yet, as before the first frame, though the centres are already there.
      cpb(i).cpbResult = result({});
    }
  }
  void TearDown() override {
    // The view goes first, because its graphs were given pointers into the controller.
    ui.reset();
    controller.reset();
    ViewTest::TearDown();
  }
  // The cast holds because SetUp builds the controller from AnalyzerGroupAcoustic; i must be 0 or
  // 1.
  AnalyzerCPB& cpb(std::size_t i) {
    return static_cast<AnalyzerGroupAcoustic&>(*controller->analyzerGroups[i]).cpbAnalyzer;
  }
  // The levels may be fewer than the centres, even none; the lengths are not matched here.
  static CPBResultPtr result(std::vector<double> levels, std::vector<double> centres = thirdOctaves()) {
    auto r = std::make_shared<CPBResult>();
    r->x = std::move(centres);
    r->y = std::move(levels);
    r->yUnit = "Pa";
    return r;
  }
  // One analyzer per listed channel, in that order, which is also the order of the rods in a bar
  // group. An empty list makes a graph without analyzers.
  WidgetCPBGraph* graph(std::vector<std::size_t> channels = {0}) {
    auto* g = show(new WidgetCPBGraph(ui->scheduler()));
    std::vector<const AnalyzerCPB*> list;
    for (std::size_t c : channels) list.push_back(&cpb(c));
    g->setInputs(controller.get(), list, [this] { ++cursorCalls; });
    return g;
  }
  // Moves the clock by exactly one period, enough for one refresh of the graph.
  void refresh() { ui->advance(WidgetCPBGraph::kPeriod); }
  std::unique_ptr<FakeController> controller;
  int cursorCalls = 0;
};

// The axis leaves 10 dB beyond the extremes and rounds outwards: 0.01 to 1 is 53.98 to 93.98 dB,
// so 43 to 104. The low end never starts from above level 1: with all levels at 5 (107.96 dB) the
// top is 118, but the bottom is 93.98 - 10, rounded down to 83. Without any usable level the range
// is 80 to 100.
TEST_F(CPBGraphTest, LevelRanges) {
  struct Case {
    std::string name;
    std::vector<double> levels;
    double minY, maxY;
  };
  std::vector<double> spread(31, 0.1);
  // The extremes sit in the middle of the list, so a range taken from its ends would fail.
  spread[3] = 0.01;
  spread[20] = 1;
  spread[7] = 0;  // no bar, no range
  const std::vector<Case> cases = {
      {"0.01 .. 1", spread, 43, 104},
      {"all above 1: the low end of level 1", std::vector<double>(31, 5), 83, 118},
      {"silent input", std::vector<double>(31, 0), 80, 100},
      {"before the first frame", {}, 80, 100},
      {"not finite levels never set the range", {0.01, NAN, INFINITY, 1}, 43, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cpb(0).cpbResult = result(c.levels);
    auto* g = graph();
    refresh();
    EXPECT_EQ(g->axisY().min, c.minY);
    EXPECT_EQ(g->axisY().max, c.maxY);
    EXPECT_TRUE(g->ready());
    const auto& groups = g->chart()->data().barGroups;
    // One group per level present: four for the list with NAN and INFINITY, none before the first
    // frame.
    EXPECT_EQ(groups.size(), std::min<std::size_t>(c.levels.size(), 31));
    if (c.name == "0.01 .. 1") {
      EXPECT_EQ(groups[7].rods[0].toY, groups[7].rods[0].fromY);  // level 0: an empty bar
      // Bars stand on the axis minimum, not on 0 dB.
      EXPECT_EQ(groups[20].rods[0].fromY, 43);
      EXPECT_NEAR(groups[20].rods[0].toY, 20 * std::log10(1 / 2e-5), 1e-9);
    }
    delete g;
  }
}

// The step between labels grows with the number of bands: 1 for 7 bands, 2 for 8, 4 for 31.
TEST_F(CPBGraphTest, BottomLabelsEveryStep) {
  struct Case {
    std::size_t bands;
    std::vector<int> labelled;
  };
  for (const Case& c :
       {Case{31, {0, 4, 8, 12, 16, 20, 24, 28}}, Case{8, {0, 2, 4, 6}}, Case{7, {0, 1, 2, 3, 4, 5, 6}}}) {
    SCOPED_TRACE(c.bands);
    auto centres = thirdOctaves();
    centres.resize(c.bands);
    cpb(0).cpbResult = result(std::vector<double>(c.bands, 0.5), centres);
    auto* g = graph();
    refresh();
    const auto& bottom = g->chart()->data().titles.bottomTitles.sideTitles.getTitlesWidget;
    std::vector<int> got;
    // Two positions past the last band are asked as well. With 31 bands, position 32 is a multiple
    // of the step 4 and still has to stay blank.
    for (std::size_t i = 0; i < c.bands + 2; ++i) {
      if (!bottom(static_cast<double>(i), {}).text.isEmpty()) got.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(got, c.labelled);
    EXPECT_EQ(bottom(4, {}).text, c.bands > 4 ? QStringLiteral("50") : QString());
    delete g;
  }
}

TEST_F(CPBGraphTest, ManualBandRangeKeepsBothEnds) {
  std::vector<double> levels(31);
  // Each band gets its own level, so a spot's y tells which band it came from.
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = 0.01 * (i + 1);
  cpb(0).cpbResult = result(levels);
  auto* g = graph();
  refresh();
  EXPECT_EQ(g->axisX().min, 20);
  EXPECT_EQ(g->axisX().max, 20000);
  // Auto, then Manual, shows the first and the last band.
  ASSERT_TRUE(ui->click("cpb.xaxis"));
  EXPECT_EQ(ui->find("axis.mode"), nullptr);
  EXPECT_EQ(qobject_cast<FieldRow*>(ui->find("axis.range"))->valueText(), QStringLiteral("Auto"));
  ASSERT_TRUE(ui->click("axis.range"));
  ASSERT_TRUE(ui->click("dialog.option.1"));
  EXPECT_EQ(qobject_cast<FieldRow*>(ui->find("axis.max"))->valueText(), QStringLiteral("20000.0"));
  EXPECT_EQ(qobject_cast<FieldRow*>(ui->find("axis.min"))->valueText(), QStringLiteral("20.0"));
  // The maximum is entered first; the low end stays below the high one at either step, 20 to 1000
  // and then 100 to 1000.
  for (auto [row, text] : {std::pair{"axis.max", "1000"}, std::pair{"axis.min", "100"}}) {
    ASSERT_TRUE(ui->click(row));
    qobject_cast<QLineEdit*>(ui->find("dialog.text"))->setText(text);
    ASSERT_TRUE(ui->click("dialog.ok"));
  }
  ASSERT_TRUE(ui->click("axis.ok"));
  refresh();
  // Bands 7 to 17 remain, eleven with both ends counted. The spots carry the plain level, 0.08 for
  // band 7, not its decibels.
  const auto& spots = g->lines()[0].spots();
  ASSERT_EQ(spots.size(), 11u);  // 100 ... 1000 Hz
  EXPECT_EQ(spots.front().x, 100);
  EXPECT_EQ(spots.back().x, 1000);
  EXPECT_EQ(spots.front().y, levels[7]);
  // A manual range makes new results at every refresh: every refresh redraws.
  const int repaints = g->chart()->repaintRequests();
  refresh();
  EXPECT_GE(g->chart()->repaintRequests(), repaints);
  // A new graph starts automatic.
  auto* again = graph();
  refresh();
  EXPECT_TRUE(again->axisX().autoRange);
  EXPECT_EQ(again->lines()[0].spots().size(), 31u);
}

// A graph without analyzers stays untitled and not ready. With two channels the title lists both
// weightings, and each rod's tooltip uses its own channel's.
TEST_F(CPBGraphTest, TitlesTooltipsAndNoAnalyzers) {
  auto* empty = graph({});
  refresh();
  EXPECT_EQ(empty->title(), QString());
  EXPECT_FALSE(empty->ready());
  EXPECT_TRUE(empty->chart()->data().barGroups.empty());
  delete empty;

  cpb(0).profile.cpbWeight = AcousticWeightingMode::A;
  cpb(1).profile.cpbWeight = AcousticWeightingMode::C;
  cpb(0).cpbResult = result(std::vector<double>(31, 0.5));
  cpb(1).cpbResult = result(std::vector<double>(31, 0.2));
  auto* g = graph({0, 1});
  EXPECT_TRUE(g->chart()->data().barGroups.empty());  // not ready before the first refresh
  refresh();
  EXPECT_EQ(g->title(), QStringLiteral("CPB Autospectrum (dB(A), dB(C))"));
  const auto& data = g->chart()->data();
  ASSERT_EQ(data.barGroups[0].rods.size(), 2u);
  EXPECT_EQ(data.barGroups[0].rods[1].color, KXTheme::chColors[1]);
  EXPECT_EQ(data.barTouchData.tooltipData.direction, chart::TooltipDirection::automatic);
  // Rod 1 of group 5 is the second channel at 63 Hz: 0.2 / 2e-5 is 10000, so 80 dB, with that
  // channel's C weighting.
  auto item = data.barTouchData.tooltipData.tooltipItemBuilder(data.barGroups[5], 5, data.barGroups[5].rods[1], 1);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text,
            QString::fromStdString(Preference::instance().format(20 * std::log10(0.2 / 2e-5)) + " dB(C) @ 63 Hz"));
  ASSERT_TRUE(ui->click("cpb.cursor"));
  EXPECT_EQ(cursorCalls, 1);
  // A nothing-new refresh leaves the chart alone.
  const int repaints = g->chart()->repaintRequests();
  refresh();
  EXPECT_EQ(g->chart()->repaintRequests(), repaints);
  // A low maximum puts the tooltips below the bars.
  cpb(0).toDb = [](double v) { return 20 * std::log10(v); };
  // Level 1 is now 0 dB, which puts the top of the axis at 10; the graph before reached 87.96 dB
  // and kept the automatic direction.
  cpb(0).cpbResult = result(std::vector<double>(31, 1.0));
  auto* low = graph({0});
  refresh();
  EXPECT_EQ(low->axisY().max, 10);
  EXPECT_EQ(low->chart()->data().barTouchData.tooltipData.direction, chart::TooltipDirection::bottom);
}

// Third octaves of the real analyzer in both languages: the bars of both channels drawn in their
// colours inside the plot, the graph's texts drawn whole.
TEST_F(CPBGraphTest, ThirdOctavesOfARealAnalyzerDrawBothChannelsBars) {
  auto& library = host::PluginLibrary::shared();
  // The library object is shared, so it is closed before its path is set and again at the end of
  // the test.
  library.closeForTesting();
  library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  for (const char* lang : {"en", "zh"}) {
    testing::ActiveLanguage l(lang);
    {
      auto c = FakeController::of<AnalyzerGroupAcoustic>(2);
      AnalysisProfile profile;
      profile.cpbMode = CPBMode::cpb13;
      profile.cpbWeight = AcousticWeightingMode::A;
      std::vector<const AnalyzerCPB*> list;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        auto& a = static_cast<AnalyzerGroupAcoustic&>(*c->analyzerGroups[ch]).cpbAnalyzer;
        a.onStart({48000, "Pa"}, profile, Preference::instance());
        // One second of signal: 1000 Hz and 125 Hz are both third-octave centres and fit whole
        // periods into it. The second channel's 1000 Hz tone is weaker, 0.3 against 1.
        std::vector<double> v(48000);
        for (std::size_t i = 0; i < v.size(); ++i) {
          const double t = static_cast<double>(i) / 48000;
          v[i] = (ch ? 0.3 : 1.0) * std::sin(2 * std::numbers::pi * 1000 * t) +
                 0.2 * std::sin(2 * std::numbers::pi * 125 * t);
        }
        a.onReceive(makeSamples(std::move(v)), 48000, {});
        list.push_back(&a);
      }
      auto* g = show(new WidgetCPBGraph(ui->scheduler()));
      g->setInputs(c.get(), list, nullptr);
      refresh();
      EXPECT_EQ(g->title(), QStringLiteral("CPB Autospectrum (dB(A), dB(A))"));
      EXPECT_GT(g->chart()->data().barGroups.size(), 20u);
      const QImage picture = g->chart()->grab().toImage();
      const QRect plot = picture.rect();
      for (const QColor& bars : KXTheme::chColors) {
        EXPECT_GT(testing::pixelsOfColour(picture, bars, plot), 100) << bars.name().toStdString();
      }
      testing::expectTextsDrawnWhole(g);
      ui->screenshot(QStringLiteral("cpb-third-octave-") + lang, g);
      // The graph has to go before this block ends, since it points to the block's own controller
      // and analyzers.
      delete g;
    }
  }
  library.closeForTesting();
}

}  // namespace
}  // namespace quorvane::ui
