// The measurement screens over the real plug-in's simulated devices: the value items and their
// numbers, the cursors, the channel tabs, the leave guard during a recording, the acoustic
// bands, the replay of a recording and both languages.

// Before any Qt header: the live fixture names a parameter as Qt's "signals" keyword.
#include "tests/app/engine/control/live_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/chart/line_chart_widget.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/control/wav_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/l10n/app_localizations.h"
#include "app/model/calibration_transducer.h"
#include "app/model/transducer.h"
#include "app/ui/measure/page_acoustic.h"
#include "app/ui/measure/page_vibration.h"
#include "app/ui/measure/widget_fft_graph.h"
#include "app/ui/measure/widget_record_bar.h"
#include "app/ui/measure/widget_replay_bar.h"
#include "app/ui/measure/widget_ring_button.h"
#include "app/ui/measure/widget_wave_overview.h"
#include "app/ui/shell/kit/page.h"
#include "app/ui/shell/kit/theme.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(MeasureNames, ShorterSensNameCountsCharactersNotBytes) {
  // The limit is 20 characters: exactly 20 pass unchanged, and a longer name keeps its first 20
  // and gains three dots.
  const QString twenty = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
  // These 20 characters take 60 bytes in UTF-8, so a limit counted in bytes would cut a name that
  // must stay whole.
  const QString cjk = QString::fromUtf8("加速度传感器加速度传感器加速度传感器加速");  // 20 characters
  // QString stores the first character as two units, so its size() is 22. The expected text is
  // that character plus 19 letters; counting units would cut one letter too early.
  const QString astral = QString::fromUtf8("\U0001F50A") + twenty;                    // 21 code points
  struct Case {
    QString name, shown;
  };
  const Case cases[] = {
      {twenty, twenty},
      {twenty + "U", twenty + "..."},
      {cjk, cjk},
      {cjk + QString::fromUtf8("度"), cjk + "..."},
      // A character outside the basic plane counts once and is never cut in half.
      {astral, QString::fromUtf8("\U0001F50A") + twenty.left(19) + "..."},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(shorterSensName(c.name), c.shown) << c.name.toStdString();
}

// Covers the helpers that place a typed frequency: the nearest band by absolute distance, the bin
// by rounding, and the unit text for a weighting.
TEST(MeasureNames, NearestBandAndFftBin) {
  const std::vector<double> bands = {800, 1000, 1250};
  struct Band {
    std::vector<double> list;
    double x;
    int index;
  };
  // -1 stands for no band. An empty list and a frequency that is not finite give it too, so a
  // caller has to test the index before it reads a band.
  const Band bandCases[] = {
      {bands, 1100, 1},   // 100 from 1000, 150 from 1250
      {bands, 900, 0},    // halfway: the first wins
      {bands, 2e6, -1},   // 100000 Hz or more away: none
      {{0}, 100000, -1},  // exactly 100000 away is not taken
      {{0}, 99999, 0},   {{}, 1000, -1}, {bands, NAN, -1}, {bands, INFINITY, -1},
  };
  for (const Band& c : bandCases) EXPECT_EQ(getNeareastIndex(c.list, c.x), c.index) << c.x;

  const double resolution = 48000.0 / 32768.0;  // 1.46484375 Hz
  struct Bin {
    double x, resolution;
    std::optional<int64_t> k;
  };
  // The quotient is rounded: 100 / 1.46484375 = 68.27 gives 68 and 159.2 gives 108.68, so 109. A
  // result that is not finite or too large for an integer gives no value, which is different from
  // a negative bin: that one is returned as it is.
  const Bin binCases[] = {
      {100, resolution, 68},
      {159.2, resolution, 109},
      {-100, resolution, -68},            // a bin below 0: shown as "--" by the caller
      {0.5 * resolution, resolution, 1},  // halves away from zero
      {-0.5 * resolution, resolution, -1},
      {INFINITY, resolution, std::nullopt},
      {NAN, resolution, std::nullopt},
      {1e300, resolution, std::nullopt},  // no integer holds it
      {100, 0, std::nullopt},
  };
  for (const Bin& c : binCases) EXPECT_EQ(binOf(c.x, c.resolution), c.k) << c.x;

  // N adds no suffix, while the other weightings put their letter in brackets behind dB.
  const std::pair<AcousticWeightingMode, const char*> units[] = {{AcousticWeightingMode::N, "dB"},
                                                                 {AcousticWeightingMode::A, "dB(A)"},
                                                                 {AcousticWeightingMode::C, "dB(C)"},
                                                                 {AcousticWeightingMode::D, "dB(D)"}};
  for (auto [weighting, unit] : units) EXPECT_EQ(bandUnitText(weighting), unit);
}

// The debug output while it lives.
class DebugLines {
 public:
  // qInstallMessageHandler returns the handler it replaces, which is kept for the destructor.
  // current_ is set in the body, after lines_ has been constructed; a message arriving before that
  // is dropped by the null check in collect.
  DebugLines() : previous_(qInstallMessageHandler(collect)) { current_ = this; }
  ~DebugLines() {
    // The earlier handler is put back before current_ is cleared, so no later message reaches an
    // object that is going away.
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  QString joined() const { return lines_.join('\n'); }

 private:
  static void collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (current_) current_->lines_ << text;
  }
  // Static because Qt takes a plain function as its handler, which cannot carry an object. It
  // allows one DebugLines at a time: a second would take over the messages, and its end would
  // clear the pointer for the first.
  static inline DebugLines* current_ = nullptr;
  QtMessageHandler previous_;
  QStringList lines_;
};

