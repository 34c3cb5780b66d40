// The replay bar over the replay controller and record files made with the record writer: the
// cursor band on the strip, play, stop and resume, the end of the window, channels and refused
// files.
#include "app/ui/measure/widget_replay_bar.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/chart/line_chart_widget.h"
#include "app/engine/record/wav_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/ui/measure/widget_ring_button.h"
#include "app/ui/measure/widget_wave_overview.h"
#include "app/ui/shell/kit/page.h"
#include "tests/app/engine/control/probe_group.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;

// A 16-bit record of two channels in the record folder, seconds long.
DbRecord writeRecord(const std::string& name, int64_t seconds) {
  // The folder must exist before the file is opened in it. The checks in this helper are EXPECTs
  // because ASSERT can't be used in a function that returns a value.
  std::filesystem::create_directories(Preference::getRecordDirectory());
  WavFile file;
  file.channels = 2;
  file.sampleRate = kRate;
  file.bitsPerSample = 16;
  file.name = name;
  EXPECT_TRUE(file.open(Preference::getRecordDirectory() + "/" + name));
  // One second of both channels, interleaved: 96000 samples, written once for each second of the
  // record.
  std::vector<int32_t> block(static_cast<size_t>(kRate) * 2);
  // Even indices are channel 0 and positive, odd ones channel 1 and negative. The product is
  // unsigned and wraps for -1; the cast brings the sign back, so index 3 gives -3.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int32_t>((i % 2 ? -1 : 1) * (i % 997));
  for (int64_t s = 0; s < seconds; ++s) EXPECT_TRUE(file.writeData(block));
  EXPECT_TRUE(file.close());
  DbRecord record;
  record.name = name;
  record.dataFile = name;
  record.freq = kRate;
  record.chs = 2;
  record.format = SampleFormat::PCM16;
  record.start = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{});
  // Start and stop are the epoch and the epoch plus the length; only their difference matters
  // here.
  record.stop = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{} + std::chrono::seconds(seconds));
  return record;
}

class ReplayBarTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
    ui.navigator().push(new Page);  // the bottom page, which stays
  }
  void TearDown() override {
    AnalysisProfile::resetInstance();
    Preference::resetInstance();
    DataDirTest::TearDown();
  }

  WidgetReplayBar* showBar(const DbRecord& record, int64_t startFrame, int64_t endFrame, int channel = 0,
                           Qt::Orientation orientation = Qt::Vertical) {
    // Kept in the fixture so tests can read and move the position directly while the bar shares
    // the same controller.
    controller = std::make_shared<WavSourceController>(ui.scheduler(), record, startFrame, endFrame, factory);
    auto* bar = new WidgetReplayBar(ui.scheduler(), controller, orientation, channel);
    page = new Page;
    auto* layout = new QVBoxLayout(page);
    // Adding the bar to the page's layout makes the page its parent, so the returned pointer is
    // valid only as long as the page.
    layout->addWidget(bar);
    layout->addStretch();
    ui.navigator().push(page);
    ui.settle();
    return bar;
  }
  RingButton* play() { return qobject_cast<RingButton*>(ui.find(QStringLiteral("replay.play"))); }
  // The strip's cursor band, on its axis.
  std::pair<double, double> band(WidgetReplayBar* bar) {
    const auto& bands = bar->strip()->chartWidget()->data().rangeAnnotations.verticalRanges;
    // NaN equals nothing, so a missing band fails the comparisons instead of passing as 0.
    if (bands.empty()) return {NAN, NAN};
    // The cursor is taken as the last range in the list, whatever bands come before it.
    return {bands.back().x1, bands.back().x2};
  }

  // Members are destroyed in reverse order, so the fixture lets go of the controller before the
  // factory and the scheduler it was built with.
  testing::UiHarness ui;
  testing::ProbeFactory factory;
  std::shared_ptr<WavSourceController> controller;
  Page* page = nullptr;
};

