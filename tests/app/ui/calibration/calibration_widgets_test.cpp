// The calibration run's table, run bar and sensor line over a calibration controller whose
// recorders the test drives itself: what they show before and during a run, their timers, and
// their texts in both languages.
#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/engine/sensor/sensor_source.h"
#include "app/model/transducer.h"
#include "app/ui/calibration/calibration_texts.h"
#include "app/ui/calibration/widget_calibration_table.h"
#include "app/ui/calibration/widget_control_bar.h"
#include "app/ui/calibration/widget_sensor_line.h"
#include "app/ui/shell/kit/page.h"
#include "tests/app/ui/measure/view_fixture.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::ActiveLanguage;

// Two inputs of 40000 counts per 2 m/s^2 on a device nothing serves: the run never samples
// unless the test says so.
std::shared_ptr<SensorSource> twoInputSensor() {
  auto source = std::make_shared<SensorSource>();
  source->deviceType = DeviceType::Conditioner;
  for (int i = 0; i < 2; ++i) {
    InputChannel input;
    input.sensitivity.digitalInput.count = 40000;
    input.sensitivity.digitalInput.value = 2.0;
    input.sensitivity.digitalInput.unit = "m/s^2";
    source->inputs.push_back(std::move(input));
  }
  return source;
}

// Entered out of order; the stored form sorts by frequency.
CalibrationSchedule threePoints(const std::string& unit) {
  Json items = Json::array();
  for (auto [f, a] : {std::pair{1000.0, 3.0}, {159.2, 1.0}, {500.0, 2.0}})
    items.push_back(Json::object({{"freq", f}, {"amp", a}}));
  return CalibrationSchedule::fromMap(Json::object({{"name", "Three"}, {"unit", unit}, {"id", 7}, {"items", items}}));
}

// Puts single widgets on a controller with no page around them, so a test starts and stops the run
// and feeds the recorders directly. make() has to be called before anything else here, because the
// helpers all go through the controller it creates.
class CalibrationWidgetTest : public testing::ViewTest {
 protected:
  // The unit is that of the schedule's points; the inputs keep m/s^2 whatever is passed.
  void make(const std::string& unit = "m/s^2") {
    controller =
        std::make_shared<SensorSourceControllerCalibration>(ui->scheduler(), twoInputSensor(), threePoints(unit));
  }
  CalibrationRecorder& recorder(int64_t channel) { return controller->calibrationGroup(channel)->recorder; }
  // Wires a table to one input the way a screen would, with the recorder handed over as a pointer
  // into the controller. The table reads it live, so a result set later shows up at the next
  // refresh without another describe().
  CalibrationTableWidget::Description table(int64_t channel) {
    CalibrationTableWidget::Description d;
    d.recorder = &recorder(channel);
    d.controller = controller;
    d.settings = &Preference::instance();
    d.channel = channel;
    d.sensitivity = controller->sensorSource->inputs[static_cast<size_t>(channel)].sensitivity;
    d.unit = [](int64_t, const Sensitivity& s) { return calibratingTargetSensitivityUnit(s); };
    // Taps are only noted down here. What a press should lead to is the screen's decision, so the
    // widget must pass on every detail needed for it.
    d.tap = [this](int64_t channel, CalibrationScheduleItem& item, int64_t row) {
      taps.push_back({channel, item.freq, row});
    };
    d.result = [](const Preference* p, const Sensitivity&, const CalibrationRecorder& r,
                  const CalibrationScheduleItem& item) { return calibrationResultText(p, r, item); };
    return d;
  }
  QString text(const QString& name) {
    QWidget* w = ui->find(name);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    // Records the failure without ending the test, so a loop over several cells reports each one
    // that is missing.
    ADD_FAILURE() << "no cell " << name.toStdString();
    return {};
  }
  QString cell(int row, int col) { return text(QStringLiteral("calibration.table.r%1c%2").arg(row).arg(col)); }
  // The mark is a property on the row's first cell. The row has to exist, as the lookup is not
  // checked for null.
  bool marked(int row) {
    return ui->find(QStringLiteral("calibration.table.r%1c0").arg(row))->property("measuring").toBool();
  }

  struct Tap {
    int64_t channel;
    double freq;
    // Counted from 0 over the points, so the table's row 2 arrives here as 1.
    int64_t row;
  };
  std::shared_ptr<SensorSourceControllerCalibration> controller;
  std::vector<Tap> taps;
};