// Opens measurement pages over simulated devices and works them through named widgets. Two loops
// have to be driven: ui schedules controllers and blocks, window runs the Qt side. Tests change
// the shared Preference and AnalysisProfile directly, which a page takes up when it opens or at
// updateValues, redraw or a refresh.
class MeasurePageTest : public testing::LiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    AppLocalizations::setActive("en");
    // With this page at the bottom a depth of 1 means that the measurement screen has closed,
    // which many tests check.
    window.navigator().push(new Page);  // the bottom page, which stays
    window.window()->resize(540, 960);
    records = std::make_shared<DbRecordFile>();
    Preference::instance().showValuesSmall = false;  // boxed cells, one label per value
  }
  void TearDown() override {
    // Tests leave other languages active and pages open, above all when an ASSERT ends them early.
    // The pages are finished from the top down to the bottom one, before the base class takes down
    // what they run on.
    AppLocalizations::setActive("en");
    while (window.navigator().depth() > 1) window.navigator().finish(window.navigator().top(), std::nullopt);
    pump();
    testing::LiveTest::TearDown();
  }

  // Starts the simulated plug-in from a device list in the source tree, of which just the
  // "devices" part is passed on.
  void startShipped(const char* file = "accelerometer_and_microphone.json") {
    std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/" + file);
    std::stringstream text;
    text << in.rdbuf();
    startPlugin(parseJson(text.str())["devices"], Json::array(), 5.0);
  }
  // The context copies the permissions pointer, so a test has to set it before it opens a page.
  // The blank pages for options and triggers edit nothing; the counters tell whether they were
  // opened.
  MeasureContext context() {
    MeasureContext c;
    c.scheduler = &ui;
    c.permissions = permissions;
    c.makeOptionsPage = [this](Preference&, AnalysisProfile&) -> Page* {
      ++optionsOpened;
      return new Page;
    };
    c.makeTriggersPage = [this](AnalysisTriggers&) -> Page* {
      ++triggersOpened;
      return new Page;
    };
    return c;
  }
  // The page goes to the navigator and is not deleted by the tests. The returned pointer may be
  // used while the page is open, not after it was left.
  template <class P>
  P* open(P* page) {
    window.navigator().push(page);
    pump();
    return page;
  }
  // Work on one side can create work on the other: a click may schedule a task, and the task may
  // change widgets. Hence the window is settled again after the pending tasks have run.
  void pump() {
    window.settle();
    ui.runPending();
    window.settle();
  }
  // Blocks flow until a fresh FFT frame follows the first one on every channel, then one refresh.
  void flowUntilTwoFrames(SourceController& controller) {
    // Keeping a shared pointer to the first frame is what makes the comparison by address
    // reliable: while it is held, no new frame can take the same address.
    std::vector<FrameResultPtr> first(controller.analyzerGroups.size());
    ASSERT_TRUE(ui.pumpEachUntil(
        [&] {
          for (size_t c = 0; c < controller.analyzerGroups.size(); ++c) {
            auto* g = dynamic_cast<AnalyzerGroupVibration*>(controller.analyzerGroups[c].get());
            // Returning early means that a later channel notes its first frame after the earlier
            // ones have passed, so it may wait for one frame more. A group that is not a vibration
            // group never passes and runs into the 60 s limit.
            if (!g || !g->fftAnalyzer.frameResult || !g->rmsAnalyzer.hasValue) return false;
            if (!first[c]) first[c] = g->fftAnalyzer.frameResult;
            if (first[c] == g->fftAnalyzer.frameResult) return false;
          }
          return true;
        },
        60s));
    refresh();
  }
  // Looks at the first channel alone and needs both the level and a band result with content. It
  // is for acoustic pages; on other groups the cast gives null and the wait times out.
  void flowUntilLevel(SourceController& controller) {
    ASSERT_TRUE(ui.pumpEachUntil(
        [&] {
          auto* g = dynamic_cast<AnalyzerGroupAcoustic*>(controller.analyzerGroups[0].get());
          return g && g->levelAnalyzer.hasValue && g->cpbAnalyzer.cpbResult && g->cpbAnalyzer.cpbResult->length() > 0;
        },
        60s));
    refresh();
  }
  // One period of the values panel, then a pump, so that labels show what the analyzers hold now.
  void refresh() {
    ui.advance(ui::WidgetValues::kPeriod);
    pump();
  }
  // Presses record on a live screen and lets blocks flow until the recorder has taken more than
  // `frames` frames.
  void recordPast(const MeasurePage& page, int64_t frames, std::chrono::seconds limit = 30s) {
    // The ASSERTs in here end just this helper, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(window.click(QStringLiteral("recordBar.record")));
    pump();
    const auto& recorder = live(page).liveController()->recorder;
    ASSERT_TRUE(ui.pumpEachUntil([&] { return recorder->receivedFrames > frames; }, limit));
  }
  // Leaves a recording live screen with OK, which stores the record; the one stored record.
  const DbRecord* leaveStoring() {
    window.navigator().back();
    pump();
    EXPECT_TRUE(window.click(QStringLiteral("leave.ok")));
    pump();
    // Exactly one record is expected, so the helper suits tests that record once. It reports with
    // EXPECT and returns null because ASSERT cannot be used in a function with a result.
    const auto list = records->queryAllRecords();
    EXPECT_EQ(list.size(), 1u);
    // The caller uses this pointer after the local list is gone, so it relies on records still
    // holding the entry.
    return list.size() == 1u ? list.front().get() : nullptr;
  }
  QString text(const QString& name) {
    if (auto* label = qobject_cast<QLabel*>(window.find(name))) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(window.find(name))) return button->text();
    return QStringLiteral("<none>");
  }
  // Valid for live pages alone: the cast is not checked, and an offline page has another kind of
  // side.
  static LiveMeasureSide& live(const MeasurePage& page) { return static_cast<LiveMeasureSide&>(page.side()); }
  // A live screen of either kind over the source.
  MeasurePage* openLive(MeasurePage::Kind kind, std::shared_ptr<SensorSource> source,
                        SensorManager* manager = nullptr) {
    if (kind == MeasurePage::Kind::acoustic)
      return open(new AcousticPage(context(), records, manager, std::move(source)));
    return open(new VibrationPage(context(), records, manager, std::move(source)));
  }
  // A press and release on a widget that is no button (a line of the compact values panel).
  void tap(const QString& name) {
    QWidget* w = window.find(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
    pump();
  }
  static std::vector<std::string> names(const MeasurePage& page) {
    std::vector<std::string> list;
    for (const auto& item : page.state().valueItems) list.push_back(item->name);
    return list;
  }
  // The reference leads into the page's current items and should not be kept across a call that
  // rebuilds them. A missing name records a failure and yields an empty item.
  static const ui::ValueItem& item(const MeasurePage& page, const std::string& name) {
    for (const auto& item : page.state().valueItems) {
      if (item->name == name) return *item;
    }
    static ui::ValueItem none;
    ADD_FAILURE() << "no item " << name;
    return none;
  }
  // A missing value gives NAN, which fails every comparison made with it. The text "--" parses as
  // 0, so tests for that case compare the text.
  static double number(const ui::ValueItem& item, size_t k = 0) {
    if (k >= item.values.size()) return NAN;
    return std::strtod(item.values[k].value.c_str(), nullptr);
  }
  // The "Add Cursor" dialog answered with text, by OK or Cancel.
  void addCursor(const QString& x, bool ok = true) {
    // The buttons are tried in turn, so the helper works on the vibration spectrum and on the
    // acoustic bands; the second is clicked just when the first is not there.
    ASSERT_TRUE(window.click(QStringLiteral("fft.cursor")) || window.click(QStringLiteral("cpb.cursor")));
    auto* field = qobject_cast<QLineEdit*>(window.find(QStringLiteral("cursor.field")));
    ASSERT_NE(field, nullptr);
    // The dialog opens with 100.0 each time, also after another frequency was entered before.
    EXPECT_EQ(field->text(), QStringLiteral("100.0"));
    field->setText(x);
    ASSERT_TRUE(window.click(ok ? QStringLiteral("cursor.ok") : QStringLiteral("cursor.cancel")));
    pump();
    refresh();
  }
  // Takes the picture in Chinese first and in English last, so English is active again for the
  // checks that follow.
  void shoot(const QString& name, MeasurePage* page) {
    for (const char* lang : {"zh", "en"}) {
      AppLocalizations::setActive(lang);
      page->updateValues();
      // A live spectrum takes up the language and the cursors with its next frame.
      const bool liveSpectrum = page->kind() == MeasurePage::Kind::vibration && page->side().isLive() &&
                                page->state().graphView == 1 && live(*page).liveController()->sampling;
      if (liveSpectrum) flowUntilTwoFrames(page->controller());
      refresh();
      window.screenshot(name + "-" + lang);
    }
  }

  std::shared_ptr<DbRecordFile> records;
  testing::UiHarness window;
  // Null unless a test provides a service; the denied microphone test does so before it opens its
  // page.
  PermissionService* permissions = nullptr;
  int optionsOpened = 0, triggersOpened = 0;
};

// Compares the shown numbers with the simulated signal: a sine of 1 g peak at 159.2 Hz on input 1
// and noise on input 2. Both channels are measured at once; the tab decides which one the panel
// shows.
TEST_F(MeasurePageTest, LiveVibrationShowsTheAccelerometerToneAndNoise) {
  startShipped();
  auto source = sourceOf("sim-accelerometer");
  auto* page = open(new VibrationPage(context(), records, nullptr, source));
  ASSERT_TRUE(page->live().liveController()->sampling);

  EXPECT_EQ(names(*page), (std::vector<std::string>{"RMS", "Peak", "Average", "Main Frequency"}));
  EXPECT_EQ(text("vibration.sensor"), QStringLiteral("QA-100-QV1001"));
  EXPECT_EQ(text("vibration.tab0"), QStringLiteral("Input 1"));
  EXPECT_EQ(text("vibration.tab1"), QStringLiteral("Input 2"));
  EXPECT_EQ(text("titleBar.title"), QStringLiteral("Vibration"));
  // The device offers 48000 Hz and 24 bits: no information line.
  EXPECT_EQ(page->notifyMessage(), QString());
  // 48000 / 32768. It is known as soon as the page is open, before any data has arrived.
  EXPECT_DOUBLE_EQ(page->fftFreqResolution(), 1.46484375);

  flowUntilTwoFrames(page->controller());
  EXPECT_EQ(text("values.cell0.title"), QStringLiteral("RMS (g)"));
  EXPECT_EQ(text("values.cell1.title"), QStringLiteral("Peak (g)"));
  EXPECT_EQ(text("values.cell2.title"), QStringLiteral("Average (g)"));
  EXPECT_EQ(text("values.cell3.title"), QStringLiteral("Main Frequency (Hz)"));
  // A sine of 1 g peak has an RMS of 1 / sqrt(2) = 0.7071.
  const double rms = number(item(*page, "RMS"));
  EXPECT_GT(rms, 0.705);
  EXPECT_LT(rms, 0.709);
  EXPECT_NEAR(number(item(*page, "Peak")), 1.0, 0.001);
  EXPECT_NEAR(number(item(*page, "Average")), 0.0, 0.007);
  // The nearest bin is at 159.7 Hz, so the main frequency is finer than the 1.46 Hz between bins.
  EXPECT_EQ(item(*page, "Main Frequency").values.at(0).value, "159.2");
  EXPECT_EQ(text("values.cell0.value0"), QString::fromStdString(item(*page, "RMS").values.at(0).value));
  shoot(QStringLiteral("vibration-time"), page);

  // Input 2 carries the noise only.
  ASSERT_TRUE(window.click(QStringLiteral("vibration.tab1")));
  refresh();
  EXPECT_EQ(page->curChannelId(), 1);
  const double noise = number(item(*page, "RMS"));
  EXPECT_GT(noise, 4.9e-4);
  EXPECT_LT(noise, 5.2e-4);

  // The vibration level when the profile asks for it: 1 g RMS 0.7071 = 6.934 m/s^2 over 1e-6.
  ASSERT_TRUE(window.click(QStringLiteral("vibration.tab0")));
  // Changing the profile does nothing to the open panel by itself; updateValues builds the items
  // anew and the refresh fills them. The level is 20 * log10(6.934 / 1e-6) = 136.8 dB and takes
  // the first place.
  AnalysisProfile::instance().setValueEnabled(AnalyzerGroupType::FFT, AnalysisValueType::VibrationLevel, true);
  page->updateValues();
  refresh();
  EXPECT_EQ(names(*page).front(), "Vibration Level");
  EXPECT_EQ(item(*page, "Vibration Level").values.at(0).value, "136.8");
  EXPECT_EQ(item(*page, "Vibration Level").values.at(0).unit, "dB");

  ASSERT_TRUE(window.click(QStringLiteral("vibration.view.fft")));
  refresh();
  EXPECT_EQ(page->state().graphView, 1);
  EXPECT_EQ(page->fftGraph()->title(), QStringLiteral("Fourier Spectrum Amplitude (g)"));
}

