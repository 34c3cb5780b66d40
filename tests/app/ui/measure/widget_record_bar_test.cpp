// The record bar and the recording badge over the live controller and recorder: the elapsed time,
// the permissions, and whole recordings through the real plug-in's simulated accelerometer.
#include "app/ui/measure/widget_record_bar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/record/db_record_file.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/measure/widget_ring_button.h"
#include "app/ui/shell/kit/page.h"
#include "tests/app/engine/control/live_test_support.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/immutable_folder.h"
#include "tests/support/latin_words.h"
#include "tests/support/ui_harness.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(RecordElapsedText, WholeMillisecondsOfEveryInput) {
  struct Case {
    int64_t samples, rate, inputs;
    // Null asks for no particular text, just for one that is not empty.
    const char* text;
  };
  // The samples of all inputs are counted together, so the time is samples / inputs / rate: 96000
  // / 2 / 48000 is 1 s, while 96000 / 4 / 48000 is 0.5 s and shows as 0. The casts keep the
  // products in 64 bits; 100 hours of two channels are 34,560,000,000 samples. The 00:59:59 row is
  // one sample short of a full hour.
  const Case cases[] = {
      {96000, 48000, 2, "00:00:01"},
      {47999, 48000, 1, "00:00:00"},  // 999 ms, cut
      {48000, 48000, 1, "00:00:01"},
      {int64_t{48000} * 3600, 48000, 1, "01:00:00"},
      {int64_t{48000} * 2 * 3600 * 100, 48000, 2, "100:00:00"},  // 100 h of two channels
      {int64_t{48000} * 2 * 3599 + 95999, 48000, 2, "00:59:59"},
      {96000, 48000, 4, "00:00:00"},  // every input counts, enabled or not
      {0, 48000, 2, "00:00:00"},
      {96000, 0, 2, "00:00:00"},                             // no rate
      {96000, 48000, 0, "00:00:00"},                         // no inputs
      {std::numeric_limits<int64_t>::max(), 1, 1, nullptr},  // must not overflow: only a text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    QString text = recordElapsedText(c.samples, c.rate, c.inputs);
    if (c.text) {
      EXPECT_EQ(text.toStdString(), c.text);
    } else {
      EXPECT_FALSE(text.isEmpty());
    }
  }
}

TEST(BlinkOpacity, TwoSecondTriangle) {
  // The opacity climbs from 0.1 to 1.0 in the first second and falls back in the next: at 500 ms
  // it is 0.1 + 0.9 / 2 = 0.55. 3000 ms is 1000 ms into the second period, so it peaks again.
  const std::pair<int, double> cases[] = {{0, 0.1}, {500, 0.55}, {1000, 1.0}, {1500, 0.55}, {2000, 0.1}, {3000, 1.0}};
  for (auto [ms, opacity] : cases) EXPECT_NEAR(blinkOpacity(std::chrono::milliseconds(ms)), opacity, 1e-12) << ms;
}

// Answers from a table that the test fills in and keeps the order of the questions, so a test can
// check both what was asked and when.
class FakePermissions : public PermissionService {
 public:
  std::map<Permission, PermissionStatus> statuses;
  std::vector<Permission> asked;
  PermissionStatus status(Permission p) override {
    asked.push_back(p);
    // Indexing a map adds a missing key, so a permission the test did not set answers with the
    // status whose value is 0.
    return statuses[p];
  }
  PermissionStatus request(Permission) override {
    // Fails the test from inside the call, whichever path of the bar led here.
    ADD_FAILURE() << "the bar never asks for a permission";
    return PermissionStatus::denied;
  }
};

// A page holding one widget, pushed on the harness's window.
Page* hostOnPage(testing::UiHarness& ui, QWidget* widget) {
  // The layout makes the widget a child of the page, so finishing the page takes the widget with
  // it. The stretch below keeps the widget at the top.
  auto* page = new Page;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(widget);
  layout->addStretch();
  ui.navigator().push(page);
  return page;
}

