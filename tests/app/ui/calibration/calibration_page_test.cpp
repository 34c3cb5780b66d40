// The calibration screen over a sensor that does not sample (the microphone permission is
// refused), its recorders' results set by the test: tabs and targets, the Save offer, the
// sensitivities offered and what a save writes into sensors.json, resets and the exit guard.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/model/db_transducers.h"
#include "app/model/transducer.h"
#include "app/ui/calibration/page_calibration.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "app/ui/calibration/widget_control_bar.h"
#include "tests/app/ui/measure/view_fixture.h"

namespace quorvane {
namespace {

using testing::ActiveLanguage;

TEST(SensitivityCandidates, WholeCountsForDigitalSixDigitsForTransducers) {
  struct Case {
    std::string refUnit;
    double origin;
    std::vector<std::pair<double, double>> points;  // measured, reference
    bool transducer;
    // Empty where no point gives a usable figure; otherwise one value for each point, in the same
    // order.
    std::vector<double> offered;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"g", 10000, {{1.02348, 1}, {1.03112, 1}}, false, {10234, 10311}},
      {"g", 10000, {{-1.02348, 1}}, false, {-10234}},  // truncated toward zero
      {"g", 1, {{0.4, 1}}, false, {}},                 // a count of 0 divides by zero
      {"g", 1, {{inf, 1}}, false, {}},
      {"g", 1, {{10.23456789, 1}}, true, {10.2346}},
      {"g", 1e-300, {{1e-300, 1e10}}, true, {}},  // underflows to 0
      {"dB", 20000, {{113, 114}}, true, {20000 * std::pow(10.0, -1.0 / 20)}},
  };
  for (const Case& c : cases) {
    CalibrationResult r;
    r.refUnit = c.refUnit;
    r.originSensitivity = {c.origin, "", "g"};
    for (auto [m, rv] : c.points) r.items.push_back({159.2, m, rv});
    const auto offered = sensitivityCandidates(r, c.transducer);
    // Must stop the test on a mismatch: the loop below runs over the offers and indexes the
    // expected list with the same counter, so a surplus offer would read past its end.
    ASSERT_EQ(offered.size(), c.offered.size()) << c.points[0].first;
    for (size_t i = 0; i < offered.size(); ++i) {
      // A transducer figure is the "%g" text read back: six significant digits.
      const double expected = c.transducer ? std::stod(formatG(c.offered[i])) : c.offered[i];
      // Exact equality holds without a tolerance because both sides of a transducer case went
      // through the same text, and the digital figures are whole numbers.
      EXPECT_EQ(offered[i].sensitivity, expected);
      EXPECT_EQ(offered[i].frequency, 159.2);
    }
  }
}

// Gives the same refusal to the status query and to the request, whichever permission is asked
// for. The page therefore opens without sampling, and a test that needs a run sets the
// controller's sampling flag itself.
class DenyingPermissions : public PermissionService {
 public:
  PermissionStatus status(Permission) override { return PermissionStatus::denied; }
  PermissionStatus request(Permission) override { return PermissionStatus::denied; }
};

// Drives the real page through the harness: open() puts it on the navigator, measure() plants
// results in its recorders and saveWithOk() answers the save dialog. open() has to come first,
// since the other helpers reach the controller through the page pointer it sets. Storage is
// checked by reading the saved entries back, not by asking the page.
class CalibrationPageTest : public testing::ViewTest {
 protected:
  // Two inputs of 40000 counts per 2 m/s^2 (20000 per m/s^2), never stored.
  std::shared_ptr<SensorSource> sensor() {
    // The database id is left at its default, which is what marks the sensor as never stored; the
    // save test relies on that id still being 0 afterwards.
    auto source = std::make_shared<SensorSource>();
    source->deviceType = DeviceType::Sensor;
    source->product = "VT-2";
    source->sn = "0042";
    for (int i = 0; i < 2; ++i) {
      InputChannel input;
      input.sensitivity.digitalInput.count = 40000;
      input.sensitivity.digitalInput.value = 2.0;
      input.sensitivity.digitalInput.unit = "m/s^2";
      source->inputs.push_back(std::move(input));
    }
    return source;
  }
  // Takes one flag for each input and the points as a flat list of frequency and reference, so the
  // default is a single point of 159.2 Hz with a reference of 1.0. A second call in one test
  // replaces the page pointer that the helpers use.
  CalibrationPage* open(std::shared_ptr<SensorSource> source, std::vector<bool> flags,
                        std::vector<double> values = {159.2, 1.0}) {
    // Going back needs a page underneath to return to. The depth check keeps a second open() in
    // the same test from stacking another blank one.
    if (ui->navigator().depth() == 0) ui->navigator().push(new Page);
    ui->window()->resize(720, 900);
    current = source;
    page = new CalibrationPage(source, nullptr,
                               CalibrationSchedule::fromList("Vib", "m/s^2", 1, SpectrumUnit::amplitude, values),
                               std::move(flags), &denied);
    // The callback is how a test learns that the screen was really left, rather than merely asked
    // to leave.
    ui->navigator().push(page, [this](PageResult) { left = true; });
    ui->settle();
    return page;
  }
  // Returns the live recorder of the page's own controller, so a result written through it is the
  // one the table shows and Save uses.
  CalibrationRecorder& recorder(int64_t channel) { return page->controller()->calibrationGroup(channel)->recorder; }
  // A run in which every point of the channel measures value, stopped by the run button.
  void measure(int64_t channel, double value) {
    page->controller()->sampling = true;  // as if sampling, so that the run can start
    ASSERT_TRUE(ui->click("calibration.run"));
    for (auto& item : recorder(channel).schedule.items) item.result = value;
    ui->advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(ui->click("calibration.run"));
    ui->settle();
  }
  QString label(const QString& name) {
    auto* l = qobject_cast<QLabel*>(ui->find(name));
    return l ? l->text() : QStringLiteral("<none>");
  }
  // Row 0 is the header and the points start at row 1, so the first point's sensitivity is cell(1,
  // 3). A cell may be a label or a button, and both are read by their text.
  QString cell(int row, int col) {
    QWidget* w = ui->find(QStringLiteral("calibration.table.r%1c%2").arg(row).arg(col));
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return "<none>";
  }
  // Presses Save and answers the dialog with OK; the offered texts.
  QStringList saveWithOk() {
    EXPECT_TRUE(ui->click("calibration.save"));
    QDialog* d = ui->dialog("calibration.saveDialog");
    // Without a dialog the list comes back empty, so the caller's comparison fails instead of the
    // test crashing on a null pointer.
    if (!d) return {};
    auto* box = d->findChild<QComboBox*>("calibration.candidates");
    // The texts are collected before OK is pressed, while the dialog and its list are sure to
    // exist.
    QStringList offered;
    for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    EXPECT_TRUE(ui->click("dialog.ok"));
    ui->settle();
    return offered;
  }
  // Looks the entry up through a newly made database object, so the answer does not lean on
  // anything the page holds in memory. The result is null when the id is not found, which callers
  // must check first.
  std::shared_ptr<SensorSource> storedSensor(int64_t id) {
    DBSensorSourceFile db;
    return db.findById(id);
  }

