// The calibration screen end to end on the real plug-in's simulated accelerometer (1 g peak at
// 159.2 Hz on input 1, 40000 counts per m/s^2): the live values, a run to a stable point, the
// sensitivity offered and what the save writes into sensors.json; the sensor unplugged and
// plugged in again under a running screen.

// Before any Qt header: the live fixture names a parameter as Qt's "signals" keyword.
#include "tests/app/engine/control/live_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/ui/calibration/page_calibration.h"
#include "app/ui/shell/kit/page.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

Json simSetup(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return parseJson(text.str());
}

class CalibrationScreenLiveTest : public testing::LiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    window.navigator().push(new Page);  // the bottom page, which stays
    // Slow enough that the pumping keeps up and the clock moves between frames.
    startPlugin(simSetup("accelerometer_and_microphone.json")["devices"], Json::array(), 5.0);
  }
  void TearDown() override {
    while (window.navigator().depth() > 1) {
      window.navigator().finish(window.navigator().top(), std::nullopt);
      pump();
    }
    pump();
    testing::LiveTest::TearDown();
  }
  void pump() {
    window.settle();
    ui.runPending();
    window.settle();
  }
  // The plug-in's blocks flow, the screen's clock following the signal's own time, until pred.
  bool flowUntil(const std::function<bool()>& pred) {
    return ui.pumpUntil(
        [&] {
          window.settle();
          if (auto* group = page ? page->controller()->calibrationGroup(0) : nullptr) {
            const std::chrono::milliseconds signal{group->timeAnalyzer.stream.totalLength() / 48};
            if (signal > clock) {
              window.advance(signal - clock);
              clock = signal;
            }
          }
          return pred();
        },
        60s);
  }
  void open(const CalibrationSchedule& schedule) {
    sensors.refresh();  // the settings the home screen reads again after every visit
    auto source = sourceOf("sim-accelerometer");
    ASSERT_TRUE(source);
    page = new CalibrationPage(source, nullptr, schedule, {true, false});
    left = false;
    window.navigator().push(page, [this](PageResult) { left = true; });
    clock = std::chrono::milliseconds{0};
    ASSERT_TRUE(flowUntil([&] { return page->controller()->sampling; }));
  }
  QString text(const QString& name) {
    QWidget* w = window.find(name);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return QStringLiteral("<none>");
  }
  QString cell(int row, int col) { return text(QStringLiteral("calibration.table.r%1c%2").arg(row).arg(col)); }
  // Texts of the values panel's labels, without their markup.
  QStringList valueTexts() {
    QStringList texts;
    for (QLabel* l : window.find("calibration.values")->findChildren<QLabel*>())
      texts << l->text().remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return texts;
  }
  // One run until input 1's point is measured, stopped by the run button; the offered texts.
  QStringList runAndSave(const QString& screenshot = {}) {
    EXPECT_TRUE(window.click("calibration.run"));
    auto& recorder = page->controller()->calibrationGroup(0)->recorder;
    if (!screenshot.isEmpty()) {
      // Half way through the stable time: the point under measurement is marked.
      EXPECT_TRUE(flowUntil([&] { return page->controller()->getProgressIndicator(0) >= 0.5; }));
      window.advance(250ms);
      EXPECT_TRUE(window.find("calibration.table.r1c0")->property("measuring").toBool());
      window.screenshot(screenshot);
    }
    EXPECT_TRUE(flowUntil([&] { return recorder.finished(); })) << recorder.refusal;
    window.advance(250ms);
    EXPECT_EQ(window.find("calibration.save"), nullptr) << "no Save while running";
    EXPECT_TRUE(window.click("calibration.run"));
    pump();
    if (!window.click("calibration.save")) {
      ADD_FAILURE() << "no Save";
      return {};
    }
    QDialog* d = window.dialog("calibration.saveDialog");
    if (!d) return {};
    auto* box = d->findChild<QComboBox*>("calibration.candidates");
    QStringList offered;
    for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    EXPECT_TRUE(window.click("dialog.ok"));
    pump();
    return offered;
  }
  double offeredFigure(const QStringList& offered) {
    return offered.isEmpty() ? 0 : offered[0].section(' ', 0, 0).toDouble();
  }

  // Declared before the window: the screens it holds leave the manager's listener list first.
  std::unique_ptr<SensorManager> manager;
  testing::UiHarness window;
  CalibrationPage* page = nullptr;
  bool left = false;
  std::chrono::milliseconds clock{0};
};