TEST_F(CalibrationWidgetTest, TableRowsFollowFrequencyWithNothingMeasuredYet) {
  make();
  auto* t = show(new CalibrationTableWidget(ui->scheduler()));
  t->describe(table(0));
  // The contents are drawn by the table's timer, so they are looked at only after one interval.
  ui->advance(250ms);
  ASSERT_EQ(t->pointRows(), 3);
  // Row 0 is the header, so three points end at row 3.
  EXPECT_EQ(ui->find("calibration.table.r4c0"), nullptr);
  const char* freqs[] = {"159.2", "500", "1000"};
  const char* refs[] = {"1", "2", "3"};
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(cell(row, 0), freqs[row - 1]);
    EXPECT_EQ(cell(row, 1), refs[row - 1]);
    EXPECT_EQ(cell(row, 2), "0");
    EXPECT_EQ(cell(row, 3), "--");
  }
  // Unmeasured cells are offered to the screen, which decides; the row is the point's position.
  ASSERT_TRUE(ui->click("calibration.table.r2c3"));
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].freq, 500.0);
  EXPECT_EQ(taps[0].row, 1);

  // A measured level twice the reference doubles the 20000 counts per m/s^2.
  recorder(0).schedule.items[0].result = 2.0;
  ui->advance(250ms);
  EXPECT_EQ(cell(1, 2), "2");
  EXPECT_EQ(cell(1, 3), "4E+04");
}