// Two harnesses run side by side, each with its own clock. The inherited ui runs the controller,
// the recorder's blocks and the refreshes of bar and badge; window runs the pages, dialogs and
// notices. Advancing one does not advance the other, so tests use ui.advance for a refresh and
// window.advance for the end of a notice.
class RecordBarTest : public testing::LiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    AppLocalizations::setActive("en");
    window.navigator().push(new Page);  // the bottom page, which stays
  }
  void TearDown() override {
    // flowUntil may have left the other threads held, so they are let go before the device is
    // stopped.
    ui.holdOtherThreads(false);
    AppLocalizations::setActive("en");
    // controller is still null if a test ended before makeController.
    if (controller && controller->sampling) controller->stopSample();
    // Runs what the stop has posted before the base class takes its own parts down.
    pump();
    testing::LiveTest::TearDown();
  }

  void startShippedDevices() {
    std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/accelerometer_and_microphone.json");
    std::stringstream text;
    text << in.rdbuf();
    // Takes just the device list out of the simulation file, which is read from the source tree.
    startPlugin(parseJson(text.str())["devices"], Json::array(), 5.0);
  }
  // The live controller over the accelerometer, or over a source without a device.
  void makeController(bool withDevice) {
    auto source = withDevice ? sourceOf("sim-accelerometer") : std::make_shared<SensorSource>();
    // Without a device nothing fills in the inputs, so two default ones are added by hand.
    if (!withDevice) source->inputs.resize(2);
    // The fixture keeps the same recorder and record list that it hands to the controller, so
    // tests can read their counters and entries directly.
    recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
    records = std::make_shared<DbRecordFile>();
    controller = std::make_shared<SensorSourceController>(ui, source, recorder, factory, records);
  }
  WidgetRecordBar* showBar(Qt::Orientation orientation = Qt::Vertical, PermissionService* permissions = nullptr) {
    // The bar belongs to its page; the returned pointer is good for as long as that page stays.
    auto* bar = new WidgetRecordBar(ui, controller, orientation, RecordAppMode::Vibration, permissions);
    hostOnPage(window, bar);
    pump();
    return bar;
  }
  void startSampling() {
    // Stays empty until the callback runs, which keeps "not answered yet" apart from "answered
    // with false".
    std::optional<bool> started;
    controller->startSample([&](bool ok) { started = ok; });
    ASSERT_TRUE(ui.pumpUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
  }
  // The live scheduler's posted work (the plug-in's blocks) and the window's.
  void pump() {
    // The window is settled on both sides: first for what it still has to do, then for what the
    // scheduler's work has changed in it.
    window.settle();
    ui.runPending();
    window.settle();
  }
  // Blocks flow until pred holds; the blocks after it are held until the next press, so what the
  // checks see is the stream at that block, however far the device has run ahead. Then one
  // refresh of the bar.
  void flowUntil(const std::function<bool()>& pred) {
    // An ASSERT leaves just this helper. After 60 s without success the threads are not held, and
    // the calling test goes on to its own checks.
    ASSERT_TRUE(ui.pumpEachUntil(pred, 60s));
    ui.holdOtherThreads(true);
    // The bar's texts follow its refresh timer, so without this step they could still show an
    // earlier block.
    ui.advance(WidgetRecordBar::kRefreshInterval);
    pump();
  }
  QString text(const QString& name) {
    if (auto* label = qobject_cast<QLabel*>(window.find(name))) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(window.find(name))) return button->text();
    // Differs from an empty label, so a check for "" fails when the widget is missing.
    return QStringLiteral("<none>");
  }
  bool enabled(const QString& name) {
    QWidget* w = window.find(name);
    // A missing widget counts as disabled.
    return w && w->isEnabled();
  }
  RingButton* recordButton() { return qobject_cast<RingButton*>(window.find(QStringLiteral("recordBar.record"))); }
  bool press() {
    // Undoes the hold that flowUntil left, so that the blocks flow again for whatever the press
    // starts.
    ui.holdOtherThreads(false);
    return window.click(QStringLiteral("recordBar.record"));
  }
  size_t recordCount() { return records->queryAllRecords().size(); }
  // The window in both languages, as name-en and name-zh.
  // The window in both languages, as name-en and name-zh; the Chinese state text checked.
  void shoot(const QString& name, WidgetRecordBar* bar, RecordingIndicatorWidget* badge, const char* zhState) {
    // English comes last, so the test goes on in the language its later checks expect.
    for (const char* lang : {"zh", "en"}) {
      AppLocalizations::setActive(lang);
      // Redrawn after the switch so that the picture has the texts of the new language.
      bar->redraw();
      if (badge) badge->redraw();
      window.settle();
      // A null state skips this check, for a bar that has no state label.
      if (zhState && std::string(lang) == "zh") {
        EXPECT_EQ(text(QStringLiteral("recordBar.state")), QString::fromUtf8(zhState));
      }
      window.screenshot(name + "-" + lang);
    }
  }
  // The first click opens the option list of the row, the second picks from it, counting from 0.
  void chooseOption(const QString& row, int index) {
    ASSERT_TRUE(window.click(row));
    ASSERT_TRUE(window.click(QStringLiteral("dialog.option.%1").arg(index)));
  }

  // Members are destroyed in reverse order, so the factory outlives the fixture's hold on the
  // controller that was made with it.
  AnalyzerGroupVibrationFactory factory;
  std::shared_ptr<SensorSourceRecorder> recorder;
  std::shared_ptr<DbRecordFile> records;
  std::shared_ptr<SensorSourceController> controller;
  // Declared last and so destroyed first, while the controller and the recorder are still there
  // for the widgets in it.
  testing::UiHarness window;
};