// A typed frequency is stored as the centre of its nearest bin: 100.0 becomes bin 68 and thus
// 99.609375 Hz. Panel, graph and stored profile then speak of the same bin.
TEST_F(MeasurePageTest, FftCursorsSnapToTheirBinAndRefuseWhatIsNoFrequency) {
  startShipped();
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  ASSERT_TRUE(window.click(QStringLiteral("vibration.view.fft")));
  flowUntilTwoFrames(page->controller());
  auto& group = dynamic_cast<AnalyzerGroupVibration&>(*page->controller().analyzerGroups[0]);

  addCursor(QStringLiteral("100.0"));
  ASSERT_EQ(AnalysisProfile::instance().fftCursors.size(), 1u);
  EXPECT_DOUBLE_EQ(AnalysisProfile::instance().fftCursors[0].x, 99.609375);
  EXPECT_EQ(AnalysisProfile::instance().fftCursors[0].index, 68);
  // Stopped, the spectrum holds still while the panel and the reference read it.
  page->stopSample();
  page->updateValues();
  const ui::ValueItem& at100 = item(*page, "@99.61 Hz");
  EXPECT_EQ(at100.values.at(0).value, Preference::instance().format(group.fftAnalyzer.frameResult->y[68]));
  EXPECT_EQ(at100.values.at(0).unit, "g");
  page->startSample();
  flowUntilTwoFrames(page->controller());

  addCursor(QStringLiteral("159.2"));
  // 159.2 Hz snaps to bin 109. The tone lies about a third of a bin below its centre, so with the
  // Hann window it reads 0.936 of its 1 g.
  EXPECT_NEAR(number(item(*page, "@159.7 Hz")), 0.936, 0.002);

  // Texts that are no finite number, and Cancel, add nothing and show nothing.
  for (const char* bad : {"abc", "inf", "nan", ""}) {
    SCOPED_TRACE(bad);
    addCursor(QString::fromLatin1(bad));
    EXPECT_EQ(AnalysisProfile::instance().fftCursors.size(), 2u);
    EXPECT_TRUE(window.notices().history().isEmpty());
  }
  addCursor(QStringLiteral("500"), false);
  EXPECT_EQ(AnalysisProfile::instance().fftCursors.size(), 2u);
  window.screenshot(QStringLiteral("vibration-fft-cursors-en"));
  AppLocalizations::setActive("zh");
  // The panel's texts follow at once, but the graph builds its title together with a new frame, so
  // two more have to flow before the checks.
  page->updateValues();
  flowUntilTwoFrames(page->controller());
  EXPECT_EQ(text("vibration.view.time"), QString::fromUtf8("时域"));
  EXPECT_EQ(page->fftGraph()->title(), QString::fromUtf8("傅里叶频谱函数 峰值 (g)"));
  EXPECT_EQ(text("vibration.tab0"), QString::fromUtf8("输入 1"));
  EXPECT_EQ(text("values.cell0.title"), QString::fromUtf8("有效值 (g)"));
  EXPECT_EQ(text("titleBar.title"), QString::fromUtf8("振动分析"));
  window.screenshot(QStringLiteral("vibration-fft-cursors-zh"));
  AppLocalizations::setActive("en");

  // The stored profile holds the snapped cursors.
  std::ifstream stored(dataDir() / "analysis.json");
  std::stringstream json;
  json << stored.rdbuf();
  EXPECT_NE(json.str().find("99.609375"), std::string::npos);

  // Cursors whose bin is negative or past the result show "--".
  AnalysisProfile::instance().fftCursors.push_back(Cursor{-50, "", -1});
  AnalysisProfile::instance().fftCursors.push_back(Cursor{30000, "", -1});
  page->updateValues();
  refresh();
  const auto& items = page->state().valueItems;
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2]->values.at(0).value, "--");
  EXPECT_EQ(items.back()->values.at(0).value, "--");

  // Removing a cursor takes it out of the profile and the panel.
  const size_t before = AnalysisProfile::instance().fftCursors.size();
  // The cells are numbered from 0 and four values stand before the cursors, so cell 4 is the first
  // cursor.
  ASSERT_TRUE(window.click(QStringLiteral("values.remove4")));
  pump();
  refresh();
  EXPECT_EQ(AnalysisProfile::instance().fftCursors.size(), before - 1);
}

// With all channels in one panel the current channel is -1, there are no tabs, and an item carries
// one value and one unit for each channel. The second half turns the window and records, to check
// the columns and the badge.
TEST_F(MeasurePageTest, ChannelsTogetherAndValueColumns) {
  startShipped();
  Preference::instance().showChsSeparately = false;
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  flowUntilTwoFrames(page->controller());
  EXPECT_EQ(page->curChannelId(), -1);
  EXPECT_EQ(text("vibration.sensor"), QStringLiteral("QA-100-QV1001"));
  EXPECT_EQ(window.find(QStringLiteral("vibration.tab0")), nullptr);
  EXPECT_EQ(item(*page, "RMS").values.size(), 2u);
  EXPECT_EQ(item(*page, "RMS").units(), "g, g");
  EXPECT_EQ(page->findChild<ui::WidgetValues*>()->columnCount(), 2);  // portrait: never more than 2
  shoot(QStringLiteral("vibration-together"), page);

  // Side by side: two channels together give 3 columns, one at a time 4.
  window.window()->resize(1280, 800);
  pump();
  EXPECT_TRUE(page->landscape());
  EXPECT_TRUE(page->state().fullScreen.active());
  EXPECT_EQ(page->findChild<ui::WidgetValues*>()->columnCount(), 3);
  EXPECT_TRUE(page->live().liveController()->sampling);  // turning keeps sampling
  Preference::instance().showChsSeparately = true;
  page->redraw();
  EXPECT_EQ(page->findChild<ui::WidgetValues*>()->columnCount(), 4);
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("vibration.badge")), nullptr);
  // 48000 frames are one second at this rate, so there is a recorded time to show.
  ASSERT_NO_FATAL_FAILURE(recordPast(*page, 48000));
  ui.advance(RecordingIndicatorWidget::kRefreshInterval);
  // The badge tells the time recorded: a duration no later than what the recorder has written by
  // now. Blocks go on arriving while the screen refreshes, however slowly, so no closer figure.
  const QString badgeText = text(QStringLiteral("badge.text"));
  const auto& controller = *live(*page).liveController();
  // writtenSamples counts the samples of both inputs together, which is why the number of channels
  // goes in as 2.
  const std::string writtenNow =
      recordElapsedText(controller.recorder->writtenSamples, controller.sampleFrequency, 2).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(badgeText).hasMatch())
      << badgeText.toStdString();
  // Comparing as text works because two digits for each part make the alphabetical order equal to
  // the order in time.
  EXPECT_LE(badgeText.toStdString(), writtenNow);  // two inputs; the same fixed-width format
  shoot(QStringLiteral("vibration-landscape-recording"), page);
  // The badge stays clear of the FFT graph's buttons and inside the window.
  QWidget* fftLabel = window.find(QStringLiteral("vibration.view.fft"));
  ASSERT_NE(fftLabel, nullptr);
  QTest::mouseClick(fftLabel, Qt::LeftButton);
  pump();
  refresh();
  // Rectangles of different parents can be compared once they are mapped to the window. A missing
  // widget gives an empty rectangle, which the ASSERTs catch, since an empty one would intersect
  // nothing.
  const auto inWindow = [&](const QString& name) {
    QWidget* widget = window.find(name);
    return widget ? QRect(widget->mapTo(window.window(), QPoint(0, 0)), widget->size()) : QRect();
  };
  const QRect badge = inWindow(QStringLiteral("vibration.badge"));
  ASSERT_FALSE(badge.isEmpty());
  EXPECT_TRUE(window.window()->rect().contains(badge));
  for (const char* button : {"fft.xaxis", "fft.yaxis", "fft.cursor"}) {
    const QRect taken = inWindow(QString::fromLatin1(button));
    ASSERT_FALSE(taken.isEmpty()) << button;
    EXPECT_FALSE(badge.intersects(taken)) << button;
  }
  shoot(QStringLiteral("vibration-landscape-recording-fft"), page);
  window.window()->resize(540, 960);
  pump();
  EXPECT_FALSE(page->state().fullScreen.active());
}

