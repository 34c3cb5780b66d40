// The current-sensor bar on the built plug-in with simulated device lists.
#include "app/ui/shell/widget_sensor_link.h"

#include <sys/utsname.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>

#include <chrono>
#include <thread>

#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/json.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/page_home.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/sim_devices.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Runs the home screen's sensor bar against a plug-in fed with simulated devices, and checks which
// sensor becomes current, which dialogs appear and what the bar says. A test starts the plug-in on
// a device list, opens the home screen over it and waits for the plug-in's answers, which come
// from another thread. Plug and removal events come from a script, and the manager acts on them
// after a delay on the harness's scheduler, so the tests both wait in real time and advance that
// scheduler. Some tests skip the devices and hand the manager a source built in code.
constexpr const char* kAccelerometer =
    R"js({"key": "acc", "name": "Digital Accelerometer (QA-100 1QV10014000040000261115)", "id": "sim-accelerometer",
          "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\QA-100 1QV10014000040000261115"})js";
constexpr const char* kConditioner =
    R"js({"key": "cond", "name": "Signal Conditioner (CND300 3XY987600005000000600240131)", "id": "sim-conditioner",
          "channels": 2})js";
// Arrives later (a USB device, so its plugging is reported).
constexpr const char* kSecondAccelerometer =
    R"js({"key": "acc2", "name": "Digital Accelerometer (QA-100 1QV10024000040000261115)", "id": "sim-accelerometer-2",
          "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\QA-100 1QV10024000040000261115", "present": false})js";
constexpr const char* kMicrophone =
    R"({"key": "mic", "name": "Measurement Microphone", "id": "sim-microphone", "channels": 1})";
constexpr const char* kHeadset = R"({"key": "headset", "name": "Headset Microphone", "id": "sim-headset"})";

// The plug-in's platform text, from the system directly.
QString platformText() {
  // Zeroed, so that a failing uname leaves an empty release instead of stray bytes.
  utsname name{};
  uname(&name);
  return QString("Linux ") + name.release;
}

// Goes by whole code points rather than QChars, so a character stored as a surrogate pair is
// looked up once and correctly.
void expectLinkGlyphs(const QWidget* w, const QString& text) {
  QFontMetrics metrics(w->font());
  for (char32_t c : text.toUcs4()) {
    EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << static_cast<uint32_t>(c);
  }
}

// Fixture that owns the window and the plug-in. The home and bar pointers are set by showHome()
// and must not be used after finish(), which takes the window away.
class SensorBarTest : public testing::ShellTest {
 protected:
  void TearDown() override {
    finish();
    ShellTest::TearDown();
  }
  // The plug-in goes first: it answers on the window's scheduler.
  void finish() {
    // Runs a second time from TearDown when a test has called finish() itself; resetting an empty
    // pointer does nothing.
    devices.reset();
    ui.reset();
  }