TEST_F(RecordBarTest, PermissionsDecideTheButtonAndItsHint) {
  makeController(false);
  using S = PermissionStatus;
  struct Case {
    S storage, microphone;
    bool enabled;
    const char* hint;
  };
  // When both are denied the hint names the microphone, so that permission comes before storage in
  // the choice of the text.
  const Case cases[] = {
      {S::granted, S::granted, true, "Record ON/OFF"},
      {S::granted, S::denied, false, "Data can't be acquired for microphone permission is not granted."},
      {S::denied, S::denied, false, "Data can't be acquired for microphone permission is not granted."},
      {S::permanentlyDenied, S::granted, false, "Record can't be used for storage permission is not granted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    // New for each case, so the list of questions starts empty.
    FakePermissions permissions;
    permissions.statuses = {{Permission::storage, c.storage}, {Permission::microphone, c.microphone}};
    auto* bar = new WidgetRecordBar(ui, controller, Qt::Vertical, RecordAppMode::Vibration, &permissions);
    Page* page = hostOnPage(window, bar);
    window.settle();
    // Until the answers come, neither counts as granted.
    EXPECT_FALSE(recordButton()->isEnabled());
    // The permission check is posted work of the scheduler; settling the window alone does not run
    // it.
    ui.runPending();
    // Comparing the whole list checks the order and also that neither permission is asked for
    // twice.
    EXPECT_EQ(permissions.asked, (std::vector<Permission>{Permission::storage, Permission::microphone}));
    EXPECT_EQ(recordButton()->isEnabled(), c.enabled);
    EXPECT_EQ(recordButton()->toolTip().toStdString(), c.hint);
    // The bar was given the address of permissions, so it has to be gone before that object leaves
    // its scope.
    page->finish();
    window.settle();
  }
}

TEST_F(RecordBarTest, AnswersAfterRemovalChangeNothing) {
  makeController(false);
  FakePermissions permissions;
  auto* bar = new WidgetRecordBar(ui, controller, Qt::Vertical, RecordAppMode::Vibration, &permissions);
  Page* page = hostOnPage(window, bar);
  window.settle();
  page->finish();
  window.settle();  // the bar is gone; its permission check is still due
  // Runs the check that was posted while the bar still existed; it must end without a question to
  // the service.
  ui.runPending();
  EXPECT_TRUE(permissions.asked.empty());
}

TEST_F(RecordBarTest, NotSamplingShowsTheSensorError) {
  makeController(false);
  showBar();
  // The click itself succeeds, but startSample was never called, so there is no stream to record.
  ASSERT_TRUE(press());
  EXPECT_EQ(window.notices().history(), QStringList({"Sensor status error."}));
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Ready");
  EXPECT_FALSE(recorder->isRecording);
  AppLocalizations::setActive("zh");
  ASSERT_TRUE(press());
  // Notices take turns, so the Chinese one enters the history when the English one has had its
  // time.
  window.advance(NotificationBar::kShowTime);  // the first notice's turn ends
  EXPECT_EQ(window.notices().history().last(), QString::fromUtf8("传感器状态错误"));
}

// One controller goes through a start that fails, a recording by the user, a wait for a trigger
// and a recording of fixed length. The stages build on each other: the record counts and the
// chosen conditions carry over, so their order matters.
TEST_F(RecordBarTest, RecordsFromTheSimulatedAccelerometer) {
  startShippedDevices();
  makeController(true);
  WidgetRecordBar* bar = showBar();
  auto* badge = new RecordingIndicatorWidget(ui, controller);
  badge->setObjectName(QStringLiteral("badge"));
  // Put on the bar's own page so that one picture shows both and their texts can be compared.
  bar->parentWidget()->layout()->addWidget(badge);
  badge->show();
  pump();
  startSampling();
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Ready");
  EXPECT_EQ(text(QStringLiteral("recordBar.start")), "Start by User");
  EXPECT_EQ(text(QStringLiteral("recordBar.stop")), "Stop by User");
  EXPECT_EQ(text(QStringLiteral("badge.text")), "");
  EXPECT_FALSE(bar->refreshing());
  shoot(QStringLiteral("record-bar-ready"), bar, badge, "就绪");

  // A record folder that cannot be made: the recorder's reason, and nothing starts.
  std::ofstream(dataDir() / "records") << "a file where the folder belongs";
  ASSERT_TRUE(press());
  ASSERT_EQ(window.notices().history().size(), 1);
  EXPECT_NE(window.notices().history().front().indexOf("record folder"), -1)
      << window.notices().history().front().toStdString();
  EXPECT_FALSE(recorder->isRecording);
  EXPECT_FALSE(bar->refreshing());
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Ready");
  // Clears the way, so that the next press can make the folder.
  std::filesystem::remove(dataDir() / "records");

  // By the user: recording at once, finished and listed at the press.
  ASSERT_TRUE(press());
  EXPECT_TRUE(bar->refreshing());
  EXPECT_FALSE(enabled(QStringLiteral("recordBar.start")));
  EXPECT_FALSE(enabled(QStringLiteral("recordBar.stop")));
  // writtenSamples counts both channels: 2 s * 48000 * 2 = 192000.
  flowUntil([&] { return recorder->writtenSamples >= 2 * 48000 * 2; });  // 2 s of 2 channels
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Recording");
  EXPECT_EQ(recordButton()->symbol(), RingButton::Symbol::square);
  EXPECT_NE(window.find(QStringLiteral("recordBar.dot")), nullptr);
  EXPECT_NE(text(QStringLiteral("recordBar.elapsed")), "00:00:00");
  // The badge has a refresh interval of its own, so it gets its own step. The stream is held
  // meanwhile, so both must show the same time.
  ui.advance(RecordingIndicatorWidget::kRefreshInterval);
  EXPECT_EQ(text(QStringLiteral("badge.text")), text(QStringLiteral("recordBar.elapsed")));
  // The device may have run on past 2 s, so the seconds are left out and just hours and minutes
  // are compared.
  EXPECT_EQ(text(QStringLiteral("badge.text")).left(6), "00:00:");
  EXPECT_NE(window.find(QStringLiteral("badge.dot")), nullptr);
  shoot(QStringLiteral("record-bar-recording"), bar, badge, "正在记录");
  ASSERT_TRUE(press());
  EXPECT_FALSE(bar->refreshing());
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Ready");
  EXPECT_EQ(recordButton()->symbol(), RingButton::Symbol::dot);
  EXPECT_EQ(window.find(QStringLiteral("recordBar.dot")), nullptr);
  ASSERT_EQ(recordCount(), 1u);
  auto first = records->queryAllRecords().front();
  EXPECT_EQ(first->name, "Record 1");
  // dataFile is relative to the records folder, so the full path is put together here.
  const std::string path = (dataDir() / "records" / first->dataFile).string();
  // The format is read by a tool outside the app, so a fault shared by the app's writer and reader
  // could not hide.
  auto soxi = testing::readWithSoxi(path);
  ASSERT_TRUE(soxi.has_value()) << path;
  EXPECT_EQ(soxi->channels, 2);
  EXPECT_EQ(soxi->rate, 48000);
  EXPECT_EQ(soxi->bits, 24);
  // Channel 1 in g through numpy: counts over 40000 per m/s^2 over 9.81.
  auto rms = testing::runPython(R"(
import sys, wave, numpy as np
with wave.open(sys.argv[1], 'rb') as w:
    c, b, n = w.getnchannels(), w.getsampwidth(), w.getnframes()
    raw = np.frombuffer(w.readframes(n), dtype=np.uint8).reshape(-1, b)
v = raw[:, 0].astype(np.int64) | (raw[:, 1].astype(np.int64) << 8) | (raw[:, 2].astype(np.int64) << 16)
v = np.where(v >= 1 << 23, v - (1 << 24), v).reshape(-1, c)
print(c, n, np.sqrt(np.mean((v[:, 0] / 40000.0 / 9.81) ** 2)))
)",
                                path);
  ASSERT_TRUE(rms.has_value());
  std::istringstream rmsIn(*rms);
  int channels = 0;
  int64_t frames = 0;
  double g = 0;
  // Read in the order the script prints: channels, frames, RMS.
  rmsIn >> channels >> frames >> g;
  EXPECT_EQ(channels, 2);
  // A lower bound, because the recording ends at a block and may hold more than the 2 s waited
  // for.
  EXPECT_GE(frames, 2 * 48000);
  // 0.70711 is 1 / sqrt(2), the RMS of a sine with a peak of 1. The tolerance of 0.3 % is about
  // 0.0021.
  EXPECT_NEAR(g, 0.70711, 0.70711 * 0.003);

  // By a trigger that never fires: waiting, and a press finishes with nothing listed.
  auto never = AnalysisProfile::instance().triggers.createTrigger();
  // Far above what the signal reaches, so the recorder stays in its waiting state.
  never->threshold = 1e12;
  never->setName("Never");
  // Has to be in the profile before the dialog opens, where it is then option 0 of the trigger
  // list.
  AnalysisProfile::instance().triggers.addTrigger(never);
  ASSERT_TRUE(window.click(QStringLiteral("recordBar.start")));
  chooseOption(QStringLiteral("condition.type"), 1);
  chooseOption(QStringLiteral("condition.trigger"), 0);
  ASSERT_TRUE(window.click(QStringLiteral("condition.ok")));
  EXPECT_EQ(text(QStringLiteral("recordBar.start")), "Start by Trigger: Never, 1");
  // The dialog's choice must reach both the recorder, which acts on it, and the profile.
  EXPECT_EQ(recorder->startCondition, AnalysisProfile::instance().recStartVib);
  ASSERT_TRUE(press());
  // Frames are received while waiting too, so this count shows that the stream runs although
  // nothing is recorded. 48000 more of them are one second.
  const int64_t seen = recorder->receivedFrames;
  flowUntil([&] { return recorder->receivedFrames > seen + 48000; });
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Waiting for trigger");
  EXPECT_TRUE(recordButton()->spinning());
  EXPECT_EQ(recordButton()->symbol(), RingButton::Symbol::dot);
  ui.advance(RecordingIndicatorWidget::kRefreshInterval);
  EXPECT_EQ(text(QStringLiteral("badge.text")), "Waiting for trigger");
  EXPECT_EQ(window.find(QStringLiteral("badge.dot")), nullptr);
  shoot(QStringLiteral("record-bar-waiting"), bar, badge, "等待开始触发");
  ASSERT_TRUE(press());
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Ready");
  EXPECT_FALSE(recordButton()->spinning());
  // Still the one record from before: a wait that ends without its trigger leaves no entry.
  EXPECT_EQ(recordCount(), 1u);

  // Back to the user, stopped after a fixed 2 s: "Stopped" until the press lists it.
  ASSERT_TRUE(window.click(QStringLiteral("recordBar.start")));
  chooseOption(QStringLiteral("condition.type"), 0);
  ASSERT_TRUE(window.click(QStringLiteral("condition.ok")));
  ASSERT_TRUE(window.click(QStringLiteral("recordBar.stop")));
  // In the dialog of the stop condition option 1 is the fixed length, where the start condition
  // has the trigger.
  chooseOption(QStringLiteral("condition.type"), 1);
  ASSERT_TRUE(window.click(QStringLiteral("condition.length")));
  qobject_cast<QLineEdit*>(window.find(QStringLiteral("dialog.text")))->setText(QStringLiteral("2"));
  ASSERT_TRUE(window.click(QStringLiteral("dialog.ok")));
  ASSERT_TRUE(window.click(QStringLiteral("condition.ok")));
  EXPECT_EQ(text(QStringLiteral("recordBar.stop")), "Fix Length: 2 s");
  ASSERT_TRUE(press());
  EXPECT_EQ(text(QStringLiteral("recordBar.elapsed")), "00:00:00");  // a new recording counts from 0
  // Waits one second of frames beyond the stop, so the checks below show that the elapsed time
  // stands still while the stream goes on.
  flowUntil([&] { return recorder->isStopped() && recorder->receivedFrames > recorder->stopFrame + 48000; });
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Stopped");
  EXPECT_EQ(text(QStringLiteral("recordBar.elapsed")), "00:00:02");
  // The recording is not finished until the press, so the bar keeps refreshing and its conditions
  // stay locked.
  EXPECT_TRUE(bar->refreshing());
  EXPECT_FALSE(enabled(QStringLiteral("recordBar.start")));
  ui.advance(RecordingIndicatorWidget::kRefreshInterval);
  EXPECT_EQ(text(QStringLiteral("badge.text")), "Stopped");
  shoot(QStringLiteral("record-bar-stopped"), bar, badge, "已完成");
  ASSERT_TRUE(press());
  EXPECT_EQ(text(QStringLiteral("recordBar.state")), "Ready");
  EXPECT_EQ(text(QStringLiteral("recordBar.elapsed")), "00:00:02");  // the finished length stays
  ASSERT_EQ(recordCount(), 2u);
  auto second = records->queryAllRecords().back();
  auto fixed = testing::readWithSoxi((dataDir() / "records" / second->dataFile).string());
  ASSERT_TRUE(fixed.has_value());
  // Exact this time, as the recorder cuts at the length itself: 2 s * 48000 = 96000 frames.
  EXPECT_EQ(fixed->frames, 96000);
  ui.advance(RecordingIndicatorWidget::kRefreshInterval);
  EXPECT_EQ(text(QStringLiteral("badge.text")), "");
}