TEST_F(CalibrationScreenLiveTest, AccelerometerCalibratesToItselfAndIsStored) {
  DbCalibrationSchedules store;
  const auto builtIn = store.queryAll()[0];
  ASSERT_EQ(builtIn->name, "Vibration 1g @ 159.2Hz");
  open(*builtIn);
  EXPECT_EQ(text("calibration.target"), "Calibrating: Input 1");
  EXPECT_EQ(text("calibration.origin"), "40000/1 m/s^2");
  EXPECT_EQ(cell(0, 3), "Sensitivity\n(/1 m/s^2)");
  EXPECT_EQ(cell(1, 2), "0");
  EXPECT_EQ(cell(1, 3), "--");
  ASSERT_TRUE(flowUntil([&] { return page->controller()->calibrationGroup(0)->freqAnalyzer.frequency > 0; }));
  window.advance(250ms);
  const QStringList values = valueTexts();
  // The peak's level in the schedule's unit: the FFT's amplitude accuracy decides the last digit.
  EXPECT_TRUE(values.contains("Frequency (Hz): 159.2")) << values.join(" | ").toStdString();
  bool measuringOneG = false;
  for (const QString& v : values) {
    if (v.startsWith("Measuring (g): ")) measuringOneG = std::abs(v.section(": ", 1).toDouble() - 1.0) < 0.01;
  }
  EXPECT_TRUE(measuringOneG) << values.join(" | ").toStdString();

  page->selectGraphTab(1);
  const QStringList offered = runAndSave("calibration_running_fft");
  EXPECT_EQ(cell(1, 0), "159.2");
  EXPECT_EQ(cell(1, 1), "1");
  EXPECT_NEAR(cell(1, 2).toDouble(), 1.0, 0.001);
  EXPECT_EQ(cell(1, 3), "4E+04");
  ASSERT_EQ(offered.size(), 1);
  EXPECT_TRUE(offered[0].endsWith(" @ 159.2 Hz")) << offered[0].toStdString();
  EXPECT_GE(offeredFigure(offered), 39999);
  EXPECT_LE(offeredFigure(offered), 40001);

  DBSensorSourceFile db;
  ASSERT_EQ(db.loadAllSensorSources().size(), 1u);
  const auto stored = db.loadAllSensorSources()[0];
  const auto& digital = stored->inputs[0].sensitivity.digitalInput;
  EXPECT_EQ(digital.count, static_cast<int64_t>(offeredFigure(offered)));
  EXPECT_EQ(digital.value, 1.0);
  EXPECT_EQ(digital.unit, "m/s^2");
  ASSERT_TRUE(digital.calibrate);
  EXPECT_EQ(digital.calibrate->originSensitivity, (BasicSensitivity{40000.0, "", "m/s^2"}));
  EXPECT_EQ(digital.calibrate->refUnit, "g");
  ASSERT_EQ(digital.calibrate->items.size(), 1u);
  EXPECT_EQ(digital.calibrate->items[0].f, 159.2);
  EXPECT_NEAR(digital.calibrate->items[0].m, 1.0, 0.001);
  EXPECT_EQ(digital.calibrate->items[0].rv, 1.0);
  EXPECT_TRUE(stored->inputs[1].enabled);
  const int64_t secondCount = stored->inputs[1].sensitivity.digitalInput.count;
  window.navigator().back();
  pump();
  EXPECT_TRUE(left) << "saved: no question";

  // A user schedule of 0.5 g at the same frequency: twice the counts, into the same entry.
  open(CalibrationSchedule::fromList("Half", "g", 9, SpectrumUnit::amplitude, {159.2, 0.5}));
  const QStringList half = runAndSave();
  EXPECT_NEAR(offeredFigure(half), 80000, 4);
  DBSensorSourceFile again;
  ASSERT_EQ(again.loadAllSensorSources().size(), 1u);
  const auto updated = again.loadAllSensorSources()[0];
  EXPECT_NEAR(static_cast<double>(updated->inputs[0].sensitivity.digitalInput.count), 80000, 4);
  EXPECT_EQ(updated->inputs[1].sensitivity.digitalInput.count, secondCount) << "input 2 unchanged";
  EXPECT_TRUE(updated->inputs[1].enabled);
  window.navigator().back();
  pump();
  EXPECT_TRUE(left);
}

// A schedule without points: the table shows its header alone, the running calibration never
// finishes however long the signal stays stable, and Save is never offered, neither while running
// nor after the stop; leaving asks nothing.
TEST_F(CalibrationScreenLiveTest, ScheduleWithoutPointsNeverFinishesNorOffersSave) {
  open(CalibrationSchedule::fromList("Empty", "g", 9, SpectrumUnit::amplitude, {}));
  EXPECT_EQ(cell(0, 0), "Frequency\n(Hz)");
  EXPECT_EQ(cell(1, 0), "<none>") << "no point rows";
  ASSERT_TRUE(window.click("calibration.run"));
  auto& recorder = page->controller()->calibrationGroup(0)->recorder;
  // Twice the stable time of a steady 159.2 Hz tone.
  const auto stable = std::chrono::milliseconds(static_cast<int64_t>(2000 * AnalysisProfile::instance().calStableTime));
  ASSERT_TRUE(flowUntil([&] { return clock >= stable; }));
  window.advance(250ms);
  EXPECT_TRUE(page->controller()->running);
  EXPECT_FALSE(recorder.finished());
  EXPECT_FALSE(page->controller()->isFinished(0));
  EXPECT_EQ(window.find("calibration.save"), nullptr);
  ASSERT_TRUE(window.click("calibration.run"));
  pump();
  EXPECT_FALSE(page->controller()->running);
  EXPECT_EQ(window.find("calibration.save"), nullptr) << "nothing measured: nothing to save";
  EXPECT_EQ(cell(1, 0), "<none>");
  window.navigator().back();
  pump();
  EXPECT_TRUE(left) << "no question on leaving";
}