// The guard stands before all the ways out of the screen. Cancel must leave the recording running
// and the page on top, OK must stop it, store one record and close the page.
TEST_F(MeasurePageTest, RecordingAsksBeforeLeavingAndIsStoredOnOk) {
  startShipped();
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  flowUntilTwoFrames(page->controller());
  ASSERT_TRUE(window.click(QStringLiteral("recordBar.record")));
  pump();
  ASSERT_TRUE(ui.pumpEachUntil([&] { return page->side().isRecordingOrAnalyzing(); }, 30s));
  // 4800 frames are a tenth of a second, enough for the record to have content.
  ASSERT_TRUE(ui.pumpEachUntil([&] { return page->live().liveController()->recorder->receivedFrames > 4800; }, 30s));

  // Options, triggers and back all ask; Cancel keeps recording.
  for (const char* button : {"vibration.options", "vibration.triggers", "titleBar.back"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(window.click(QString::fromLatin1(button)));
    pump();
    EXPECT_EQ(text("dialog.message"), QStringLiteral("Stop recording and exit?"));
    ASSERT_TRUE(window.click(QStringLiteral("leave.cancel")));
    pump();
    EXPECT_TRUE(page->side().isRecordingOrAnalyzing());
    EXPECT_EQ(window.navigator().top(), page);
  }
  // Checked after the three cancelled attempts: the options and triggers screens must not have
  // been opened behind the question.
  EXPECT_EQ(optionsOpened + triggersOpened, 0);
  AppLocalizations::setActive("zh");
  ASSERT_TRUE(window.click(QStringLiteral("titleBar.back")));
  pump();
  EXPECT_EQ(text("dialog.message"), QString::fromUtf8("停止记录并退出?"));
  window.screenshot(QStringLiteral("vibration-leave-zh"));
  ASSERT_TRUE(window.click(QStringLiteral("leave.ok")));
  pump();
  AppLocalizations::setActive("en");
  EXPECT_EQ(window.navigator().depth(), 1);
  EXPECT_EQ(records->queryAllRecords().size(), 1u);
}

// Ended without asking (the program told to quit by a signal): no leave question, and the
// recording is stopped, finished under its start and stop and listed.
TEST_F(MeasurePageTest, EndedWithoutAskingARecordingIsStoppedAndKept) {
  startShipped();
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  flowUntilTwoFrames(page->controller());
  // A copy of the shared pointer, because the recorder is still examined after the page and its
  // controller are gone.
  const auto recorder = page->live().liveController()->recorder;
  ASSERT_TRUE(window.click(QStringLiteral("recordBar.record")));
  pump();
  ASSERT_TRUE(ui.pumpEachUntil([&] { return recorder->receivedFrames > 4800; }, 30s));
  bool ended = false;
  window.navigator().shutDownAll([&] { ended = true; });
  pump();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(window.dialog(QStringLiteral("leave.dialog"))) << "nobody is asked";
  // Not even the bottom page remains, unlike after leaving with back.
  EXPECT_EQ(window.navigator().depth(), 0);
  EXPECT_FALSE(recorder->isRecording);
  const auto list = records->queryAllRecords();
  ASSERT_EQ(list.size(), 1u);
  const DbRecord& r = *list.front();
  // A name ending in "-.wav" belongs to a recording that has no stop time yet, so it must be gone
  // once the recording is finished.
  EXPECT_FALSE(r.dataFile.ends_with("-.wav")) << "finished: " << r.dataFile;
  const auto file = dataDir() / "records" / r.dataFile;
  const auto soxi = testing::readWithSoxi(file.string());
  ASSERT_TRUE(soxi.has_value()) << file;
  // writtenSamples runs over all channels, so it is divided by their number to give frames. The
  // file is read by an independent tool to confirm that its header is complete.
  EXPECT_EQ(soxi->frames, recorder->writtenSamples / r.chs);
  // The entry's length is the frames' to the microsecond.
  EXPECT_NEAR(static_cast<double>(soxi->frames),
              static_cast<double>(r.recordLength().count()) * static_cast<double>(r.freq) / 1e6, 1.0);
}

// A quit while its Options or trigger list is open: the screen's saves of what those changed run
// (here changed by hand: the stand-ins edit nothing), as after Back.
TEST_F(MeasurePageTest, WhatItsSettingsScreensChangedIsSavedAtAQuit) {
  startShipped();
  for (const char* button : {"vibration.options", "vibration.triggers"}) {
    SCOPED_TRACE(button);
    // Both files are removed at the start of each round, so a file found afterwards was written by
    // this round's quit and not by the one before.
    std::filesystem::remove(Preference::getPreferenceFile());
    std::filesystem::remove(Preference::getAnalysisProfilePath());
    testing::UiHarness quitting;  // a window of its own: a quit ends its navigator for good
    quitting.navigator().push(new Page);
    quitting.navigator().push(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
    ASSERT_TRUE(quitting.click(QString::fromLatin1(button)));
    quitting.settle();
    ui.runPending();
    // The bottom page, the vibration page and the settings page: the quit has to unwind through
    // the vibration page for its saves to run.
    ASSERT_EQ(quitting.navigator().depth(), 3) << "the settings screen is open";
    AnalysisProfile::instance().avgNum = 17;
    Preference::instance().setEffectDigitals(7);
    // The flag tells that the shutdown ran to its end; it is set through a callback and therefore
    // read after the pump.
    bool ended = false;
    quitting.navigator().shutDownAll([&] { ended = true; });
    quitting.settle();
    ui.runPending();
    EXPECT_TRUE(ended);
    const std::string analysis = testing::fileContent(Preference::getAnalysisProfilePath());
    ASSERT_FALSE(analysis.empty()) << "analysis.json is written";
    EXPECT_EQ(parseJson(analysis)["avgNum"], 17);
    const std::string preference = testing::fileContent(Preference::getPreferenceFile());
    // The trigger list's opener saves the profile only.
    if (button == std::string("vibration.options")) {
      ASSERT_FALSE(preference.empty()) << "preference.json is written";
      EXPECT_EQ(parseJson(preference)["digits"], 7);
    } else {
      EXPECT_TRUE(preference.empty()) << preference;
    }
  }
}

// A recording whose end was not what the user asked for, then the screen left with OK: the leave
// tells it with the texts the Stop button gives the same outcome (a recording cut short by the
// disk, told once even when the bar told it already; a list that could not be saved, while the
// file is kept), in the screen's language.
TEST_F(MeasurePageTest, LeavingTellsHowTheRecordingEndedAsTheStopButtonDoes) {
  struct Case {
    const char* lang;
    bool fullDisk;      // the disk fills during the recording; otherwise the list is read-only
    bool barToldFirst;  // the bar's refresh saw the failure before the leave
    const char* told;
  };
  const Case cases[] = {
      {"en", true, false, "The recording ended early: File too large"},
      {"zh", true, false, "记录提前结束：文件过大"},
      {"en", true, true, "The recording ended early: File too large"},
      {"en", false, false,
       "The record is kept, but the record list could not be saved: the file is read-only. It will be listed again at "
       "the next start."},
      {"zh", false, false, "记录已保留，但无法保存记录列表：该文件是只读的。下次启动时将重新列出该记录。"},
  };
  // One start serves all the rounds. The list file and the records directory are set up anew in
  // each, so that just one record can be listed at the end.
  startShipped();
  const auto listFile = dataDir() / "records.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.fullDisk ? " full disk" : " list not saved") +
                 (c.barToldFirst ? ", told by the bar first" : ""));
    AppLocalizations::setActive(c.lang);
    std::filesystem::remove(listFile);
    std::filesystem::remove_all(dataDir() / "records");
    if (!c.fullDisk) {
      // The list can be read, being valid and empty, but not be written. Recording therefore
      // works, and the failure comes when the finished record is entered.
      std::ofstream(listFile, std::ios::binary) << R"({"nextId":1,"records":[]})";
      std::filesystem::permissions(listFile, std::filesystem::perms::owner_read);
    }
    // Created after the list file has been prepared, since it is the object that stands for that
    // file in this round.
    records = std::make_shared<DbRecordFile>();
    auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
    const auto recorder = page->live().liveController()->recorder;
    const qsizetype toldBefore = window.notices().history().size();
    if (c.fullDisk) {
      // 200000 bytes are reached after about 0.7 s at 48000 Hz, two channels and 24 bits. The
      // limit ends with this block, before the screen is left, so the record list can still be
      // saved.
      testing::FileSizeLimit full(200000);
      if (!full.active()) GTEST_SKIP() << "the file size limit cannot be set";
      ASSERT_NO_FATAL_FAILURE(recordPast(*page, 0));
      // Waiting for the write error itself, rather than for a number of frames, makes sure that
      // the failure has happened before the screen is left.
      ASSERT_TRUE(ui.pumpEachUntil([&] { return !recorder->writeError().empty(); }, 60s));
    } else {
      ASSERT_NO_FATAL_FAILURE(recordPast(*page, 4800));
    }
    if (c.barToldFirst) {
      // Here the bar gets the chance to see the failure first. In the other rounds the clock
      // stands still from the failure to the leave.
      ui.advance(WidgetRecordBar::kRefreshInterval);
      pump();
      ASSERT_EQ(window.notices().history().size(), toldBefore + 1) << "the bar told it";
    }
    window.navigator().back();
    pump();
    ASSERT_TRUE(window.click(QStringLiteral("leave.ok")));
    pump();
    EXPECT_EQ(window.navigator().depth(), 1);
    window.advance(NotificationBar::kShowTime * 2);  // a notice waiting behind the bar's is shown
    // Compares everything told since the round began, so a second notice about the same failure
    // would fail the test.
    EXPECT_EQ(window.notices().history().mid(toldBefore), QStringList{QString::fromUtf8(c.told)});
    ASSERT_EQ(records->queryAllRecords().size(), 1u) << "the recording is listed for the run";
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "records" / records->queryAllRecords()[0]->dataFile));
    if (!c.fullDisk) {
      // Makes the file writable again, so that the next round and the clean-up can treat it like
      // any other.
      std::filesystem::permissions(listFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
  }
  AppLocalizations::setActive("en");
}