  DenyingPermissions denied;
  // The source last given to open(), kept so that a test can see whether a save altered the
  // caller's own object.
  std::shared_ptr<SensorSource> current;
  CalibrationPage* page = nullptr;
  // Set once the page is popped. open() does not clear it, so a test that opens the screen in a
  // loop resets it by hand.
  bool left = false;
};

TEST_F(CalibrationPageTest, TabsAndTargetsFollowTheChosenInputs) {
  open(sensor(), {false, true});
  auto* tabs = qobject_cast<QTabBar*>(ui->find("calibration.inputs"));
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->count(), 1);
  // The tab is named after the input's own number, not its place among the tabs: the sole tab
  // stands for the second input.
  EXPECT_EQ(tabs->tabText(0), "Input 2");
  EXPECT_EQ(label("calibration.target"), "Calibrating: Input 2");
  EXPECT_EQ(label("calibration.origin"), "40000/2 m/s^2");
  // The header carries the input's value and unit, 2 m/s^2 here, as the counts are given per that
  // amount.
  EXPECT_EQ(cell(0, 3), "Sensitivity\n(/2 m/s^2)");
  EXPECT_EQ(label("calibration.sensorName"), "VT-2-0042");
  EXPECT_EQ(label("calibration.lost"), "");
  EXPECT_FALSE(page->controller()->sampling) << "no microphone permission";
  // Not sampling: the run is refused.
  ASSERT_TRUE(ui->click("calibration.run"));
  // The refusal has to be both told to the user and real: the notice appears and the controller
  // does not start running.
  EXPECT_EQ(ui->notices().current(), "Sensor status error.");
  EXPECT_FALSE(page->controller()->running);
}