// The shipped hot-plug accelerometer, unplugged at 20 s as shipped and back at 24 s (script times
// count from the start at five times real time: room for a slow machine to measure the point first).
class CalibrationHotPlugTest : public CalibrationScreenLiveTest {
 protected:
  void SetUp() override {
    testing::LiveTest::SetUp();
    window.navigator().push(new Page);
    Json script = Json::array();
    Json unplug = Json::object();
    unplug["at"] = 20.0;
    unplug["unplug"] = "accelerometer";
    Json plug = Json::object();
    plug["at"] = 24.0;
    plug["plug"] = "accelerometer";
    script.push_back(unplug);
    script.push_back(plug);
    startPlugin(simSetup("hot_plug.json")["devices"], script, 5.0);
  }
  // Pumps with the screen's clock moving on by itself: the manager checks the device list
  // again a second after each plug or removal, when no signal moves the clock any more.
  bool waitUntil(const std::function<bool()>& pred) {
    return ui.pumpUntil(
        [&] {
          window.advance(10ms);
          return pred();
        },
        60s);
  }
};

TEST_F(CalibrationHotPlugTest, LostSensorStaysLostAndItsPointsCanStillBeSaved) {
  manager = std::make_unique<SensorManager>(std::make_shared<DBSensorSourceFile>(), window.scheduler());
  std::vector<SensorManager::Source> listed;
  manager->loadSensors([&](std::vector<SensorManager::Source> sources) { listed = std::move(sources); });
  ASSERT_TRUE(ui.pumpUntil([&] { return !listed.empty(); }));
  // The current source as the home screen hands it over: the manager's own.
  manager->setCurrentSensorSource(listed[0]);
  ASSERT_FALSE(manager->currentSensorLost());
  page = new CalibrationPage(manager->currentSensorSource(), manager.get(),
                             CalibrationSchedule::fromList("Vib", "g", 1, SpectrumUnit::amplitude, {159.2, 1.0}),
                             {true, false});
  window.navigator().push(page);
  ASSERT_TRUE(flowUntil([&] { return page->controller()->sampling; }));
  EXPECT_EQ(text("calibration.lost"), "");

  // Input 1's point measured before the sensor goes.
  ASSERT_TRUE(window.click("calibration.run"));
  auto& recorder = page->controller()->calibrationGroup(0)->recorder;
  ASSERT_TRUE(flowUntil([&] { return recorder.finished(); })) << recorder.refusal;
  ASSERT_FALSE(page->sensorLost()) << "lost before the point was measured";
  window.advance(250ms);  // the table's next look at the recorder
  const QString measured = cell(1, 2);
  const double result = recorder.schedule.items[0].result;
  EXPECT_NEAR(measured.toDouble(), 1.0, 0.001);
  // Still running when the sensor goes: the loss stops it.
  ASSERT_TRUE(page->controller()->running);

  ASSERT_TRUE(waitUntil([&] { return page->sensorLost(); }));
  window.advance(250ms);
  EXPECT_EQ(text("calibration.lost"), "Sensor lost");
  EXPECT_FALSE(page->controller()->running);
  EXPECT_TRUE(ui.pumpUntil([&] { return !page->controller()->sampling; }));

  // Plugged in again: the mark stays and sampling is not started again.
  ASSERT_TRUE(waitUntil([&] { return !manager->currentSensorLost(); }));
  window.advance(250ms);
  EXPECT_EQ(text("calibration.lost"), "Sensor lost");
  EXPECT_FALSE(page->controller()->sampling);
  EXPECT_EQ(cell(1, 2), measured) << "the measured point stays";
  EXPECT_EQ(recorder.schedule.items[0].result, result);

  // And it can still be saved.
  ASSERT_TRUE(window.click("calibration.save"));
  QDialog* d = window.dialog("calibration.saveDialog");
  ASSERT_TRUE(d);
  auto* box = d->findChild<QComboBox*>("calibration.candidates");
  ASSERT_EQ(box->count(), 1);
  const double offered = box->itemText(0).section(' ', 0, 0).toDouble();
  EXPECT_GE(offered, 39999);
  EXPECT_LE(offered, 40001);
  ASSERT_TRUE(window.click("dialog.ok"));
  pump();
  EXPECT_TRUE(page->saved()[0]);
  DBSensorSourceFile db;
  ASSERT_EQ(db.loadAllSensorSources().size(), 1u);
  EXPECT_EQ(db.loadAllSensorSources()[0]->inputs[0].sensitivity.digitalInput.count, static_cast<int64_t>(offered));
  EXPECT_EQ(text("calibration.lost"), "Sensor lost");
}

}  // namespace
}  // namespace quorvane