// A live page stops for the options screen and samples again once it closes, because changed
// options apply from a start. How an offline vibration page behaves is checked at the end of the
// replay test.
TEST_F(MeasurePageTest, OptionsRestartLiveSamplingButNotTheVibrationReplay) {
  startShipped();
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  ASSERT_TRUE(window.click(QStringLiteral("vibration.options")));
  pump();
  EXPECT_EQ(optionsOpened, 1);
  EXPECT_FALSE(page->live().liveController()->sampling);
  window.navigator().back();
  pump();
  // The start may complete during the pump or a little later, so the condition is waited for when
  // it does not hold yet.
  EXPECT_TRUE(page->live().liveController()->sampling ||
              ui.pumpEachUntil([&] { return page->live().liveController()->sampling; }));
  EXPECT_TRUE(window.notices().history().isEmpty());
}

TEST_F(MeasurePageTest, ALostSensorStopsSamplingAndTellsSoUntilTheScreenCloses) {
  startShipped();
  // A local manager, which is why the page is closed with back before the test ends: its listener
  // is registered there and must be removed while the manager exists.
  SensorManager manager(std::make_shared<DBSensorSourceFile>(), ui);
  auto* page = open(new VibrationPage(context(), records, &manager, sourceOf("sim-accelerometer")));
  // The listener exists because a manager was passed; it is called directly here, in place of a
  // device being unplugged.
  ASSERT_NE(page->state().lostListener, nullptr);
  ASSERT_TRUE(page->live().liveController()->sampling);
  page->state().lostListener->onCurSensorLost();
  pump();
  EXPECT_FALSE(page->live().liveController()->sampling);
  EXPECT_EQ(text("vibration.notice"), QStringLiteral("Sensor lost"));
  // The sensor coming back restarts nothing.
  page->state().lostListener->onCurSensorFound();
  pump();
  EXPECT_FALSE(page->live().liveController()->sampling);
  AppLocalizations::setActive("zh");
  page->updateValues();
  EXPECT_EQ(text("vibration.notice"), QString::fromUtf8("传感器已断开连接"));
  window.screenshot(QStringLiteral("vibration-lost-zh"));
  window.navigator().back();
  pump();
  // Closed: the listener has left the manager's list (the manager outlives it without a call).
  EXPECT_EQ(window.navigator().depth(), 1);
}