TEST(ReplayCursorWidth, AFewHundredthsOfTheWindow) {
  // The width is the window's seconds divided by 250, but at least 0.125: 100 gives 0.4, while 20
  // would give 0.08 and is raised to 0.125.
  const std::pair<int64_t, double> cases[] = {{100, 0.4}, {20, 0.125}, {0, 0.125}, {1000, 4.0}};
  for (auto [seconds, width] : cases) EXPECT_DOUBLE_EQ(WidgetReplayBar::cursorWidth(seconds), width) << seconds;
}

TEST_F(ReplayBarTest, TheBandFollowsThePositionWithinTheWindow) {
  DbRecord record = writeRecord("twelve.wav", 12);
  // From frame 96000 for 10 s.
  WidgetReplayBar* bar = showBar(record, 96000, 96000 + 10 * kRate);
  ASSERT_TRUE(bar->strip()->loaded());
  EXPECT_DOUBLE_EQ(bar->strip()->startTime(), 2.0);
  EXPECT_EQ(play()->symbol(), RingButton::Symbol::play);
  EXPECT_FALSE(bar->refreshing());
  auto [x1, x2] = band(bar);
  EXPECT_DOUBLE_EQ(x1, 0.0);
  EXPECT_DOUBLE_EQ(x2, 0.125);
  // The band counts from the window's start: (144000 - 96000) / 48000 = 1.0.
  controller->position = 144000;
  bar->setChannel(0);  // a redraw
  std::tie(x1, x2) = band(bar);
  EXPECT_DOUBLE_EQ(x1, 1.0);
  EXPECT_DOUBLE_EQ(x2, 1.125);
  ui.screenshot(QStringLiteral("replay-bar-portrait-en"));
  AppLocalizations::setActive("zh");
  ui.screenshot(QStringLiteral("replay-bar-portrait-zh"));
  // TearDown of this fixture doesn't touch the language, so a test that changes it must set it
  // back.
  AppLocalizations::setActive("en");
}

TEST_F(ReplayBarTest, PlayStopResumeAndTheEnd) {
  DbRecord record = writeRecord("four.wav", 4);
  WidgetReplayBar* bar = showBar(record, 0, 2 * kRate);  // a window of 2 s
  ASSERT_TRUE(ui.click(QStringLiteral("replay.play")));
  EXPECT_TRUE(controller->sampling);
  EXPECT_TRUE(bar->refreshing());
  EXPECT_EQ(play()->symbol(), RingButton::Symbol::square);
  ui.advance(1000ms);
  ui.screenshot(QStringLiteral("replay-bar-playing-en"));
  const int64_t reached = controller->position;
  EXPECT_GT(reached, 0);
  // The band moves only when the bar refreshes while the position runs on, hence the tolerance of
  // 0.25 s.
  EXPECT_NEAR(band(bar).first, static_cast<double>(reached) / kRate, 0.25);
  ASSERT_TRUE(ui.click(QStringLiteral("replay.play")));
  EXPECT_FALSE(controller->sampling);
  EXPECT_FALSE(bar->refreshing());
  EXPECT_EQ(play()->symbol(), RingButton::Symbol::play);
  EXPECT_EQ(controller->position, reached);  // a stop keeps the place
  // Lets time pass after the stop to show that nothing still moves the position.
  ui.advance(1000ms);
  EXPECT_EQ(controller->position, reached);
  ASSERT_TRUE(ui.click(QStringLiteral("replay.play")));  // resumes there
  // No time has passed since the press, so the position must be neither reset to 0 nor advanced
  // yet.
  EXPECT_EQ(controller->position, reached);
  ui.advance(500ms);
  EXPECT_GT(controller->position, reached);
  // The end of the window: within one refresh the play symbol and the band at the start.
  for (int i = 0; i < 40 && controller->sampling; ++i) ui.advance(125ms);
  ASSERT_FALSE(controller->sampling);
  // The controller stops by itself, and the bar shows it only at its next refresh.
  ui.advance(WidgetReplayBar::kRefreshInterval);
  EXPECT_EQ(play()->symbol(), RingButton::Symbol::play);
  EXPECT_DOUBLE_EQ(band(bar).first, 0.0);
  // Unlike a stop by the button, which ends the refreshing at once, an end reached by playing
  // leaves it running.
  EXPECT_TRUE(bar->refreshing());  // until the next press
}