TEST_F(CalibrationPageTest, FlagsLongerOrShorterThanTheInputs) {
  open(sensor(), {true, true, true, true});
  // Four flags meet two inputs: the two surplus flags are dropped and do not yield indexes beyond
  // the inputs.
  EXPECT_EQ(page->enabledChannelIndexs(), (std::vector<int64_t>{0, 1}));
  ui->navigator().back();
  ui->settle();
  open(sensor(), {true});
  EXPECT_EQ(page->enabledChannelIndexs(), (std::vector<int64_t>{0}));
  // The choice also reaches the controller's copy of the input list, not just the page's list of
  // indexes.
  EXPECT_FALSE(page->controller()->sensorSource->inputs[1].enabled) << "a missing flag is false";
}

TEST_F(CalibrationPageTest, SaveOfANeverStoredSensorMakesOneEntryForTheVisit) {
  open(sensor(), {true, true});
  EXPECT_EQ(ui->find("calibration.save"), nullptr);
  // The steps of measure() are spelled out here because the test has to look at the page between
  // the start and the stop.
  page->controller()->sampling = true;  // as if sampling, so that the run can start
  ASSERT_TRUE(ui->click("calibration.run"));
  recorder(0).schedule.items[0].result = 1.0;
  ui->advance(std::chrono::milliseconds(250));
  // A forced redraw makes sure the missing Save button reflects the result just planted and is not
  // left over from an older drawing.
  page->redraw();
  EXPECT_EQ(ui->find("calibration.save"), nullptr) << "not while running";
  ASSERT_TRUE(ui->click("calibration.run"));
  ui->settle();
  ASSERT_TRUE(ui->find("calibration.save"));
  // The input has 40000 / 2 = 20000 counts per m/s^2, and a reading equal to the reference leaves
  // that as it is; the table prints it in short form.
  EXPECT_EQ(cell(1, 3), "2E+04");

  EXPECT_EQ(saveWithOk(), QStringList({"20000 @ 159.2 Hz"}));
  EXPECT_TRUE(page->saved()[0]);
  EXPECT_EQ(ui->find("calibration.save"), nullptr);
  EXPECT_EQ(current->databaseId, 0) << "the handed-over source is not changed";
  // The first entry in an empty store gets id 1.
  auto stored = storedSensor(1);
  ASSERT_TRUE(stored);
  // The entry is rewritten per single unit: 20000 counts per 1 m/s^2 in place of 40000 per 2.
  // Count and value must change together, or the sensitivity would be off by a factor of two.
  EXPECT_EQ(stored->inputs[0].sensitivity.digitalInput.count, 20000);
  EXPECT_EQ(stored->inputs[0].sensitivity.digitalInput.value, 1.0);
  ASSERT_TRUE(stored->inputs[0].sensitivity.digitalInput.calibrate);
  // The origin is the sensitivity before calibration, already reduced to one unit: 40000 / 2 =
  // 20000.
  EXPECT_EQ(stored->inputs[0].sensitivity.digitalInput.calibrate->originSensitivity,
            (BasicSensitivity{20000, "", "m/s^2"}));
  EXPECT_EQ(stored->inputs[1].sensitivity.digitalInput.count, 40000) << "input 2 untouched";

  // A saved point cannot be reset.
  ASSERT_TRUE(ui->click("calibration.table.r1c3"));
  EXPECT_EQ(ui->dialog(), nullptr);

  // Input 2 in the same visit updates that entry.
  qobject_cast<QTabBar*>(ui->find("calibration.inputs"))->tabBarClicked(1);
  ui->settle();
  // Half the reference halves the sensitivity: 20000 * 0.5 / 1.0 = 10000.
  measure(1, 0.5);
  ui->settle();
  EXPECT_EQ(saveWithOk(), QStringList({"10000 @ 159.2 Hz"}));
  DBSensorSourceFile db;
  // The page has to remember the entry made by the first save. Were it to treat the sensor as new
  // again, the store would hold two entries here.
  ASSERT_EQ(db.loadAllSensorSources().size(), 1u);
  EXPECT_EQ(db.loadAllSensorSources()[0]->inputs[1].sensitivity.digitalInput.count, 10000);
  // The second save writes the whole entry, so it must carry the first input's new figure along
  // instead of the one the sensor was opened with.
  EXPECT_EQ(db.loadAllSensorSources()[0]->inputs[0].sensitivity.digitalInput.count, 20000);

  ui->navigator().back();
  ui->settle();
  EXPECT_TRUE(left) << "nothing unsaved: no question";
}