TEST_F(MeasurePageTest, ClosingTheWindowWhileRecordingStoresTheRecord) {
  startShipped();
  auto* page = open(new AcousticPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  flowUntilLevel(page->controller());
  ASSERT_NO_FATAL_FAILURE(recordPast(*page, 48000));
  // Optional, to tell "not answered yet" from "refused": value_or(false) fails the test in both
  // cases.
  std::optional<bool> closed;
  // Closing the window goes through the same leave question as back does, and the callback gets
  // the answer after the pages have closed.
  window.navigator().closeAll([&](bool ok) { closed = ok; });
  pump();
  EXPECT_EQ(text("dialog.message"), QStringLiteral("Stop recording and exit?"));
  ASSERT_TRUE(window.click(QStringLiteral("leave.ok")));
  pump();
  ASSERT_TRUE(closed.value_or(false));
  EXPECT_EQ(records->queryAllRecords().size(), 1u);
}

TEST_F(MeasurePageTest, DeniedMicrophoneShowsItsNoticeAndSamplesNothing) {
  class Denying : public PermissionService {
   public:
    PermissionStatus status(Permission) override { return PermissionStatus::denied; }
    PermissionStatus request(Permission) override { return PermissionStatus::denied; }
  } denying;
  // Set before context() is called in open, which copies the pointer. The object is local to the
  // test, so the page that uses it is closed by the back at the end.
  permissions = &denying;
  startShipped();
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  EXPECT_FALSE(page->live().liveController()->sampling);
  EXPECT_EQ(text("vibration.notice"),
            QStringLiteral("Data can't be acquired for microphone permission is not granted."));
  // Without permission there is no start at all, so not even empty value cells are shown, just the
  // notice.
  EXPECT_TRUE(page->state().valueItems.empty());
  AppLocalizations::setActive("zh");
  page->redraw();
  EXPECT_EQ(text("vibration.notice"), QString::fromUtf8("录音权限未授权，因此无法采集数据。"));
  window.screenshot(QStringLiteral("vibration-microphone-denied-zh"));
  window.navigator().back();
  pump();
}

// Reads an accelerometer as a vibration level against 1e-6 m/s^2: the 1 g sine gives the same
// 136.8 dB as on the vibration screen. Cursors snap to the centre of a third-octave band instead
// of a bin.
TEST_F(MeasurePageTest, AcousticOnTheAccelerometerAndTheMicrophone) {
  startShipped();
  auto* page = open(new AcousticPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  EXPECT_EQ(window.find(QStringLiteral("acoustic.triggers")), nullptr);
  EXPECT_NE(window.find(QStringLiteral("acoustic.options")), nullptr);
  flowUntilLevel(page->controller());
  EXPECT_EQ(names(*page), (std::vector<std::string>{"Overall Level"}));
  EXPECT_EQ(item(*page, "Overall Level").values.at(0).value, "136.8");

  ASSERT_TRUE(window.click(QStringLiteral("acoustic.view.cpb")));
  pump();
  // 1100 lies nearest to the 1000 Hz band and 159.2 to the 160 Hz band. 200000 is 100000 Hz or
  // more from all the bands, so no band takes it.
  addCursor(QStringLiteral("1100"));
  addCursor(QStringLiteral("159.2"));
  addCursor(QStringLiteral("200000"));
  // Stopped, the bands hold still while the panel and the reference read them.
  page->stopSample();
  page->updateValues();
  auto& cpb = dynamic_cast<AnalyzerGroupAcoustic&>(*page->controller().analyzerGroups[0]).cpbAnalyzer;
  const auto result = cpb.cpbResult;
  ASSERT_TRUE(result && result->length() > 0);
  // Repeats the panel's steps on the result held here: find the band, turn its value into
  // decibels, format it. Equal texts then mean that the panel chose the same band.
  auto bandValue = [&](double centre) {
    const int k = getNeareastIndex(result->x, centre);
    return Preference::instance().format(cpb.toDb(result->y[static_cast<size_t>(k)]));
  };
  EXPECT_EQ(item(*page, "@1000 Hz").values.at(0).value, bandValue(1000));
  EXPECT_EQ(item(*page, "@160 Hz").values.at(0).value, bandValue(160));
  // The 159.2 Hz tone of 1 g peak lies in the 160 Hz third-octave band, which reads as the
  // overall level does (both against 1e-6 m/s^2).
  const auto& level = dynamic_cast<AnalyzerGroupAcoustic&>(*page->controller().analyzerGroups[0]).levelAnalyzer;
  EXPECT_NEAR(cpb.toDb(result->y[static_cast<size_t>(getNeareastIndex(result->x, 160))]), level.level, 0.1);
  EXPECT_NEAR(number(item(*page, "@160 Hz")), number(item(*page, "Overall Level")), 0.15);
  EXPECT_NEAR(number(item(*page, "@160 Hz")), 136.8, 0.1);
  RecordProperty("overall_level", item(*page, "Overall Level").values.at(0).value);
  RecordProperty("band_160_hz", item(*page, "@160 Hz").values.at(0).value);
  EXPECT_EQ(item(*page, "@1000 Hz").values.at(0).unit, "dB");
  // Too far from every band: keeps its frequency, shows "--".
  EXPECT_EQ(item(*page, "@2E+05 Hz").values.at(0).value, "--");
  page->startSample();
  flowUntilLevel(page->controller());
  shoot(QStringLiteral("acoustic-cpb"), page);
  page->stopSample();

  // With the A weighting every band value carries dB(A).
  AnalysisProfile::instance().cpbWeight = AcousticWeightingMode::A;
  page->startSample();
  flowUntilLevel(page->controller());
  page->updateValues();
  refresh();
  EXPECT_EQ(item(*page, "@1000 Hz").values.at(0).unit, "dB(A)");
}

// With a device that has just a microphone the level is not a vibration level but one relative to
// full scale, and therefore negative. The shown name is cut to 20 characters, while the side keeps
// the whole one.
TEST_F(MeasurePageTest, MicrophoneOnlyReadsItsLevelInDecibelsOfFullScale) {
  startShipped("microphone.json");
  auto sources = listDevices();
  ASSERT_FALSE(sources.empty());
  auto* page = open(new AcousticPage(context(), records, nullptr, sourceOf(sources.front().id)));
  flowUntilLevel(page->controller());
  EXPECT_EQ(page->side().sensorSourceName(), QStringLiteral("Measurement Microphone"));
  EXPECT_EQ(text("acoustic.sensor"), QStringLiteral("Measurement Micropho..."));  // 22 characters beside the tab
  EXPECT_EQ(item(*page, "Overall Level").values.at(0).value, "-29.01");
}

TEST_F(MeasurePageTest, ARecordingReplaysOnTheOfflineScreen) {
  startShipped();
  auto* live = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  flowUntilTwoFrames(live->controller());
  // Taken as a number now: the item and the page are gone once the screen has been left.
  const double liveRms = number(item(*live, "RMS"));
  // 144000 frames are three seconds, twice of what the replay below plays at most.
  ASSERT_NO_FATAL_FAILURE(recordPast(*live, 144000, 60s));
  const DbRecord* stored = leaveStoring();
  ASSERT_TRUE(stored);

  auto* page = open(new VibrationOfflinePage(context(), *stored, 0, -1));
  EXPECT_EQ(names(*page), (std::vector<std::string>{"RMS", "Peak", "Average", "Main Frequency"}));
  auto& replay = dynamic_cast<WavSourceController&>(page->controller());
  // Play on the replay bar.
  ASSERT_TRUE(window.click(QStringLiteral("replay.play")));
  pump();
  ASSERT_TRUE(replay.sampling);
  // Up to 1.5 s, ending well before the record does (the replay stops at its end).
  const int64_t steps = std::min<int64_t>(12, replay.totalLength() / WavSourceController::kStepPeriod - 2);
  ASSERT_GE(steps, 7) << "a record too short for a spectrum";
  for (int64_t i = 0; i < steps; ++i) ui.advance(WavSourceController::kStepPeriod);
  ASSERT_TRUE(replay.sampling);
  refresh();
  // Half a percent is left for the different stretch of signal: the replay covers other samples
  // than the live reading did.
  EXPECT_NEAR(number(item(*page, "RMS")), liveRms, liveRms * 0.005);
  EXPECT_EQ(item(*page, "Main Frequency").values.at(0).value, "159.2");
  // Leaving while the replay runs asks "Stop analysis and exit?".
  window.navigator().back();
  pump();
  EXPECT_EQ(text("dialog.message"), QStringLiteral("Stop analysis and exit?"));
  // The cancelled question leaves the replay running, which the stop below depends on.
  ASSERT_TRUE(window.click(QStringLiteral("leave.cancel")));
  shoot(QStringLiteral("vibration-offline"), page);
  page->stopSample();
  EXPECT_FALSE(replay.sampling);
  EXPECT_EQ(item(*page, "Main Frequency").values.at(0).value, "159.2");  // stop leaves the items

  // Options on the offline vibration screen restart nothing.
  ASSERT_TRUE(window.click(QStringLiteral("vibration.options")));
  pump();
  window.navigator().back();
  pump();
  EXPECT_FALSE(replay.sampling);
}

// A record of two channels holding a different constant each, written with the record writer.
DbRecord twoLevelRecord(const std::string& name, int32_t first, int32_t second) {
  std::filesystem::create_directories(Preference::getRecordDirectory());
  WavFile file;
  file.channels = 2;
  file.sampleRate = 48000;
  file.bitsPerSample = 16;
  file.name = name;
  EXPECT_TRUE(file.open(Preference::getRecordDirectory() + "/" + name));
  // One second of interleaved samples: even positions belong to the first channel, odd ones to the
  // second. Written twice, it gives the two seconds between start and stop of the record.
  std::vector<int32_t> block(48000 * 2);
  for (size_t i = 0; i < block.size(); ++i) block[i] = i % 2 ? second : first;
  for (int s = 0; s < 2; ++s) EXPECT_TRUE(file.writeData(block));
  EXPECT_TRUE(file.close());
  DbRecord record;
  record.name = name;
  record.dataFile = name;
  record.freq = 48000;
  record.chs = 2;
  record.format = SampleFormat::PCM16;
  record.start = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{});
  record.stop = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{} + std::chrono::seconds(2));
  return record;
}

// Another channel tab on a replay redraws the strip from the frames it loaded: the bar, the strip
// and the rest of the layout stay the same objects and the file is not read again.
TEST_F(MeasurePageTest, OfflineChannelSwitchRedrawsTheStripWithoutANewLayout) {
  auto* page = open(new VibrationOfflinePage(context(), twoLevelRecord("levels.wav", 1000, -2000), 0, -1));
  // A QPointer turns null when its widget is deleted, so a rebuilt layout is noticed even if a new
  // widget carries the same name.
  QPointer<QWidget> bar = window.find(QStringLiteral("replayBar"));
  QPointer<QWidget> views = window.find(QStringLiteral("vibration.views"));
  ASSERT_TRUE(bar && views);
  QPointer<WidgetWaveOverview> strip = static_cast<WidgetReplayBar*>(bar.data())->strip();
  ASSERT_TRUE(strip->loaded());
  ASSERT_EQ(strip->points().size(), 2u) << "every channel loaded in one pass";
  // The level the strip draws, one value for a constant channel; NAN when it draws none.
  auto drawnLevel = [&]() -> double {
    const auto& lines = strip->chartWidget()->data().lineBarsData;
    if (lines.size() != 1 || lines[0].spots().empty()) return NAN;
    const double y = lines[0].spots().front().y;
    for (const auto& spot : lines[0].spots()) {
      if (spot.y != y) return NAN;
    }
    return y;
  };
  const double first = drawnLevel();
  ASSERT_FALSE(std::isnan(first));

  for (const char* lang : {"en", "zh"}) {
    AppLocalizations::setActive(lang);
    ASSERT_TRUE(window.click(QStringLiteral("vibration.tab1")));
    pump();
    ASSERT_TRUE(bar && strip) << "the bar was rebuilt";
    EXPECT_EQ(window.find(QStringLiteral("replayBar")), bar.data());
    EXPECT_EQ(window.find(QStringLiteral("vibration.views")), views.data()) << "the layout was rebuilt";
    EXPECT_EQ(strip->channel(), 1);
    // Redrawing must work from the points of both channels loaded at the start; a running load
    // would mean that the file is read again.
    EXPECT_EQ(strip->runningLoads(), 0) << "no load started";
    // The record holds 1000 and -2000, so the second level is -2 times the first, whatever scale
    // the strip uses.
    EXPECT_DOUBLE_EQ(drawnLevel(), first * -2) << "the second channel's level";
    EXPECT_EQ(page->curChannelId(), 1);
    window.screenshot(QStringLiteral("vibration-offline-channel2-") + lang);
    ASSERT_TRUE(window.click(QStringLiteral("vibration.tab0")));
    pump();
    EXPECT_EQ(strip->channel(), 0);
    EXPECT_DOUBLE_EQ(drawnLevel(), first);
  }
}