// The schedule's unit heads the reference and measured columns, while the sensitivity column
// follows the input and reads the same in all three cases. Without a recorder there is no unit to
// show: the brackets stay empty and no point rows are made.
TEST_F(CalibrationWidgetTest, TableHeadersInBothLanguages) {
  struct Case {
    const char* language;
    std::string unit;
    bool recorder;
    const char* headers[4];
  };
  const Case cases[] = {
      {"en", "dB", true, {"Frequency\n(Hz)", "Reference\n(dB)", "Measured\n(dB)", "Sensitivity\n(/2 m/s^2)"}},
      {"zh", "g", true, {"频率\n(Hz)", "参考值\n(g)", "测量值\n(g)", "灵敏度\n(/2 m/s^2)"}},
      {"en", "g", false, {"Frequency\n(Hz)", "Reference\n()", "Measured\n()", "Sensitivity\n(/2 m/s^2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + (" " + c.unit));
    ActiveLanguage language(c.language);
    make(c.unit);
    auto* t = show(new CalibrationTableWidget(ui->scheduler()));
    auto d = table(0);
    if (!c.recorder) d.recorder = nullptr;
    t->describe(d);
    // Draws at once instead of waiting for the timer.
    t->redraw();
    for (int col = 0; col < 4; ++col) EXPECT_EQ(cell(0, col), c.headers[col]);
    EXPECT_EQ(t->pointRows(), c.recorder ? 3 : 0);
    if (c.recorder) ui->screenshot(QStringLiteral("calibration_table_%1").arg(c.language), t);
    // Removed before the next round, because the next table uses the same cell names and a lookup
    // could find the old one.
    delete t;
  }
}

// A digital input shows its value with the unit, and a linked transducer takes over from it: the
// last check still has 0.5 g in the digital part, yet the text is that of the entry.
TEST_F(CalibrationWidgetTest, DigitalUnitIsValueAndUnitOfTheInput) {
  Sensitivity s;
  s.digitalInput.value = 1.0;
  s.digitalInput.unit = "m/s^2";
  EXPECT_EQ(calibratingTargetSensitivityUnit(s), "/1 m/s^2");
  s.digitalInput.value = 0.5;
  s.digitalInput.unit = "g";
  EXPECT_EQ(calibratingTargetSensitivityUnit(s), "/0.5 g");
  auto entry = std::make_shared<Transducer>();
  entry->input = "mV";
  entry->measure = "Pa";
  s.transducer = CalibrationTransducer();
  s.transducer->transducer = entry;
  EXPECT_EQ(calibratingTargetSensitivityUnit(s), "mV/Pa");
}

TEST_F(CalibrationWidgetTest, OnlyThePointUnderMeasurementIsMarkedWhileRunning) {
  make();
  auto* t = show(new CalibrationTableWidget(ui->scheduler()));
  t->describe(table(0));
  controller->startRunning();
  // The reported frequency picks the row: 500 Hz is the second of the sorted points.
  recorder(0).onFrequencyResultUpdated(500.0, "Hz", 2.0, "m/s^2");
  ui->advance(250ms);
  EXPECT_FALSE(marked(1));
  EXPECT_TRUE(marked(2));
  EXPECT_FALSE(marked(3));
  ui->screenshot("calibration_table_measuring", t);

  // The other input's table marks nothing: its recorder has no window.
  t->describe(table(1));
  ui->advance(250ms);
  for (int row = 1; row <= 3; ++row) EXPECT_FALSE(marked(row)) << row;

  // Returning to the first input before the stop matters, as only its table had a mark that the
  // stop can take away.
  t->describe(table(0));
  controller->stopRunning();
  ui->advance(250ms);
  for (int row = 1; row <= 3; ++row) EXPECT_FALSE(marked(row)) << "stopped, row " << row;
}

TEST_F(CalibrationWidgetTest, TableTimerLastsFromFirstShowToRemoval) {
  make();
  // Made with a parent instead of through show(), so the state between describe() and the first
  // show can be checked.
  auto* t = new CalibrationTableWidget(ui->scheduler(), ui->window());
  t->describe(table(0));
  EXPECT_FALSE(t->refreshing()) << "not before the first show";
  t->show();
  ui->settle();
  EXPECT_TRUE(t->refreshing());
  delete t;
  ui->advance(1s);  // a tick after removal would touch a dead table (ASan)
  // Nothing may be left on the scheduler: the timer has to end with the table.
  EXPECT_EQ(ui->scheduler().runPending(), 0);
}

TEST_F(CalibrationWidgetTest, RunBarStartsOnlyWhileSampling) {
  make();
  auto* bar = show(new WidgetControlBar(ui->scheduler()), 720, 100);
  int ticks = 0, changes = 0;
  // Both counters are shared by every description, so switching the input does not restart them.
  auto describe = [&](int64_t channel) {
    bar->describe({controller, channel, nullptr, [&] { ++ticks; }, [&] { ++changes; }, "Run"});
  };
  describe(0);
  auto* progress = qobject_cast<QProgressBar*>(bar->findChild<QProgressBar*>("calibration.progress"));

  // Not sampling: refused with the notice, the play symbol stays.
  ASSERT_TRUE(ui->click("calibration.run"));
  EXPECT_FALSE(controller->running);
  EXPECT_FALSE(bar->shownRunning());
  // The change handler is called for a refused press as well, so it counts presses and not
  // successful starts.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ui->notices().current(), "Sensor status error.");
  EXPECT_FALSE(progress->isVisible());

  controller->sampling = true;
  ASSERT_TRUE(ui->click("calibration.run"));
  EXPECT_TRUE(controller->running);
  EXPECT_TRUE(bar->shownRunning());
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->value(), 0);
  ui->screenshot("calibration_bar_running", bar);

  // Progress in whole seconds of the stability time (6 s): 2 s give a third.
  recorder(0).onFrequencyResultUpdated(159.2, "Hz", 1.0, "m/s^2");
  ui->advance(2s);
  // Two seconds hold eight intervals of 250 ms.
  EXPECT_GE(ticks, 8);
  EXPECT_NEAR(bar->progress(), 1.0 / 3, 1e-12);
  // The widget works in thousandths: a third of 1000 is shown as 333.
  EXPECT_EQ(progress->value(), 333);
  // The other input has no window; the next tick shows its 0.
  describe(1);
  ui->advance(250ms);
  EXPECT_EQ(bar->progress(), 0);
  describe(0);
  ui->advance(250ms);
  EXPECT_NEAR(bar->progress(), 1.0 / 3, 1e-12);

  // The screen stops the run itself (sensor lost): the bar keeps the stop symbol at 0 until
  // pressed, and that press reports the state and shows play.
  controller->stopRunning();
  controller->sampling = false;
  ui->advance(250ms);
  EXPECT_TRUE(bar->shownRunning());
  EXPECT_EQ(bar->progress(), 0);
  // Remembered to show that the press below does not call the tick handler itself.
  const int before = ticks;
  ASSERT_TRUE(ui->click("calibration.run"));
  EXPECT_FALSE(bar->shownRunning());
  EXPECT_EQ(ticks, before);
  ui->advance(NotificationBar::kShowTime);
  // One notice for the refused press at the beginning and one for the press after the sensor was
  // lost; the same text is kept twice.
  EXPECT_EQ(ui->notices().history(), QStringList({"Sensor status error.", "Sensor status error."}));

  // Started again and stopped by a press: the timer ends, the tick handler hears the stop.
  controller->sampling = true;
  ASSERT_TRUE(ui->click("calibration.run"));
  ASSERT_TRUE(ui->click("calibration.run"));
  EXPECT_FALSE(controller->running);
  EXPECT_FALSE(bar->ticking());
  EXPECT_FALSE(progress->isVisible());
  // Five presses in all: the refused one, the start, the one after the lost sensor, the second
  // start and its stop.
  EXPECT_EQ(changes, 5);
}

// The bar has to take its look from the controller when it is first shown, not only from its own
// presses; otherwise it would offer a start while a run is on.
TEST_F(CalibrationWidgetTest, RunBarMadeDuringARunFollowsIt) {
  make();
  controller->sampling = true;
  controller->startRunning();
  auto* bar = new WidgetControlBar(ui->scheduler(), ui->window());
  int ticks = 0;
  bar->describe(
      {controller, 0, [](QWidget* parent) { return new QLabel("extra", parent); }, [&] { ++ticks; }, nullptr, {}});
  // describe() alone does not bring in the running state; that happens with the first show.
  EXPECT_FALSE(bar->shownRunning());
  bar->show();
  ui->settle();
  EXPECT_TRUE(bar->shownRunning());
  EXPECT_TRUE(bar->ticking());
  ui->advance(1s);
  EXPECT_EQ(ticks, 0) << "the first show's timer only redraws";
  // Every describe builds the extra control anew; exactly one stands in the slot.
  bar->describe({controller, 0, [](QWidget* parent) { return new QLabel("extra", parent); }, nullptr, nullptr, {}});
  ui->settle();
  int extras = 0;
  for (QLabel* label : bar->findChildren<QLabel*>()) extras += label->text() == "extra";
  EXPECT_EQ(extras, 1);
  delete bar;
  // Lets time pass after the removal, so a timer that outlived the bar would fire here.
  ui->advance(1s);
}

// The limit counts characters, neither bytes nor UTF-16 units. Exactly 20 stay whole; with 21 the
// last is dropped and three dots are added, so the shown text can be longer than the name it
// replaces.
TEST(ShortSensorName, CutsAfterTwentyCharacters) {
  struct Case {
    QString name, shown;
  };
  const QString cjk20 = QString::fromUtf8("传感器传感器传感器传感器传感器传感器传感");
  const QString wide = QString::fromUcs4(U"\U0001F50A", 1);  // one character, two UTF-16 units
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRST..."},
      {cjk20, cjk20},  // 60 bytes, 20 characters
      {cjk20 + "X", cjk20 + "..."},
      {wide.repeated(20), wide.repeated(20)},
      {wide.repeated(21), wide.repeated(20) + "..."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shortSensorName(c.name), c.shown) << c.name.toStdString();
}

TEST_F(CalibrationWidgetTest, SensorLineTabsSelectTheInput) {
  for (const char* code : {"en", "zh"}) {
    ActiveLanguage language(code);
    auto* line = show(new WidgetSensorLine(), 720, 48);
    std::vector<int> tapped;
    // The third argument is a position in the list of inputs, and the handler is given such a
    // position too, not the index of an input.
    line->describe("Accelerometer-0001", {0, 1}, 1, [&](int position) { tapped.push_back(position); });
    ASSERT_EQ(line->tabs()->count(), 2);
    const QString input = std::string(code) == "en" ? "Input" : QString::fromUtf8("输入");
    EXPECT_EQ(line->tabs()->tabText(0), input + " 1");
    EXPECT_EQ(line->tabs()->tabText(1), input + " 2");
    EXPECT_EQ(line->tabs()->currentIndex(), 1);
    EXPECT_EQ(line->tabs()->size(), QSize(200, 32));
    ui->screenshot(QStringLiteral("calibration_sensor_line_%1").arg(code), line);
    // A real click in the middle of the first tab, which also proves that the tab can be hit at
    // its size.
    QTest::mouseClick(line->tabs(), Qt::LeftButton, {}, line->tabs()->tabRect(0).center());
    // Braces make this a list with the one element 0; with parentheses it would be an empty
    // vector.
    EXPECT_EQ(tapped, std::vector<int>{0});
    EXPECT_TRUE(tapped.size() == 1);
    line->describe("Microphone", {1}, 0, nullptr);
    EXPECT_EQ(line->tabs()->count(), 1);
    // The number comes from the input's index, 1 + 1 = 2, although the tab is the first and only
    // one.
    EXPECT_EQ(line->tabs()->tabText(0), input + " 2");
    EXPECT_EQ(line->nameText(), "Microphone");
    delete line;
  }
}

}  // namespace
}  // namespace quorvane