// A sensor with an id is only ever updated: when its entry is missing, the save fails rather than
// making a new one, so not even the file appears. The point stays unsaved and the user can press
// Save again.
TEST_F(CalibrationPageTest, SaveIntoAStoredEntryThatIsGoneSaysSoAndStaysOffered) {
  auto source = sensor();
  source->databaseId = 7;  // no such entry in sensors.json
  open(source, {true, false});
  measure(0, 1.0);
  ui->settle();
  saveWithOk();
  EXPECT_TRUE(ui->notices().current().startsWith("Save failed")) << ui->notices().current().toStdString();
  EXPECT_FALSE(page->saved()[0]);
  EXPECT_TRUE(ui->find("calibration.save"));
  EXPECT_FALSE(std::filesystem::exists(dataDir() / "sensors.json"));
}

// Input 1 linked to a stored transducer of 10.2 mV/g, measured 2 % high.
class TransducerTargetTest : public CalibrationPageTest {
 protected:
  // The order matters: the entry is stored first, then linked to the input, and only then is the
  // page opened on it. Each test of this fixture therefore starts with a finished, unsaved run
  // that read 1.02 against 1.0.
  void SetUp() override {
    CalibrationPageTest::SetUp();
    entry = std::make_shared<Transducer>();
    entry->model = "T-1";
    entry->sn = "77";
    entry->sensitivity = 10.2;
    entry->input = "mV";
    entry->measure = "g";
    ASSERT_TRUE(transducers.add(entry));
    auto source = sensor();
    source->inputs[0].sensitivity.transducer = CalibrationTransducer();
    // The link shares the object and does not copy it, which lets the tests watch through their
    // own pointer what a save does to the entry.
    source->inputs[0].sensitivity.transducer->transducer = entry;
    open(source, {true, false}, {159.2, 1.0});
    // With a transducer linked, the target is named by its model and serial number instead of by
    // the input.
    ASSERT_EQ(label("calibration.target"), "Calibrating: T-1-77");
    measure(0, 1.02);
  }
  // Clears the folder that a test may have left aside when it ended early. With the error code
  // passed in, a path that is empty or already gone does not throw.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(moved, ec);
    CalibrationPageTest::TearDown();
  }
  // The stored entries of transducers.json, read without the program's own model.
  QJsonArray storedTransducers(const std::filesystem::path& folder) {
    QFile file(QString::fromStdString((folder / "transducers.json").string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Accepts the list either as the top-level array or under the "transducers" key, so the checks
    // do not depend on which of the two the file uses.
    return doc.isArray() ? doc.array() : doc.object().value("transducers").toArray();
  }

  // Held for the test, as the program holds its list: the entry is the one the input links to.
  DbTransducers transducers;
  std::shared_ptr<Transducer> entry;
  std::filesystem::path moved;  // where a test put the data folder aside
};

TEST_F(TransducerTargetTest, SaveWritesTheNewSensitivityAndItsCalibration) {
  // 10.2 mV/g reading 1.02 where the reference is 1.0: 10.2 * 1.02 = 10.404 mV/g.
  EXPECT_EQ(saveWithOk(), QStringList({"10.404 @ 159.2 Hz"}));
  EXPECT_FALSE(ui->notices().current().startsWith("Save failed")) << ui->notices().current().toStdString();
  EXPECT_TRUE(page->saved()[0]);
  EXPECT_EQ(ui->find("calibration.save"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dataDir() / "sensors.json")) << "the sensor's own settings are untouched";
  // The comparison can be exact because the new figure is its six-digit text read back, which
  // drops any rounding left by 10.2 * 1.02.
  EXPECT_EQ(entry->sensitivity, 10.404) << "the input's linked entry is the one saved";

  const QJsonArray stored = storedTransducers(dataDir());
  ASSERT_EQ(stored.size(), 1);
  const QJsonObject t = stored[0].toObject();
  EXPECT_EQ(t["id"].toInteger(), entry->id);
  EXPECT_DOUBLE_EQ(t["sensitivity"].toDouble(), 10.404);
  EXPECT_EQ(t["input"].toString(), "mV");
  EXPECT_EQ(t["measure"].toString(), "g");
  const QJsonObject c = t["calibrate"].toObject();
  const QJsonObject origin = c["origin"].toObject();
  // The origin keeps the old figure of 10.2, so the stored calibration shows what the new one was
  // derived from.
  EXPECT_EQ(origin["v"].toDouble(), 10.2);
  EXPECT_EQ(origin["l"].toString(), "mV");
  EXPECT_EQ(origin["r"].toString(), "g");
  // This is the unit of the schedule, not of the transducer. Measured over reference is a plain
  // ratio, so points in m/s^2 can correct a sensitivity given in mV/g.
  EXPECT_EQ(c["refUnit"].toString(), "m/s^2");
  const QJsonArray points = c["list"].toArray();
  ASSERT_EQ(points.size(), 1);
  EXPECT_EQ(points[0].toObject()["f"].toDouble(), 159.2);
  EXPECT_EQ(points[0].toObject()["m"].toDouble(), 1.02);
  EXPECT_EQ(points[0].toObject()["rv"].toDouble(), 1.0);
}

TEST_F(TransducerTargetTest, FailedWriteSaysSoAndPutsTheSharedEntryBack) {
  // A plain file where the data folder was: the list cannot be written.
  moved = dataDir().string() + ".moved";
  // The real folder is moved rather than deleted, so its list can be compared later and put back
  // for the second attempt.
  std::filesystem::rename(dataDir(), moved);
  std::ofstream(dataDir()) << "not a folder";
  saveWithOk();
  const QString notice = ui->notices().current();
  // The prefix is 13 characters long, so a longer notice proves that a reason follows it.
  EXPECT_TRUE(notice.startsWith("Save failed: ") && notice.size() > 13) << notice.toStdString();
  EXPECT_FALSE(page->saved()[0]);
  EXPECT_TRUE(ui->find("calibration.save")) << "Save stays offered";
  // The failed save must undo its change in memory. If 10.404 stayed behind, other inputs linked
  // to this entry would use a figure that was never stored.
  EXPECT_EQ(entry->sensitivity, 10.2) << "the entry the inputs share stays as stored";
  EXPECT_EQ(entry->calibrate, nullptr);
  EXPECT_EQ(label("calibration.origin"), "10.2 mV/g");
  const QJsonArray before = storedTransducers(moved);
  ASSERT_EQ(before.size(), 1);
  EXPECT_EQ(before[0].toObject()["sensitivity"].toDouble(), 10.2);
  EXPECT_TRUE(before[0].toObject()["calibrate"].isNull());

  // With the folder back the same press saves.
  std::filesystem::remove(dataDir());
  std::filesystem::rename(moved, dataDir());
  // The same offer as the first time shows that the retry starts again from 10.2; starting from
  // 10.404 it would be 10.404 * 1.02, about 10.6121.
  EXPECT_EQ(saveWithOk(), QStringList({"10.404 @ 159.2 Hz"}));
  EXPECT_TRUE(page->saved()[0]);
  EXPECT_DOUBLE_EQ(storedTransducers(dataDir())[0].toObject()["sensitivity"].toDouble(), 10.404);
}

TEST_F(CalibrationPageTest, NoUsableSensitivityWritesNothing) {
  auto source = sensor();
  source->inputs[0].sensitivity.digitalInput.count = 1;
  source->inputs[0].sensitivity.digitalInput.value = 1.0;  // 1 count per m/s^2
  open(source, {true, false});
  measure(0, 0.4);  // 0.4 counts: no whole count
  ui->settle();
  // Save is still offered, since the point does have a result; only the press finds that 1 * 0.4 /
  // 1.0 is cut to 0 counts and leaves no candidate to show.
  ASSERT_TRUE(ui->click("calibration.save"));
  EXPECT_EQ(ui->dialog("calibration.saveDialog"), nullptr);
  EXPECT_EQ(ui->notices().current(), "No usable sensitivity");
  EXPECT_FALSE(std::filesystem::exists(dataDir() / "sensors.json"));
}

// The question has two ways out with opposite effects: the Cancel button keeps the result, while
// closing the dialog without a button resets it. The reject() call below stands for the latter, so
// the two must not be swapped.
TEST_F(CalibrationPageTest, ResetDialogDismissalResetsCancelKeeps) {
  open(sensor(), {true, false});
  measure(0, 1.0);
  ASSERT_TRUE(ui->click("calibration.table.r1c3"));
  ASSERT_TRUE(ui->dialog("dialog.question"));
  EXPECT_EQ(ui->dialog()->findChild<QLabel*>("dialog.message")->text(), "Reset this item?");
  ASSERT_TRUE(ui->click("dialog.cancel"));
  ui->settle();
  EXPECT_EQ(recorder(0).schedule.items[0].result, 1.0);
  ASSERT_TRUE(ui->click("calibration.table.r1c3"));
  ui->dialog()->reject();
  ui->settle();
  EXPECT_EQ(recorder(0).schedule.items[0].result, 0.0) << "dismissing resets";
  // The table picks the change up at its next refresh, not at the moment of the reset.
  ui->advance(std::chrono::milliseconds(250));
  EXPECT_EQ(cell(1, 3), "--");
  // A result of 0 counts as not measured, so the same cell that asked before now does nothing.
  ASSERT_TRUE(ui->click("calibration.table.r1c3"));
  EXPECT_EQ(ui->dialog(), nullptr) << "an unmeasured point is not reset";
}

// Leaving passes two questions in turn, each able to keep the user on the page. OK to the first
// stops the run and leads straight to the second, and the page is left only after OK to that one
// too. A run that was stopped on the way stays stopped even if the user then decides to stay.
TEST_F(CalibrationPageTest, ExitGuardAsksAboutTheRunThenTheUnsavedResult) {
  open(sensor(), {true, false});
  page->controller()->sampling = true;
  ASSERT_TRUE(ui->click("calibration.run"));
  recorder(0).schedule.items[0].result = 1.0;
  const char* running = "Calibration is running. Exit anyway?";
  const char* unsaved = "Calibration result have not saved. Exit anyway?";
  // Gives an empty text when no dialog is open, so a missing question shows up as a failed
  // comparison.
  auto question = [&] {
    QDialog* d = ui->dialog();
    return d ? d->findChild<QLabel*>("dialog.message")->text() : QString();
  };
  ui->navigator().back();
  ui->settle();
  EXPECT_EQ(question(), running);
  ui->dialog()->reject();  // dismissed: stays, still running
  ui->settle();
  EXPECT_FALSE(left);
  EXPECT_TRUE(page->controller()->running);
  ui->navigator().back();
  ui->settle();
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  // The stop takes effect before the second question is answered, so dismissing that one does not
  // bring the run back.
  EXPECT_FALSE(page->controller()->running);
  EXPECT_EQ(question(), unsaved);
  ui->dialog()->reject();
  ui->settle();
  EXPECT_FALSE(left);
  ui->navigator().back();
  ui->settle();
  EXPECT_EQ(question(), unsaved) << "stopped now: only the result is asked about";
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_TRUE(left);
}

// The exit guard stops the run (OK to the running question) and the user then stays (Cancel to
// the unsaved one): the bar shows the start symbol again and its next press starts a new run.
TEST_F(CalibrationPageTest, RunStoppedByTheExitGuardShowsStartAndStartsAgain) {
  for (const char* code : {"en", "zh"}) {
    SCOPED_TRACE(code);
    // The language is switched before the harness and the screen are made, so the texts are built
    // in it from the start.
    ActiveLanguage language(code);
    ui = std::make_unique<testing::UiHarness>();
    left = false;
    open(sensor(), {true, false});
    page->controller()->sampling = true;
    ASSERT_TRUE(ui->click("calibration.run"));
    for (auto& item : recorder(0).schedule.items) item.result = 1.0;
    ui->advance(std::chrono::milliseconds(250));
    // The same bar object is kept across both questions, so the checks after them show that this
    // bar changed and not that a new one was made.
    auto* bar = qobject_cast<WidgetControlBar*>(ui->find("calibration.bar"));
    // Confirms the running look first; without it the later checks would also pass for a bar that
    // had not shown the run at all.
    ASSERT_TRUE(bar && bar->shownRunning() && bar->ticking());

    ui->navigator().back();
    ui->settle();
    ASSERT_TRUE(ui->click("dialog.ok"));  // "Calibration is running. Exit anyway?"
    ui->settle();
    ASSERT_TRUE(ui->dialog()) << "asks about the unsaved result";
    ASSERT_TRUE(ui->click("dialog.cancel"));
    ui->settle();
    EXPECT_FALSE(left);
    EXPECT_FALSE(page->controller()->running);
    EXPECT_FALSE(bar->shownRunning()) << "the start symbol";
    EXPECT_FALSE(ui->find("calibration.run")->property("running").toBool());
    EXPECT_FALSE(bar->findChild<QWidget*>("calibration.progress")->isVisible()) << "no progress of a run";
    EXPECT_FALSE(bar->ticking());
    EXPECT_TRUE(ui->find("calibration.save")) << "the stopped run's result can be saved";
    ui->screenshot(QStringLiteral("calibration_after_exit_cancel_%1").arg(code));

    ASSERT_TRUE(ui->click("calibration.run"));
    ui->settle();
    EXPECT_TRUE(page->controller()->running) << "the next press starts";
    EXPECT_TRUE(bar->shownRunning());
    EXPECT_TRUE(bar->ticking());
    ASSERT_TRUE(ui->click("calibration.run"));
    ui->settle();
    EXPECT_FALSE(page->controller()->running) << "and the one after stops";
    EXPECT_FALSE(bar->shownRunning());
  }
}

TEST_F(CalibrationPageTest, ChoiceOfTheSetUpOpensTheScreen) {
  auto schedule = std::make_shared<CalibrationSchedule>(
      CalibrationSchedule::fromList("Vib", "g", 1, SpectrumUnit::amplitude, {159.2, 1.0}));
  // The flags follow the inputs in order, so false and true choose index 1 alone.
  const QVariantMap choice{{"schedule", QVariant::fromValue(schedule)}, {"inputs", QVariantList{false, true}}};
  // This page is not pushed onto the navigator, so the test has to own it.
  std::unique_ptr<CalibrationPage> made(CalibrationPage::fromChoice(sensor(), nullptr, choice));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->enabledChannelIndexs(), (std::vector<int64_t>{1}));
  // A choice without a schedule and inputs gives a null page instead of a half-filled screen.
  EXPECT_EQ(CalibrationPage::fromChoice(sensor(), nullptr, {}), nullptr);
}