TEST_F(RecordBarTest, AWriteFailureIsToldWhenTheRecorderStopsItself) {
  startShippedDevices();
  makeController(true);
  showBar();
  startSampling();
  struct Case {
    const char* lang;
    const char* prefix;
    const char* stopped;
    const char* ready;
  };
  // Both languages run on the same stream and the same record list, so the checks compare with
  // counts taken at the start of each round.
  const Case cases[] = {{"en", "The recording ended early: ", "Stopped", "Ready"},
                        {"zh", "记录提前结束：", "已完成", "就绪"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    const qsizetype toldBefore = window.notices().history().size();
    const size_t listedBefore = recordCount();
    {
      // The disk fills a little way into the recording.
      testing::FileSizeLimit full(200000);
      // At 6 bytes a frame, two channels of 24 bits, 200000 bytes are about 33000 frames or 0.7 s.
      // The limit ends with this block, before the screenshot and the record list have to be
      // written.
      if (!full.active()) GTEST_SKIP() << "the file size limit cannot be set";
      ASSERT_TRUE(press());
      flowUntil([&] { return !recorder->writeError().empty(); });
    }
    // Told at once, with the writer's reason, while the bar shows the recorder stopped.
    ASSERT_EQ(window.notices().history().size(), toldBefore + 1);
    const QString notice = window.notices().history().back();
    EXPECT_TRUE(notice.startsWith(QString::fromUtf8(c.prefix))) << notice.toStdString();
    // A notice of the prefix alone would pass the check above, so the length shows that a reason
    // was added.
    EXPECT_GT(notice.size(), QString::fromUtf8(c.prefix).size()) << "the reason follows";
    // The system's reason in the screen's language, without the file's path.
    EXPECT_FALSE(notice.contains(QStringLiteral("/"))) << notice.toStdString();
    if (std::string(c.lang) == "zh") {
      EXPECT_EQ(testing::strayLatinWords(notice.toStdString()), std::vector<std::string>{}) << notice.toStdString();
    }
    EXPECT_EQ(window.notices().current(), notice);
    EXPECT_TRUE(recorder->isStopped());
    EXPECT_EQ(text(QStringLiteral("recordBar.state")), QString::fromUtf8(c.stopped));
    window.screenshot(QStringLiteral("record-bar-write-failed-") + c.lang);
    // Read after the recorder has stopped, as the measure for the finished file below.
    const int64_t written = recorder->writtenSamples;
    // Several refreshes see the same error still set, and none of them may tell it again.
    ui.advance(4 * WidgetRecordBar::kRefreshInterval);
    pump();
    EXPECT_EQ(window.notices().history().size(), toldBefore + 1) << "told once, not on every refresh";

    // The press lists what was written without telling it again.
    ASSERT_TRUE(press());
    EXPECT_EQ(text(QStringLiteral("recordBar.state")), QString::fromUtf8(c.ready));
    EXPECT_EQ(window.notices().history().size(), toldBefore + 1);
    ASSERT_EQ(recordCount(), listedBefore + 1);
    auto listed = records->queryAllRecords().back();
    auto soxi = testing::readWithSoxi((dataDir() / "records" / listed->dataFile).string());
    ASSERT_TRUE(soxi.has_value());
    EXPECT_GT(soxi->frames, 0);
    // writtenSamples counts both channels, so half of it is the number of frames.
    EXPECT_EQ(soxi->frames, written / 2);
    window.advance(NotificationBar::kShowTime);  // the notice's turn ends
  }
}

// A record folder that takes no new file (as after chattr +i): the press tells why in the
// screen's language, without the temporary name the recorder would have given the file.
TEST_F(RecordBarTest, ARecordingThatCannotStartIsToldInTheScreensLanguage) {
  const auto folder = dataDir() / "records";
  // Made beforehand, since the recorder could not create it once its place is locked and the test
  // is about the file inside it.
  std::filesystem::create_directories(folder);
  startShippedDevices();
  makeController(true);
  showBar();
  startSampling();
  // Lasts to the end of the test body, so the folder can be changed again by the time TearDown
  // runs.
  testing::ImmutableFolder immutable(folder);
  if (!immutable.active()) GTEST_SKIP() << "the file system cannot make a folder immutable here";
  const char* expected[] = {"The recording could not be started: Operation not permitted",
                            "无法开始记录：不允许的操作"};
  for (int zh = 0; zh < 2; ++zh) {
    SCOPED_TRACE(zh ? "zh" : "en");
    AppLocalizations::setActive(zh ? "zh" : "en");
    const qsizetype before = window.notices().history().size();
    ASSERT_TRUE(press());
    pump();
    ASSERT_EQ(window.notices().history().size(), before + 1);
    const QString notice = window.notices().history().back();
    // Compares the whole text, so a path or file name added to the reason would fail here.
    EXPECT_EQ(notice, QString::fromUtf8(expected[zh]));
    if (zh) {
      EXPECT_EQ(testing::strayLatinWords(notice.toStdString()), std::vector<std::string>{});
    }
    // After the failed start the recorder must be idle, or the press of the next round would count
    // as a stop.
    EXPECT_FALSE(recorder->isRecording);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no file is left behind";
    window.screenshot(QStringLiteral("record-bar-cannot-start-") + (zh ? "zh" : "en"));
    window.advance(NotificationBar::kShowTime);
  }
}

TEST_F(RecordBarTest, AListThatCannotBeSavedAtTheStopIsToldAndTheFileIsKept) {
  // The record list is there and read-only: every save of it fails, as on a full disk.
  const auto listFile = dataDir() / "records.json";
  // Kept as a string so that the file can be compared with it byte by byte after each failed save.
  const std::string listed = R"({"nextId":1,"records":[]})";
  std::ofstream(listFile, std::ios::binary) << listed;
  // Replaces all permissions, so the owner's right to write goes as well. This comes after the
  // text is written and before the app first uses the list.
  std::filesystem::permissions(listFile, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  startShippedDevices();
  makeController(true);
  showBar();
  startSampling();
  struct Case {
    const char* lang;
    const char* notice;
  };
  // The cause is told in the screen's language, without the list's path.
  const Case cases[] = {
      {"en",
       "The record is kept, but the record list could not be saved: the file is read-only. It will be listed again at "
       "the next start."},
      {"zh", "记录已保留，但无法保存记录列表：该文件是只读的。下次启动时将重新列出该记录。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    const qsizetype toldBefore = window.notices().history().size();
    ASSERT_TRUE(press());
    // 24000 frames are half a second at 48000 a second.
    flowUntil([&] { return recorder->receivedFrames > 24000; });
    // Taken while the stream is held; the finished file must hold exactly these samples.
    const int64_t written = recorder->writtenSamples;
    ASSERT_TRUE(press());
    ASSERT_EQ(window.notices().history().size(), toldBefore + 1);
    const QString notice = window.notices().history().back();
    EXPECT_EQ(notice, QString::fromUtf8(c.notice));
    window.screenshot(QStringLiteral("record-bar-list-not-saved-") + c.lang);
    // The finished file holds every frame under its own name; the list file is as it was.
    ASSERT_FALSE(records->queryAllRecords().empty());
    const auto file = dataDir() / "records" / records->queryAllRecords().back()->dataFile;
    auto soxi = testing::readWithSoxi(file.string());
    ASSERT_TRUE(soxi.has_value()) << file;
    EXPECT_EQ(soxi->frames, written / 2);
    std::ifstream in(listFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), listed);
    window.advance(NotificationBar::kShowTime);
  }
  // Adds the one right and leaves the others as they are.
  std::filesystem::permissions(listFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// The stop's outcome comes when the file is synced and listed, seconds later with a long list:
// by then the bar may be recording again (a new recording clears the recorder's state) or gone
// with its screen. The notice still tells that stop's own failure, on the window.
TEST_F(RecordBarTest, AStopToldLateTellsItsOwnOutcomeWherever) {
  const auto listFile = dataDir() / "records.json";
  std::ofstream(listFile, std::ios::binary) << R"({"nextId":1,"records":[]})";
  std::filesystem::permissions(listFile, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  startShippedDevices();
  makeController(true);
  // With a current writer the stop's file work runs apart from the press, and its outcome comes
  // back through ui. That gap is what this test needs.
  FileWriter writer(ui);
  FileWriter::setCurrent(&writer);
  auto settleWriter = [&] {
    // A loop, because the work that pump runs may give the writer something new to do.
    while (!writer.settled()) {
      writer.waitIdle();
      pump();
    }
  };
  struct Case {
    const char* lang;
    bool leave;  // the screen goes; otherwise a new recording starts
    const char* notice;
  };
  const Case cases[] = {
      {"en", false,
       "The record is kept, but the record list could not be saved: the file is read-only. It will be listed again at "
       "the next start."},
      {"zh", false, "记录已保留，但无法保存记录列表：该文件是只读的。下次启动时将重新列出该记录。"},
      {"en", true,
       "The record is kept, but the record list could not be saved: the file is read-only. It will be listed again at "
       "the next start."},
      {"zh", true, "记录已保留，但无法保存记录列表：该文件是只读的。下次启动时将重新列出该记录。"},
  };
  // Sampling starts once and goes on through all cases; just the bars and recordings change.
  startSampling();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.leave ? " leave" : " record again"));
    AppLocalizations::setActive(c.lang);
    // Built here and not with showBar, because the test needs the page to finish it later.
    auto* bar = new WidgetRecordBar(ui, controller, Qt::Vertical, RecordAppMode::Vibration, nullptr);
    Page* page = hostOnPage(window, bar);
    pump();
    ASSERT_TRUE(press());
    flowUntil([&] { return recorder->receivedFrames > 24000; });
    testing::WriterGate gate;
    // From here on the writer is held up, so the outcome of the stop below cannot arrive until the
    // gate opens.
    gate.hold(writer);
    const qsizetype toldBefore = window.notices().history().size();
    ASSERT_TRUE(press());
    if (c.leave) {
      // The bar goes with its page while the outcome of its stop is still due.
      window.navigator().finish(page, std::nullopt);
    } else {
      // The second press starts a recording before the first one has been answered.
      ASSERT_TRUE(press());
      EXPECT_TRUE(recorder->isRecording) << "a new recording runs when the old stop is answered";
    }
    // Gives the page's removal or the new recording time to take effect while the outcome is still
    // held back.
    pump();
    gate.open();
    settleWriter();
    // Just the notices since the stop; there must be exactly one, with that stop's own reason.
    const QStringList told = window.notices().history().mid(toldBefore);
    EXPECT_EQ(told, QStringList{QString::fromUtf8(c.notice)}) << told.join(" | ").toStdString();
    if (!c.leave) {
      // Ends the second recording, so that the next case starts from an idle recorder. Its own
      // outcome comes after told was taken and does not count there.
      ASSERT_TRUE(press());
      settleWriter();
      window.navigator().finish(page, std::nullopt);
    }
    pump();
    // The second stop meets the same read-only list, so more than one notice may be waiting;
    // several turns let them all pass.
    window.advance(NotificationBar::kShowTime * 4);
  }
  // writer is a local object, so it must no longer be the current one when it goes out of scope.
  FileWriter::setCurrent(nullptr);
  std::filesystem::permissions(listFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(RecordBarTest, LandscapeHasTheButtonAlone) {
  makeController(false);
  WidgetRecordBar* bar = showBar(Qt::Horizontal);
  EXPECT_NE(recordButton(), nullptr);
  // The names are those that the upright bar gives its labels and condition buttons; none of them
  // may exist here, not even hidden.
  for (const char* name : {"recordBar.state", "recordBar.start", "recordBar.stop", "recordBar.elapsed"}) {
    EXPECT_EQ(window.find(QString::fromUtf8(name)), nullptr) << name;
  }
  // There is no badge and no state label in this layout, hence the two nulls.
  shoot(QStringLiteral("record-bar-landscape"), bar, nullptr, nullptr);
}

}  // namespace
}  // namespace quorvane