TEST_F(ReplayBarTest, ChannelsWithoutReadingTheFileAgain) {
  DbRecord record = writeRecord("chans.wav", 1);
  WidgetReplayBar* bar = showBar(record, 0, -1, -1);
  EXPECT_EQ(bar->strip()->channel(), 0);  // a negative channel shows channel 0
  // Points of both channels are kept although one is drawn, which is why switching needs no second
  // read.
  ASSERT_EQ(bar->strip()->points().size(), 2u);
  // Copied, because the channel switch replaces the chart's data.
  const auto before = bar->strip()->chartWidget()->data().lineBarsData.at(0).spots();
  bar->setChannel(1);
  EXPECT_EQ(bar->strip()->channel(), 1);
  // Checked straight after the switch with no time advanced, so a load that had been started would
  // still be counted.
  EXPECT_EQ(bar->strip()->runningLoads(), 0);
  const auto after = bar->strip()->chartWidget()->data().lineBarsData.at(0).spots();
  // Channel 0 holds the positive samples, channel 1 the negative ones.
  auto highest = [](const std::vector<chart::PwSpot>& spots) {
    double h = -INFINITY;
    for (const auto& p : spots) h = std::max(h, p.y);
    return h;
  };
  EXPECT_GT(highest(before), 0);
  // Zero is allowed because channel 1 contains zeros, for instance at index 997, where 997 % 997
  // is 0.
  EXPECT_LE(highest(after), 0);
}

TEST_F(ReplayBarTest, ARefusedFileDoesNotPlay) {
  DbRecord record = writeRecord("fine.wav", 1);
  std::ofstream(Preference::getRecordDirectory() + "/text.wav") << "not a record file, only some text";
  // Only the file name is changed. The rate, channels and times are still valid, so the refusal
  // comes from the file's content.
  record.dataFile = "text.wav";
  WidgetReplayBar* bar = showBar(record, 0, -1);
  ASSERT_TRUE(ui.click(QStringLiteral("replay.play")));
  EXPECT_FALSE(controller->sampling);
  EXPECT_FALSE(bar->refreshing());
  EXPECT_EQ(play()->symbol(), RingButton::Symbol::play);
  auto* failed = qobject_cast<QLabel*>(ui.find(QStringLiteral("overview.failed")));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text(), "Record file load failed!");
}

TEST_F(ReplayBarTest, ARecordWithoutARateDrawsNoBand) {
  DbRecord record = writeRecord("norate.wav", 1);
  // The file itself keeps its proper rate, so the strip still loads; only the record lacks the
  // rate needed to turn a frame position into seconds.
  record.freq = 0;  // a damaged record list
  WidgetReplayBar* bar = showBar(record, 0, -1);
  ASSERT_TRUE(bar->strip()->loaded());
  EXPECT_TRUE(bar->strip()->chartWidget()->data().rangeAnnotations.verticalRanges.empty());
  ASSERT_TRUE(ui.click(QStringLiteral("replay.play")));  // refused by the controller
  EXPECT_FALSE(controller->sampling);
  EXPECT_EQ(play()->symbol(), RingButton::Symbol::play);
}

TEST_F(ReplayBarTest, LandscapeTurnsTheStrip) {
  DbRecord record = writeRecord("side.wav", 2);
  WidgetReplayBar* bar = showBar(record, 0, -1, 0, Qt::Horizontal);
  // Without an alignment the layout would stretch the bar across the page, and the width check
  // below depends on the bar keeping its own width.
  page->layout()->setAlignment(bar, Qt::AlignLeft);
  bar->setFixedHeight(400);
  ui.settle();
  EXPECT_EQ(bar->strip()->width(), WidgetReplayBar::kStripSize);
  EXPECT_TRUE(bar->strip()->loaded());
  for (const char* lang : {"en", "zh"}) {
    AppLocalizations::setActive(lang);
    ui.screenshot(QStringLiteral("replay-bar-landscape-") + lang);
  }
  AppLocalizations::setActive("en");
}

}  // namespace
}  // namespace quorvane