  // The plug-in on these devices, then the home screen with its bar.
  void startWith(const std::string& deviceList, const std::string& script = "") {
    // The window comes before the plug-in's start because the plug-in is built on its scheduler.
    prepare();
    std::string error;
    ASSERT_TRUE(devices->start(deviceList, script, &error)) << error;
    showHome();
  }
  // Takes a complete setup text, with pacing, speed and script beside the devices, where
  // startWith() takes the device list and the script separately.
  void startWithSetup(const std::string& setup) {
    prepare();
    std::string error;
    ASSERT_TRUE(devices->startSetup(setup, &error)) << error;
    showHome();
  }
  void prepare() {
    ui = std::make_unique<testing::UiHarness>();
    devices = std::make_unique<testing::SimDevices>(ui->scheduler(), QUORVANE_PLUGIN_FILE, dataDir() / "sim");
  }
  void showHome() {
    home = new HomePage(ui->scheduler(), platform, standIns({Route::sensorEditor}));
    ui->navigator().push(home);
    bar = home->sensorBar();
    // The platform text is asked after the device list; both have come when it is there.
    ASSERT_TRUE(pumpUntil([&] { return !bar->platform().isEmpty(); }));
    ui->settle();
  }
  // Settles the window and the scheduler until pred holds, for answers from the plug-in's thread.
  bool pumpUntil(const std::function<bool()>& pred) {
    // The limit is in real time, as the plug-in's thread does not follow the manual scheduler.
    // This loop never advances that scheduler, so an outcome that waits for a timer needs
    // afterReports().
    const auto end = std::chrono::steady_clock::now() + testing::ManualScheduler::kPumpLimit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ui->settle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Lets the manager re-check one second after each plug or removal report, until pred holds.
  void afterReports(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + testing::ManualScheduler::kPumpLimit;
    while (!pred()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no report, or not the expected outcome";
      ui->settle();
      // Time moves only when a timer is pending, so that a report which has not come yet is waited
      // for in real time. The check is for any timer, not just the manager's.
      if (ui->scheduler().pendingTimers() > 0) ui->advance(SensorManager::kRecheckDelay);
      std::this_thread::sleep_for(1ms);
    }
  }
  QString barText() const {
    QWidget* w = ui->find(SensorLinkWidget::kName);
    // The sensor's name is drawn by a label on its button; the other texts are the button's own.
    if (auto* name = w ? w->findChild<QLabel*>() : nullptr) return name->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return "<none>";
  }
  // Rows are looked up by number, from 0 to the first one missing, so the texts come back in the
  // order of their numbers whatever the order of the child widgets.
  QStringList rowTexts(QDialog* dialog) const {
    QStringList rows;
    for (int i = 0;; ++i) {
      auto* row = dialog->findChild<QAbstractButton*>(QString("%1.%2").arg(SensorLinkWidget::kSelection).arg(i));
      if (!row) return rows;
      rows << row->text();
    }
  }
  // The sources the manager lists for the devices: what the dialog must offer, by id.
  std::map<std::string, std::string> namesById() {
    // Optional, to tell an answer with an empty list, as in the case without devices, from no
    // answer yet.
    std::optional<std::vector<std::shared_ptr<SensorSource>>> sources;
    home->sensorManager().loadSensors([&](std::vector<std::shared_ptr<SensorSource>> list) { sources = list; });
    EXPECT_TRUE(pumpUntil([&] { return sources.has_value(); }));
    std::map<std::string, std::string> names;
    for (const auto& s : sources.value_or(std::vector<std::shared_ptr<SensorSource>>{})) {
      names[s->devId] = s->readableName();
    }
    return names;
  }

  std::unique_ptr<testing::UiHarness> ui;
  // Declared after ui and therefore destroyed before it, the same order as in finish().
  std::unique_ptr<testing::SimDevices> devices;
  HomePage* home = nullptr;
  SensorLinkWidget* bar = nullptr;
};

TEST_F(SensorBarTest, ChoosesTheCurrentSensorFromTheDeviceList) {
  struct Case {
    const char* what;
    std::string devices;
    std::vector<std::string> dialogRows;  // device ids; empty: no dialog
    // Not read when dialogRows is empty.
    int choose;                           // row to tap, -2 to close the dialog
    std::string current;                  // device id; "" for none
  };
  // A std::string, since two of the const char* constants cannot be joined with + directly.
  const std::string comma = ", ";
  // The rule behind the table: microphones count only when no digital sensor is there, a single
  // candidate is taken without asking, and several open the dialog. An accelerometer, a
  // conditioner and a microphone thus give two rows, while the accelerometer and the microphone
  // alone give none.
  const Case cases[] = {
      {"digital sensor beside a microphone", kAccelerometer + comma + kMicrophone, {}, 0, "sim-accelerometer"},
      {"two digital sensors and a microphone, dialog closed",
       kAccelerometer + comma + kConditioner + comma + kMicrophone,
       {"sim-accelerometer", "sim-conditioner"},
       -2,
       ""},
      {"two digital sensors and a microphone, second chosen",
       kAccelerometer + comma + kConditioner + comma + kMicrophone,
       {"sim-accelerometer", "sim-conditioner"},
       1,
       "sim-conditioner"},
      {"two microphones only", kMicrophone + comma + kHeadset, {"sim-microphone", "sim-headset"}, 1, "sim-headset"},
      {"a microphone alone", kMicrophone, {}, 0, "sim-microphone"},
      {"no device", "", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith(c.devices);
    auto names = namesById();
    QDialog* dialog = ui->dialog(SensorLinkWidget::kSelection);
    if (c.dialogRows.empty()) {
      EXPECT_FALSE(dialog);
    } else {
      ASSERT_TRUE(dialog);
      EXPECT_TRUE(bar->selectionDialogOpen());
      QStringList expected;
      // The expected rows use the manager's own names for the ids, so the comparison covers which
      // devices are offered and in what order, not how a name is formed.
      for (const auto& id : c.dialogRows) expected << QString::fromStdString(names[id]);
      EXPECT_EQ(rowTexts(dialog), expected);
      EXPECT_EQ(dialog->findChild<QLabel*>("sensorBar.selection.heading")->text(), "Please select a sensor: ");
      ui->screenshot(QString("bar-selection-%1").arg(c.dialogRows.size()));
      if (c.choose >= 0) {
        ASSERT_TRUE(ui->click(QString("%1.%2").arg(SensorLinkWidget::kSelection).arg(c.choose)));
      } else {
        // Closing without a choice leaves no current sensor, although devices are connected; the
        // bar then reads as if there were none.
        dialog->reject();
        ui->settle();
      }
      EXPECT_FALSE(bar->selectionDialogOpen());
    }
    const auto& current = home->sensorManager().currentSensorSource();
    if (c.current.empty()) {
      EXPECT_FALSE(current);
      EXPECT_FALSE(bar->current());
      EXPECT_EQ(barText(), "No sensor connected on " + platformText());
      EXPECT_TRUE(ui->find(SensorLinkWidget::kSign)) << "the orange sign";
      EXPECT_FALSE(ui->click(SensorLinkWidget::kName)) << "nothing to tap without a sensor";
    } else {
      ASSERT_TRUE(current);
      EXPECT_EQ(current->devId, c.current);
      // Bar and manager must hold the same source object, not two equal ones.
      EXPECT_EQ(bar->current(), current);
      EXPECT_EQ(barText(), QString::fromStdString(names[c.current]));
      EXPECT_FALSE(ui->find(SensorLinkWidget::kSign));
    }
    // Needed before the next case: prepare() replaces the window first, so without this the old
    // window would go while the old plug-in still used its scheduler.
    finish();
  }
}

TEST_F(SensorBarTest, ShippedAccelerometerAndMicrophoneGiveTheAccelerometer) {
  // Its devices as shipped; lockstep pacing, as nothing reads their frames here.
  Json setup = parseJson(testing::readSimFile("accelerometer_and_microphone.json"));
  setup["pacing"] = "lockstep";
  startWithSetup(dumpJson(setup));
  EXPECT_FALSE(ui->dialog());
  EXPECT_EQ(barText(), "QA-100-QV1001");
  EXPECT_FALSE(ui->find(SensorLinkWidget::kUnsupported)) << "the device offers the usual rates";
  EXPECT_FALSE(ui->find(SensorLinkWidget::kSign));
  ui->screenshot("bar-shipped-en");

  // Tapping the name opens the editor with the current source; closing it reloads.
  ASSERT_TRUE(ui->click(SensorLinkWidget::kName));
  ASSERT_TRUE(lastOpened());
  EXPECT_EQ(lastOpened()->route, Route::sensorEditor);
  EXPECT_EQ(lastOpened()->args.source, home->sensorManager().currentSensorSource());
  // The new name goes into a copy, so the current source stays as it is and the bar can show
  // "Spindle" only by reading the saved source again.
  SensorSource renamed;
  renamed.copy(*lastOpened()->args.source);
  renamed.setReadableName("Spindle");
  ASSERT_TRUE(lastOpened()->args.dbSensorSource->save(renamed));
  lastOpened()->finish();
  ui->settle();
  EXPECT_EQ(barText(), "Spindle");
}

TEST_F(SensorBarTest, ShippedMicrophoneAloneBecomesCurrent) {
  Json setup = parseJson(testing::readSimFile("microphone.json"));
  setup["pacing"] = "lockstep";
  startWithSetup(dumpJson(setup));
  EXPECT_FALSE(ui->dialog());
  const auto& current = home->sensorManager().currentSensorSource();
  ASSERT_TRUE(current);
  // The device type is checked as well as the name, because the expected name is taken from the
  // same source the bar reads.
  EXPECT_EQ(current->deviceType, DeviceType::Mic);
  EXPECT_EQ(barText(), QString::fromStdString(current->readableName()));
  EXPECT_FALSE(ui->find(SensorLinkWidget::kUnsupported));
}

// The texts of one language in the order they appear: the notice on loss, the bar while unplugged,
// the notice on return.
struct HotPlugTexts {
  const char* language;
  QString lost, disconnected, connected;
};

// GoogleTest finds this by argument lookup and names the parameter by its language instead of
// dumping its bytes.
void PrintTo(const HotPlugTexts& t, std::ostream* out) { *out << t.language; }

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class SensorBarHotPlug : public SensorBarTest, public ::testing::WithParamInterface<HotPlugTexts> {};

TEST_P(SensorBarHotPlug, UnpluggedSensorIsLostOnceAndConnectedAgain) {
  const HotPlugTexts& t = GetParam();
  // Set before the window is built, so its texts are made in this language. The base's TearDown
  // goes back to English.
  AppLocalizations::setActive(t.language);
  Json setup = parseJson(testing::readSimFile("hot_plug.json"));
  // The shipped timing, five times faster: lost after 4 s, back 2 s later. Lockstep: no frames
  // run ahead of a reader, and none is read here.
  setup["speed"] = 5.0;
  setup["pacing"] = "lockstep";
  startWithSetup(dumpJson(setup));
  ASSERT_EQ(barText(), "QA-100-QV1001");

  // Waits on the history and not on the notice being shown, which may already have expired while
  // afterReports() moved the time on.
  afterReports([&] { return !ui->notices().history().isEmpty(); });
  EXPECT_EQ(ui->notices().history(), QStringList{t.lost});
  EXPECT_EQ(barText(), t.disconnected);
  expectLinkGlyphs(ui->find(SensorLinkWidget::kName), barText());
  expectLinkGlyphs(&ui->notices(), t.lost);
  EXPECT_TRUE(ui->find(SensorLinkWidget::kSign));
  ui->screenshot(QString("bar-lost-%1").arg(t.language));

  afterReports([&] { return ui->notices().history().size() == 2; });
  // Comparing the whole list also catches a loss reported twice by repeated checks.
  EXPECT_EQ(ui->notices().history(), (QStringList{t.lost, t.connected})) << "lost once, then back";
  expectLinkGlyphs(&ui->notices(), t.connected);
  EXPECT_EQ(barText(), "QA-100-QV1001");
  EXPECT_FALSE(ui->find(SensorLinkWidget::kSign));
}

// The suffix of a test name may hold only letters, digits and underscores, so it is the language
// code and not one of the texts.
INSTANTIATE_TEST_SUITE_P(
    Languages, SensorBarHotPlug,
    ::testing::Values(HotPlugTexts{"en", "Sensor lost", "QA-100-QV1001 (Disconnected)", "Sensor connected"},
                      HotPlugTexts{"zh", "传感器已断开连接", "QA-100-QV1001 (未连接)", "传感器已连接"}),
    [](const auto& info) { return std::string(info.param.language); });

TEST_F(SensorBarTest, ASensorPluggedLaterIsOfferedAndTakenOnOk) {
  startWith(kMicrophone + std::string(", ") + R"js({"key": "acc", "present": false,
      "name": "Digital Accelerometer (QA-100 1QV10014000040000261115)", "id": "sim-accelerometer", "channels": 2,
      "usbId": "USB\\VID_F0B2&PID_0A01\\QA-100 1QV10014000040000261115"})js",
            R"({"at": 1.0, "plug": "acc"})");
  // The microphone is current because nothing else is present at the start; the accelerometer is
  // listed as absent until the script plugs it in.
  ASSERT_EQ(home->sensorManager().currentSensorSource()->devId, "sim-microphone");
  afterReports([&] { return ui->dialog(SensorLinkWidget::kPrompt) != nullptr; });
  QDialog* prompt = ui->dialog(SensorLinkWidget::kPrompt);
  EXPECT_EQ(prompt->windowTitle(), "Sensors found");
  EXPECT_EQ(prompt->findChild<QLabel*>("dialog.message")->text(), "Use sensors found, right now?");
  EXPECT_EQ(prompt->findChild<QAbstractButton*>("dialog.cancel")->text(), "Cancel");
  ui->screenshot("bar-prompt-en");
  // Another arrival while it shows: no second prompt over the first.
  bool done = false;
  // The callback marks the end of the check, so the count below is not taken before a second
  // prompt could have opened.
  home->sensorManager().checkForSensorChange([&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  int prompts = 0;
  // Counted over the application's top-level widgets, since a lookup that returns one dialog could
  // not show that there are two. Hidden ones are left out: they may be closed and not yet deleted.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == SensorLinkWidget::kPrompt && w->isVisible()) ++prompts;
  }
  EXPECT_EQ(prompts, 1);
  ASSERT_TRUE(ui->click("dialog.ok"));
  // The switch to the new sensor may need answers from the plug-in's thread, so it is waited for.
  ASSERT_TRUE(pumpUntil([&] { return home->sensorManager().currentSensorSource()->devId == "sim-accelerometer"; }));
  // Of the device's text "QA-100 1QV10014000040000261115" the bar keeps the model and, from the
  // serial, the second to seventh characters: QA-100-QV1001.
  EXPECT_EQ(barText(), "QA-100-QV1001");
}

TEST_F(SensorBarTest, NoPromptWhileTheSelectionDialogIsOpen) {
  // Two digital sensors are present from the start, which opens the selection dialog; the third
  // arrives while it is open.
  startWith(kAccelerometer + std::string(", ") + kConditioner + ", " + kSecondAccelerometer,
            R"({"at": 1.0, "plug": "acc2"})");
  ASSERT_TRUE(ui->dialog(SensorLinkWidget::kSelection));
  // The arrival is told to the listeners (no current sensor: the user may choose) but the bar
  // opens no prompt over its dialog.
  struct Found : SensorListener {
    void onSensorChanged(const std::shared_ptr<SensorSource>&) override {}
    void onSensorsFound() override { ++found; }
    void onCurSensorLost() override {}
    void onCurSensorFound() override {}
    int found = 0;
  } probe;
  home->sensorManager().addListener(&probe);
  // Waiting for the listener's call gives the check below its meaning: the arrival has been
  // reported, and still there is no prompt.
  afterReports([&] { return probe.found > 0; });
  // The probe lives on this stack and must be off the manager's list before it goes. This line
  // also runs after a timeout, because the ASSERT in afterReports() returns from that helper
  // alone.
  home->sensorManager().removeListener(&probe);
  EXPECT_FALSE(ui->dialog(SensorLinkWidget::kPrompt));
  ASSERT_TRUE(ui->click(QString(SensorLinkWidget::kSelection) + ".0"));
  EXPECT_EQ(home->sensorManager().currentSensorSource()->devId, "sim-accelerometer");
}

// Builds a source that belongs to no simulated device. Product and serial number give its shown
// name, as in "CND300-7", and the inputs start out with default values.
std::shared_ptr<SensorSource> handMade(DeviceType type, std::vector<int64_t> freqs, int inputs) {
  auto s = std::make_shared<SensorSource>();
  s->product = type == DeviceType::Conditioner ? "CND300" : "QA-200";
  s->sn = "7";
  s->deviceType = type;
  s->freqs = std::move(freqs);
  s->inputs.resize(inputs);
  return s;
}

TEST_F(SensorBarTest, WarningsAndTransducerLines) {
  // With no devices, the manager's current source is whatever the test sets by hand.
  startWith("");
  auto& manager = home->sensorManager();

  manager.setCurrentSensorSource(handMade(DeviceType::Sensor, {8000}, 1));
  ui->settle();
  auto* warning = qobject_cast<QAbstractButton*>(ui->find(SensorLinkWidget::kUnsupported));
  ASSERT_TRUE(warning) << "only 8000 Hz";
  EXPECT_EQ(warning->text(), "Your device may not be able to use velumets!");
  // Only the red part of the warning's text colour is compared.
  EXPECT_EQ(warning->palette().color(QPalette::ButtonText).red(), 0xF4);
  ui->screenshot("bar-warning-en");
  warning->click();
  ui->settle();
  EXPECT_TRUE(opened.empty()) << "the warning opens nothing";

  // The same single rate as before, so the device type alone makes the difference.
  manager.setCurrentSensorSource(handMade(DeviceType::Mic, {8000}, 1));
  ui->settle();
  EXPECT_FALSE(ui->find(SensorLinkWidget::kUnsupported)) << "never for a microphone";

  auto conditioner = handMade(DeviceType::Conditioner, {48000}, 3);
  auto entry = std::make_shared<Transducer>();
  entry->setName("ICP-1");
  entry->sensitivity = 100;
  entry->input = "mV";
  entry->measure = "g";
  // The three inputs cover three states: linked to a transducer entry, calibrated without a linked
  // entry, and no calibration transducer. The last two both read "--".
  conditioner->inputs[0].sensitivity.transducer = CalibrationTransducer{};
  conditioner->inputs[0].sensitivity.transducer->transducer = entry;
  conditioner->inputs[1].sensitivity.transducer = CalibrationTransducer{};  // not linked to an entry
  manager.setCurrentSensorSource(conditioner);
  ui->settle();
  auto line = [&](int i) {
    auto* l = qobject_cast<QLabel*>(ui->find(QString("%1.%2").arg(SensorLinkWidget::kTransducer).arg(i)));
    return l ? l->text() : QString("<none>");
  };
  EXPECT_EQ(barText(), "CND300-7");
  // Name, then the sensitivity with one decimal, then input unit over measured unit: 100, "mV" and
  // "g" become "100.0 mV/g".
  EXPECT_EQ(line(0), "ICP-1 (100.0 mV/g)");
  EXPECT_EQ(line(1), "--");
  EXPECT_EQ(line(2), "--") << "no transducer at all";
  ui->screenshot("bar-conditioner-en");

  // Lost (no device is listed): the mark, and the lines stay.
  bool done = false;
  manager.checkForSensorChange([&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(ui->notices().current(), "Sensor lost");
  ui->advance(NotificationBar::kShowTime);
  EXPECT_EQ(barText(), "CND300-7 (Disconnected)");
  EXPECT_TRUE(ui->find(SensorLinkWidget::kSign));
  EXPECT_EQ(line(0), "ICP-1 (100.0 mV/g)");
  ui->screenshot("bar-conditioner-lost-en");
  ASSERT_TRUE(ui->click(SensorLinkWidget::kName)) << "the lost sensor's text still opens the editor";
  // Losing the device does not clear the current source: the editor receives the very object set
  // above.
  EXPECT_EQ(lastOpened()->args.source, conditioner);
}

TEST_F(SensorBarTest, ChineseTexts) {
  AppLocalizations::setActive("zh");
  Json setup = parseJson(testing::readSimFile("hot_plug.json"));
  setup["pacing"] = "lockstep";
  // Added to the file's own devices, the conditioner makes for more than one candidate, so the
  // selection dialog opens.
  setup["devices"].push_back(parseJson(kConditioner));
  setup["devices"].push_back(parseJson(kSecondAccelerometer));
  // Replaces the file's own script, so the one event is the arrival of the second accelerometer.
  setup["script"] = parseJson(R"([{"at": 1.0, "plug": "acc2"}])");
  startWithSetup(dumpJson(setup));
  QDialog* dialog = ui->dialog(SensorLinkWidget::kSelection);
  ASSERT_TRUE(dialog);
  auto* heading = dialog->findChild<QLabel*>("sensorBar.selection.heading");
  EXPECT_EQ(heading->text(), "请选择传感器:");
  expectLinkGlyphs(heading, heading->text());
  ui->screenshot("bar-selection-zh");
  // Closed for two reasons: the bar shows its text without a sensor, and the later arrival can
  // open the prompt, which stays away while this dialog is open.
  dialog->reject();
  ui->settle();
  // The joining " on " is expected in English in the Chinese text too.
  EXPECT_EQ(barText(), "未连接任何传感器 on " + platformText());
  expectLinkGlyphs(ui->find(SensorLinkWidget::kName), barText());
  ui->screenshot("bar-none-zh");

  // The second accelerometer's arrival: the prompt, in Chinese.
  afterReports([&] { return ui->dialog(SensorLinkWidget::kPrompt) != nullptr; });
  QDialog* prompt = ui->dialog(SensorLinkWidget::kPrompt);
  EXPECT_EQ(prompt->windowTitle(), "发现传感器");
  auto* question = prompt->findChild<QLabel*>("dialog.message");
  EXPECT_EQ(question->text(), "立即使用刚刚连接的传感器？");
  expectLinkGlyphs(question, question->text());
  EXPECT_EQ(prompt->findChild<QAbstractButton*>("dialog.ok")->text(), "确定");
  EXPECT_EQ(prompt->findChild<QAbstractButton*>("dialog.cancel")->text(), "取消");
  ui->screenshot("bar-prompt-zh");
  // Cancelled so that the prompt is gone before the sources below are set by hand.
  ASSERT_TRUE(ui->click("dialog.cancel"));

  // The device-support warning and a conditioner's lines.
  auto& manager = home->sensorManager();
  manager.setCurrentSensorSource(handMade(DeviceType::Sensor, {8000}, 1));
  ui->settle();
  auto* warning = qobject_cast<QAbstractButton*>(ui->find(SensorLinkWidget::kUnsupported));
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text(), "您的设备可能无法正常使用Velumet(Velumets)!");
  expectLinkGlyphs(warning, warning->text());
  ui->screenshot("bar-warning-zh");
  // Neither input has a transducer; this state is kept as a screenshot and not compared with any
  // text.
  manager.setCurrentSensorSource(handMade(DeviceType::Conditioner, {48000}, 2));
  ui->settle();
  ui->screenshot("bar-conditioner-zh");
}

}  // namespace
}  // namespace quorvane