// The line appears when the device cannot do what the preferences ask for. For 96000 Hz the page
// falls back to 8000 Hz, the first rate offered; for 8 bits it falls back to 16 bits, the first
// format. It then lists the settings really in use.
TEST_F(MeasurePageTest, InformationLineWhenTheDeviceLacksTheChosenRateOrFormat) {
  startShipped();
  SensorManager manager(std::make_shared<DBSensorSourceFile>(), ui);
  using Kind = MeasurePage::Kind;
  struct Case {
    const char* name;
    Kind kind;
    int64_t rate;
    SampleFormat format;
    const char* information;
    const char* language = "en";
    const char* english = nullptr;  // the line once the language turns to English
  };
  // The simulated accelerometer offers 8000, 16000, 44100 and 48000 Hz at 16, 24 and 32 bits;
  // a choice it lacks is replaced by its first rate or format.
  const Case cases[] = {
      {"offered", Kind::vibration, 48000, SampleFormat::PCM24, ""},
      {"another offered pair", Kind::vibration, 44100, SampleFormat::PCM32, ""},
      {"rate not offered", Kind::vibration, 96000, SampleFormat::PCM24,
       "8000 Hz, 24bits, 12800 lines, Hanning, Exp: 10"},
      {"format not offered", Kind::vibration, 48000, SampleFormat::PCM8,
       "48000 Hz, 16bits, 12800 lines, Hanning, Exp: 10"},
      {"acoustic, offered", Kind::acoustic, 48000, SampleFormat::PCM24, ""},
      {"acoustic, rate not offered", Kind::acoustic, 96000, SampleFormat::PCM24, "8000 Hz, 24bits, Power, N"},
      {"acoustic, format not offered", Kind::acoustic, 48000, SampleFormat::PCM8, "48000 Hz, 16bits, Power, N"},
      {"in Chinese", Kind::vibration, 96000, SampleFormat::PCM24, "8000 Hz, 24bits, 12800 lines, 汉宁窗, 指数平均: 10",
       "zh", "8000 Hz, 24bits, 12800 lines, Hanning, Exp: 10"},
      {"acoustic in Chinese", Kind::acoustic, 96000, SampleFormat::PCM24, "8000 Hz, 24bits, 均方值, N", "zh",
       "8000 Hz, 24bits, Power, N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rate, format and language are set before the page opens, because the choice between wanted
    // and offered values is made when sampling starts.
    Preference::instance().defSampleFreq = c.rate;
    Preference::instance().defSampleFormat = c.format;
    AppLocalizations::setActive(c.language);
    MeasurePage* page = openLive(c.kind, sourceOf("sim-accelerometer"), &manager);
    ASSERT_TRUE(live(*page).liveController()->sampling);
    const QString notice =
        c.kind == Kind::vibration ? QStringLiteral("vibration.notice") : QStringLiteral("acoustic.notice");
    const QString information = page->informationText();
    EXPECT_EQ(information, QString::fromUtf8(c.information));
    EXPECT_EQ(text(notice), information);
    // A notice of the screen follows the information after ", ".
    page->state().lostListener->onCurSensorLost();
    pump();
    const QString lost =
        std::string(c.language) == "zh" ? QString::fromUtf8("传感器已断开连接") : QStringLiteral("Sensor lost");
    // Without information the separator must be missing too, so the notice then stands alone.
    EXPECT_EQ(text(notice), information.isEmpty() ? lost : information + ", " + lost);
    if (std::string(c.language) == "zh") window.screenshot(notice.section('.', 0, 0) + "-information-zh");
    AppLocalizations::setActive("en");
    if (c.english) {
      // The notice is put together from translated parts at drawing time, so both halves change
      // their language, although they came up under the other one.
      page->redraw();
      EXPECT_EQ(text(notice), QString::fromLatin1(c.english) + ", Sensor lost");
    }
    // Closed in each round and thus before the local manager is gone, whose listener list the page
    // is on.
    window.navigator().back();
    pump();
  }
}

TEST_F(MeasurePageTest, AStartFailureIsANoticeOnVibrationButOnlyADebugLineOnAcoustic) {
  startShipped();
  const QString reason = QStringLiteral(
      "Input 1 cannot be measured: its digital sensitivity has a count of 0. Correct or calibrate its sensitivity, or "
      "disable the input.");
  for (MeasurePage::Kind kind : {MeasurePage::Kind::acoustic, MeasurePage::Kind::vibration}) {
    const bool acoustic = kind == MeasurePage::Kind::acoustic;
    SCOPED_TRACE(acoustic ? "acoustic" : "vibration");
    auto source = sourceOf("sim-accelerometer");
    // A count of 0 makes the sensitivity unusable, which the start refuses. It is set on the
    // source before the page opens, as the page starts sampling by itself.
    source->inputs[0].sensitivity.digitalInput.count = 0;
    const qsizetype before = window.notices().history().size();
    // Installed before the page opens, because the message comes during the start.
    DebugLines debug;
    MeasurePage* page = openLive(kind, source);
    EXPECT_FALSE(live(*page).liveController()->sampling);
    const QStringList shown = window.notices().history().mid(before);
    if (acoustic) {
      EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
      EXPECT_TRUE(debug.joined().contains(reason)) << debug.joined().toStdString();
    } else {
      EXPECT_EQ(shown, QStringList{reason});
    }
    // The screen stays without data.
    EXPECT_TRUE(page->state().valueItems.empty());
    EXPECT_EQ(page->informationText(), QString());
    window.navigator().back();
    pump();
  }
}

// A live acoustic controller whose stop fails while a test says so.
class FailingStopController : public SensorSourceControllerAcoustic {
 public:
  using SensorSourceControllerAcoustic::SensorSourceControllerAcoustic;
  FileWriteResult stopSample() override {
    // Thrown before the base class is called, so nothing is stopped: the controller goes on
    // sampling, and a later stop without the flag does the full work.
    if (failStop) throw std::runtime_error("The device did not stop");
    return SensorSourceControllerAcoustic::stopSample();
  }
  bool failStop = false;
};

// The live acoustic screen over a controller of the test's making.
class AcousticOverController : public AcousticPageBase {
 public:
  AcousticOverController(MeasureContext context, std::shared_ptr<SensorSourceController> controller,
                         std::shared_ptr<SensorSource> source)
      : AcousticPageBase(std::move(context),
                         std::make_unique<LiveMeasureSide>(std::move(controller), nullptr, std::move(source),
                                                           RecordAppMode::Acoustic)) {}
};

TEST_F(MeasurePageTest, AcousticStopFailuresAreShownBeforeOptionsAndOnClosing) {
  startShipped();
  // Static, so that it outlives the controller and the page, which is closed by the fixture if the
  // test ends early.
  static const AnalyzerGroupAcousticFactory factory;
  auto source = sourceOf("sim-accelerometer");
  auto controller = std::make_shared<FailingStopController>(
      ui, source, std::make_shared<SensorSourceRecorder>(RecordAppMode::Acoustic), factory, records);
  auto* page = open(new AcousticOverController(context(), controller, source));
  flowUntilLevel(*controller);
  // Set after the data has flowed, so that the failure belongs to the two stops under test and not
  // to the start.
  controller->failStop = true;

  // The stop before the options screen is not awaited; its failure still reaches the screen.
  ASSERT_TRUE(window.click(QStringLiteral("acoustic.options")));
  pump();
  // The options screen opens in spite of the failed stop.
  EXPECT_EQ(optionsOpened, 1);
  EXPECT_EQ(window.notices().history(), QStringList{QStringLiteral("The device did not stop")});
  EXPECT_TRUE(controller->sampling);
  window.navigator().back();  // the options closed: a start while still sampling changes nothing
  pump();
  EXPECT_EQ(window.navigator().top(), page);

  // Leaving stops the controller once more and fails again, but the screen closes all the same and
  // leaves its notice behind.
  window.navigator().back();
  pump();
  EXPECT_EQ(window.navigator().depth(), 1);
  // The first notice still holds the bar; the second is shown and enters the history after the
  // first one's time is over.
  window.advance(NotificationBar::kShowTime);
  EXPECT_EQ(window.notices().history(),
            (QStringList{QStringLiteral("The device did not stop"), QStringLiteral("The device did not stop")}));
  // Lets the controller be stopped properly when the last pointer to it goes.
  controller->failStop = false;
}

// Differs from the offline vibration page, where closing the options starts nothing: here the
// replay begins, even if it had not been running.
TEST_F(MeasurePageTest, AcousticReplayStartsWhenItsOptionsClose) {
  startShipped();
  auto* live = open(new AcousticPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  flowUntilLevel(live->controller());
  ASSERT_NO_FATAL_FAILURE(recordPast(*live, 96000, 60s));
  const DbRecord* stored = leaveStoring();
  ASSERT_TRUE(stored);

  auto* page = open(new AcousticOfflinePage(context(), *stored, 0, -1));
  auto& replay = dynamic_cast<WavSourceController&>(page->controller());
  EXPECT_EQ(names(*page), (std::vector<std::string>{"Overall Level"}));
  EXPECT_EQ(window.find(QStringLiteral("acoustic.triggers")), nullptr);
  EXPECT_FALSE(replay.sampling);
  ASSERT_TRUE(window.click(QStringLiteral("acoustic.options")));
  pump();
  EXPECT_EQ(optionsOpened, 1);
  window.navigator().back();
  pump();
  EXPECT_TRUE(replay.sampling) << "the replay starts though none ran before the options";
  // The replay bar takes it up: the stop symbol, and its place moving on.
  auto* play = qobject_cast<RingButton*>(window.find(QStringLiteral("replay.play")));
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->symbol(), RingButton::Symbol::square);

  ASSERT_TRUE(window.click(QStringLiteral("acoustic.view.cpb")));
  // Eight steps are one second of a record of at least two, so the replay cannot have reached its
  // end.
  for (int i = 0; i < 8; ++i) ui.advance(WavSourceController::kStepPeriod);
  ASSERT_TRUE(replay.sampling);
  refresh();
  EXPECT_EQ(item(*page, "Overall Level").values.at(0).value, "136.8");
  shoot(QStringLiteral("acoustic-offline"), page);
  page->stopSample();
  EXPECT_FALSE(replay.sampling);
  // The bar looks at the controller at its own interval, so the symbol changes after that time and
  // not with the stop.
  ui.advance(WidgetReplayBar::kRefreshInterval);
  EXPECT_EQ(play->symbol(), RingButton::Symbol::play);
}

// In the compact panel a cursor's line is the only control for removing it, so a touch asks first.
// The boxed cells have a remove button instead.
TEST_F(MeasurePageTest, CompactPanelAsksBeforeRemovingACursor) {
  startShipped();
  auto* page = open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  ASSERT_TRUE(window.click(QStringLiteral("vibration.view.fft")));
  flowUntilTwoFrames(page->controller());
  addCursor(QStringLiteral("100.0"));
  addCursor(QStringLiteral("159.2"));
  auto* panel = page->findChild<ui::WidgetValues*>();
  ASSERT_FALSE(panel->compact());
  shoot(QStringLiteral("vibration-boxed-panel"), page);

  // The open panel takes up the preference at its next refresh; it is the same object, so the
  // pointer found above stays in use.
  Preference::instance().showValuesSmall = true;
  refresh();
  ASSERT_TRUE(panel->compact());
  EXPECT_TRUE(text(QStringLiteral("values.cell4")).startsWith(QStringLiteral("@99.61 Hz (g): ")))
      << text("values.cell4").toStdString();
  shoot(QStringLiteral("vibration-compact-panel"), page);

  // The question in both languages; Cancel keeps the cursor.
  const std::pair<const char*, const char*> questions[] = {{"zh", "移除这个光标: @99.61 Hz?"},
                                                           {"en", "Remove this cursor: @99.61 Hz?"}};
  for (auto [lang, question] : questions) {
    AppLocalizations::setActive(lang);
    page->updateValues();
    refresh();
    tap(QStringLiteral("values.cell4"));
    ASSERT_NE(window.dialog(), nullptr);
    EXPECT_EQ(text(QStringLiteral("dialog.message")), QString::fromUtf8(question));
    window.screenshot(QStringLiteral("vibration-remove-") + lang);
    // The English round stops here with the question still open, and the click on OK after the
    // loop answers it.
    if (std::string(lang) == "en") break;
    ASSERT_TRUE(window.click(QStringLiteral("dialog.cancel")));
    pump();
    EXPECT_EQ(AnalysisProfile::instance().fftCursors.size(), 2u);
  }
  ASSERT_TRUE(window.click(QStringLiteral("dialog.ok")));
  pump();
  refresh();
  // The cursor has left the profile, the stored profile and the rebuilt panel.
  ASSERT_EQ(AnalysisProfile::instance().fftCursors.size(), 1u);
  // The second cursor is the one left: bin 109 at 159.66796875 Hz. It moves up into cell 4, and
  // cell 5 no longer exists.
  EXPECT_DOUBLE_EQ(AnalysisProfile::instance().fftCursors[0].x, 109 * 48000.0 / 32768.0);
  EXPECT_EQ(names(*page), (std::vector<std::string>{"RMS", "Peak", "Average", "Main Frequency", "@159.7 Hz"}));
  EXPECT_TRUE(text(QStringLiteral("values.cell4")).startsWith(QStringLiteral("@159.7 Hz (g): ")));
  EXPECT_EQ(window.find(QStringLiteral("values.cell5")), nullptr);
  std::ifstream stored(dataDir() / "analysis.json");
  std::stringstream json;
  json << stored.rdbuf();
  // The earlier cursor's frequency must be gone from the file as well, or it would return at the
  // next start.
  EXPECT_EQ(json.str().find("99.609375"), std::string::npos);
}

// The line of transducers is shown for signal conditioners alone. It follows the channel tab or
// lists all the inputs, with each name in the colour of its channel.
TEST_F(MeasurePageTest, TransducerLineListsTheConditionersTransducers) {
  // A two-input signal conditioner (1000 and 2000 counts per volt) beside the accelerometer.
  Json conditioner = testing::simDevice("sim-conditioner", "Signal Conditioner (CND200 2XY987600010000002000240131)",
                                        {testing::simTone(159.2, 1000.0, 1, 31), testing::simTone(0, 0, 2, 32)});
  startPlugin(Json::array({conditioner, testing::shippedDevices()[0]}), Json::array(), 5.0);
  auto source = sourceOf("sim-conditioner");
  ASSERT_EQ(source->deviceType, DeviceType::Conditioner);
  auto entry = std::make_shared<Transducer>();
  entry->setName("Acc 7");
  entry->sensitivity = 100;
  entry->input = "mV";
  entry->measure = "g";
  // Just the first input gets a transducer, so the second shows "--" and keeps its unit of volts.
  source->inputs[0].sensitivity.transducer = CalibrationTransducer();
  source->inputs[0].sensitivity.transducer->transducer = entry;

  // The texts of the line with the input whose colour each carries (-1: the separator's).
  auto line = [&] {
    std::vector<std::pair<QString, int>> shown;
    QWidget* row = window.find(QStringLiteral("vibration.transducers"));
    if (!row) return shown;
    // Direct children only, in order, so the separators are seen as labels of their own and nested
    // labels are not counted.
    for (auto* label : row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QColor color = label->palette().color(QPalette::WindowText);
      // Stays -1 when the text colour belongs to neither channel, as with the separator.
      int input = -1;
      for (int i = 0; i < 2; ++i) {
        if (color == KXTheme::getColorForChannel(i)) input = i;
      }
      shown.emplace_back(label->text(), input);
    }
    return shown;
  };
  using Line = std::vector<std::pair<QString, int>>;
  const QString acc = QStringLiteral("Acc 7 (100.0 mV/g)");

  auto* page = open(new VibrationPage(context(), records, nullptr, source));
  ASSERT_TRUE(page->live().liveController()->sampling);
  EXPECT_EQ(text(QStringLiteral("vibration.sensor")), QStringLiteral("CND200-XY9876"));
  EXPECT_EQ(line(), (Line{{acc, 0}}));
  ASSERT_TRUE(window.click(QStringLiteral("vibration.tab1")));
  EXPECT_EQ(line(), (Line{{QStringLiteral("--"), 1}})) << "an input without a transducer";
  Preference::instance().showChsSeparately = false;
  // Enough to change the line; no new data is needed, as the texts come from the source's inputs.
  page->updateValues();
  EXPECT_EQ(line(), (Line{{acc, 0}, {QStringLiteral(", "), -1}, {QStringLiteral("--"), 1}}));
  flowUntilTwoFrames(page->controller());
  // 1000 counts peak are 1 V, through 100 mV/g 10 g peak; the other input's 2 counts of noise 1 mV.
  EXPECT_EQ(item(*page, "RMS").units(), "g, V");
  // 1000 counts at 1000 counts per volt are 1 V, and 1000 mV at 100 mV/g are 10 g peak, so 7.071 g
  // RMS. The other input has 2 counts at 2000 per volt, that is 0.001 V.
  EXPECT_NEAR(number(item(*page, "RMS"), 0), 10 / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(number(item(*page, "RMS"), 1), 0.001, 0.00005);
  window.screenshot(QStringLiteral("vibration-conditioner-en"));
  window.navigator().back();
  pump();

  // A sensor that is no conditioner has no transducers to list.
  open(new VibrationPage(context(), records, nullptr, sourceOf("sim-accelerometer")));
  // An empty list means that the row does not exist at all, which is different from a row showing
  // "--".
  EXPECT_EQ(line(), Line{});
}

}  // namespace
}  // namespace quorvane