TEST_F(CalibrationPageTest, TextsInBothLanguages) {
  struct Case {
    const char *code, *title, *target, *time, *save, *dialogTitle;
  };
  const Case cases[] = {
      {"en", "Calibration", "Calibrating: Input 1", "Time", "Save", "Modify Sensitivity"},
      {"zh", "传感器校准", "正在校准: 输入 1", "时域", "保存", "修改灵敏度"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ActiveLanguage language(c.code);
    // A new harness for each language keeps the widgets of the previous round out of the lookups
    // by name.
    ui = std::make_unique<testing::UiHarness>();
    open(sensor(), {true, true});
    EXPECT_EQ(label("titleBar.title"), QString::fromUtf8(c.title));
    EXPECT_EQ(label("calibration.target"), QString::fromUtf8(c.target));
    auto* graphTabs = qobject_cast<QTabBar*>(ui->find("calibration.graphTabs"));
    EXPECT_EQ(graphTabs->tabText(0), QString::fromUtf8(c.time));
    EXPECT_EQ(graphTabs->tabText(1), "FFT");
    EXPECT_EQ(ui->find("calibration.run")->toolTip(),
              std::string(c.code) == "en" ? QString("Start/Stop calibration") : QString::fromUtf8("开始或停止校准"));
    graphTabs->tabBarClicked(1);
    ui->settle();
    EXPECT_TRUE(ui->find("calibration.fft"));
    measure(0, 1.0);
    ui->settle();
    auto* save = qobject_cast<QAbstractButton*>(ui->find("calibration.save"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), QString::fromUtf8(c.save));
    ui->screenshot(QStringLiteral("calibration_screen_fft_%1").arg(c.code));
    save->click();
    ui->settle();
    ASSERT_TRUE(ui->dialog("calibration.saveDialog"));
    EXPECT_EQ(ui->dialog()->windowTitle(), QString::fromUtf8(c.dialogTitle));
    ui->screenshot(QStringLiteral("calibration_modify_sensitivity_%1").arg(c.code));
    // Closing the dialog is not an answer: nothing is saved and the result stays marked as
    // unsaved.
    ui->dialog()->reject();
    ui->settle();
    EXPECT_FALSE(page->saved()[0]) << "dismissed";
  }
}

}  // namespace
}  // namespace quorvane
