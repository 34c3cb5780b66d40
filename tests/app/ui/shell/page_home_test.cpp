#include "app/ui/shell/page_home.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/record_condition.h"
#include "app/engine/analysis/record_condition_names.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_triggers.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "app/ui/shell/page_about.h"
#include "app/ui/shell/widget_sensor_link.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using testing::StandInPage;

// Makes one input per flag: {false, true} gives two inputs with the second enabled. Product and
// serial number are fixed, so without a stored name the sensor bar shows "QA-100-QV1001". Each
// call returns a new object, which lets tests compare sources by pointer.
std::shared_ptr<SensorSource> sensorWithInputs(std::vector<bool> enabled, DeviceType type = DeviceType::Sensor) {
  auto s = std::make_shared<SensorSource>();
  s->manufacture = "Quorvane";
  s->product = "QA-100";
  s->sn = "QV1001";
  s->deviceType = type;
  s->freqs = {8000, 16000, 44100, 48000};
  for (bool e : enabled) {
    InputChannel input;
    input.enabled = e;
    s->inputs.push_back(input);
  }
  return s;
}

// A widget that is missing or not a label gives "<no name>" with the name filled in, so a failed
// comparison tells which one was looked for.
QString labelText(testing::UiHarness& ui, const QString& name) {
  auto* l = qobject_cast<QLabel*>(ui.find(name));
  return l ? l->text() : QString("<no %1>").arg(name);
}

class HomeTest : public testing::SettingsShellTest {
 protected:
  // The home page is tied to the scheduler of the harness made one line earlier, so the two are
  // replaced together. Page pointers from an earlier start() must not be used after this call.
  HomePage& start(PageFactories factories, BuildSettings settings = {}) {
    ui = std::make_unique<testing::UiHarness>();
    home = new HomePage(ui->scheduler(), platform, std::move(factories), std::move(settings));
    ui->navigator().push(home);
    ui->settle();
    return *home;
  }
  PageFactories all() {
    return standIns({Route::vibration, Route::acoustic, Route::records, Route::calibrationConfig, Route::calibration,
                     Route::sensors, Route::triggers, Route::calibrationSchedules, Route::options});
  }
  // The manager decides the current sensor is gone: no device is listed on a re-check.
  void loseCurrentSensor() {
    // Needs a current sensor, set by the caller. The callback refers to this local, so it has to
    // have run by the time settle() returns. The notices are flushed at the end so that the one
    // about the loss does not stand in front of those a test provokes next.
    bool done = false;
    home->sensorManager().checkForSensorChange([&] { done = true; });
    ui->settle();
    ASSERT_TRUE(done);
    ASSERT_TRUE(home->sensorManager().currentSensorLost());
    flushNotices();
  }
  // Lets every notice shown or waiting go by.
  void flushNotices() {
    while (!ui->notices().current().isEmpty() || ui->notices().waiting() > 0) ui->advance(NotificationBar::kShowTime);
  }
  QString lastNotice() const { return ui->notices().history().isEmpty() ? QString() : ui->notices().history().last(); }

  HomePage* home = nullptr;
};

// Without a plug-in the device list is empty: no sensor becomes current at start.
TEST_F(HomeTest, EachButtonChecksTheSensorStateBeforeItOpens) {
  enum class State { none, noEnabledInput, lost, connected };
  struct Case {
    State state;
    const char* button;
    Route route;
    const char* notice;  // "" when the screen opens
  };
  // Records has an empty notice in all four states, as looking at stored data needs no sensor. The
  // other three buttons open only with a connected sensor that has an enabled input.
  const Case cases[] = {
      {State::none, HomePage::kVibration, Route::vibration, "Please plugin sensor"},
      {State::none, HomePage::kAcoustic, Route::acoustic, "Please plugin sensor"},
      {State::none, HomePage::kCalibration, Route::calibrationConfig, "Please plugin sensor"},
      {State::none, HomePage::kRecords, Route::records, ""},
      {State::noEnabledInput, HomePage::kVibration, Route::vibration, "No enabled input in current sensor!"},
      {State::noEnabledInput, HomePage::kAcoustic, Route::acoustic, "No enabled input in current sensor!"},
      {State::noEnabledInput, HomePage::kCalibration, Route::calibrationConfig, "No enabled input in current sensor!"},
      {State::noEnabledInput, HomePage::kRecords, Route::records, ""},
      {State::lost, HomePage::kVibration, Route::vibration, "Sensor disconnected"},
      {State::lost, HomePage::kAcoustic, Route::acoustic, "Sensor disconnected"},
      {State::lost, HomePage::kCalibration, Route::calibrationConfig, "Sensor disconnected"},
      {State::lost, HomePage::kRecords, Route::records, ""},
      {State::connected, HomePage::kVibration, Route::vibration, ""},
      {State::connected, HomePage::kAcoustic, Route::acoustic, ""},
      {State::connected, HomePage::kCalibration, Route::calibrationConfig, ""},
      {State::connected, HomePage::kRecords, Route::records, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(c.state)) + " " + c.button);
    opened.clear();
    start(all());
    std::shared_ptr<SensorSource> source;
    if (c.state != State::none) {
      // The lost sensor has an enabled input too, so its refusal can only come from the loss. One
      // enabled input out of two is enough for the connected case.
      source = sensorWithInputs(c.state == State::noEnabledInput ? std::vector<bool>{false, false}
                                                                 : std::vector<bool>{false, true});
      home->sensorManager().setCurrentSensorSource(source);
    }
    if (c.state == State::lost) loseCurrentSensor();
    // Counted after the loss, whose own notice may already be in the history; the click must then
    // add one or none.
    const int noticesBefore = ui->notices().history().size();

    ASSERT_TRUE(ui->click(c.button));
    // Looks at the first character: an empty string starts with its terminating zero and takes the
    // branch where the screen opens.
    if (*c.notice) {
      EXPECT_EQ(ui->notices().history().size(), noticesBefore + 1);
      EXPECT_EQ(lastNotice(), c.notice);
      EXPECT_TRUE(opened.empty()) << "nothing opens";
      EXPECT_EQ(ui->navigator().top(), home);
    } else {
      EXPECT_EQ(ui->notices().history().size(), noticesBefore);
      ASSERT_EQ(opened.size(), 1u);
      StandInPage* page = lastOpened();
      EXPECT_EQ(ui->navigator().top(), page);
      EXPECT_EQ(page->route, c.route);
      // Addresses are compared here and below: the opened screen has to work on the home page's
      // own record list and sensor manager, not on copies of them.
      EXPECT_EQ(page->args.dbRecords.get(), &home->dbRecords());
      EXPECT_EQ(page->args.sensorManager, &home->sensorManager());
      EXPECT_EQ(page->args.permissions, &permissions) << "the program's permission service, not 'all granted'";
      EXPECT_EQ(page->args.wakeLock, &wakeLock) << "the program's display wake lock";
      if (c.route != Route::records) {
        EXPECT_EQ(page->args.source, source) << "the current source of this moment";
      }
    }
  }
}

// The permission answer is not looked at: whatever the user says, the screen opens.
TEST_F(HomeTest, RefusedPermissionsStillOpenTheScreen) {
  // Both ways to a refusal: in the first round the user accepts the explanation and the system
  // refuses, in the second the explanation itself is declined.
  for (bool acceptExplanation : {true, false}) {
    SCOPED_TRACE(acceptExplanation ? "explanation accepted, system refuses" : "explanation declined");
    opened.clear();
    permissions.entries.clear();
    permissions.refuseAll();
    start(all());
    home->sensorManager().setCurrentSensorSource(sensorWithInputs({true}));
    ASSERT_TRUE(ui->click(HomePage::kVibration));
    auto* box = qobject_cast<QMessageBox*>(ui->dialog());
    ASSERT_TRUE(box) << "the explanation comes first";
    EXPECT_TRUE(opened.empty()) << "the press waits for the answer";
    ui->screenshot("home-permissions");
    // Only one label is looked for in each round, so the other buttons of the box stay untouched.
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == (acceptExplanation ? "OK" : "Cancel")) b->click();
    }
    ui->settle();
    // Accepting leads to one system request, declining to none. The screen opens in both rounds,
    // as the checks below show.
    EXPECT_EQ(permissions.entries[Permission::storage].requests, acceptExplanation ? 1 : 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(lastOpened()->route, Route::vibration);
  }
}

TEST_F(HomeTest, CalibrationOpensWithTheSetUpsSensorAndReloadsSettingsAfterwards) {
  start(all());
  auto source = sensorWithInputs({true, true});
  home->sensorManager().setCurrentSensorSource(source);
  // A name stored for this sensor meanwhile; only a reload shows it.
  SensorSource stored;
  // The name goes on a copy. Set on the current source itself, it would show at once and the test
  // could not tell whether a reload had happened.
  stored.copy(*source);
  stored.setReadableName("Bench sensor");
  ASSERT_TRUE(home->dbSensorSource().save(stored));
  // All shown texts are joined, so an additional text in the bar fails the comparison too.
  auto barName = [&] { return home->sensorBar()->shownTexts().join("|"); };
  ASSERT_EQ(barName(), "QA-100-QV1001");

  // Closed without a choice: nothing opens, nothing reloads.
  ASSERT_TRUE(ui->click(HomePage::kCalibration));
  ASSERT_EQ(lastOpened()->route, Route::calibrationConfig);
  // finish() without a value stands for leaving the set-up with no choice made.
  lastOpened()->finish();
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), home);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(barName(), "QA-100-QV1001");

  // With a choice: the calibration screen gets the same sensor and the choice.
  ASSERT_TRUE(ui->click(HomePage::kCalibration));
  const QVariantMap choice{{"schedule", "Vibration 1g @ 159.2Hz"}, {"inputs", QVariantList{true, false}}};
  lastOpened()->finish(choice);
  ui->settle();
  // Three by now: the set-up closed without a choice, the second set-up, and the calibration it
  // led to.
  ASSERT_EQ(opened.size(), 3u);
  StandInPage* calibration = lastOpened();
  EXPECT_EQ(calibration->route, Route::calibration);
  // Compares the pointers: the calibration gets the very object that was current, not one with
  // equal contents.
  EXPECT_EQ(calibration->args.source, source);
  EXPECT_EQ(calibration->args.sensorManager, &home->sensorManager());
  EXPECT_EQ(calibration->args.calibrationChoice, choice);
  EXPECT_EQ(barName(), "QA-100-QV1001") << "no reload while the calibration is open";
  calibration->finish();
  ui->settle();
  EXPECT_EQ(barName(), "Bench sensor") << "reloaded from the sensor list once the calibration closed";
}

// A calibration saved and Back pressed at once, with a long save of the record list queued ahead
// of it on the writer: the home screen reads the sensor list again as the screen closes, and gets
// what the calibration's save writes without waiting for the writer; the record list, read
// before, answers from memory.
TEST_F(HomeTest, ACalibrationClosedWhileItsSaveWaitsShowsWhatTheSaveWrites) {
  start(all());
  auto source = sensorWithInputs({true, true});
  home->sensorManager().setCurrentSensorSource(source);
  home->dbRecords().makesureLoaded();
  FileWriter writer(ui->scheduler());
  // The current writer is global while this one is a local, so it has to be unset before the test
  // ends.
  FileWriter::setCurrent(&writer);
  ASSERT_TRUE(ui->click(HomePage::kCalibration));
  lastOpened()->finish(QVariantMap{{"schedule", "Vibration 1g @ 159.2Hz"}, {"inputs", QVariantList{true, false}}});
  ui->settle();
  StandInPage* calibration = lastOpened();
  ASSERT_EQ(calibration->route, Route::calibration);
  testing::WriterGate gate;
  // From here on, queued saves stay in the writer until gate.open().
  gate.hold(writer);
  // Lives outside the lambda because the save callbacks run only after the gate has opened, when
  // the lambda has long returned. It also records their order.
  std::vector<std::string> heard;
  const bool atOnce = testing::returnsWhileHeld(gate, [&] {
    // What the calibration screen does: its own sensor list, a result saved under the sensor.
    ASSERT_TRUE(home->dbRecords().queueSave(Preference::getRecordListFile(), [&](const FileWriteResult& r) {
      heard.push_back(r ? "list" : "list failed");
    }));
    // A list object separate from the home page's, so the new name cannot get there through shared
    // memory; the home page has to read the list again. It is gone when the lambda returns, with
    // its save still queued.
    DBSensorSourceFile own;
    SensorSource stored;
    stored.copy(*source);
    stored.setReadableName("Calibrated");
    ASSERT_TRUE(own.save(stored, [&](const FileWriteResult& r) { heard.push_back(r ? "sensor" : "sensor failed"); }));
    // Closing and settling happen inside the held section, so the home page's reload runs while
    // nothing can have been written.
    calibration->finish();
    ui->settle();
    EXPECT_TRUE(home->dbRecords().records.empty());
  });
  EXPECT_TRUE(atOnce) << "the home screen waited for the writer";
  EXPECT_EQ(ui->navigator().top(), home);
  EXPECT_EQ(home->sensorBar()->shownTexts().join("|"), "Calibrated") << "what the queued save writes";
  // The reload also gave the current source the id of its stored entry.
  EXPECT_EQ(source->databaseId, 1);
  // Without the file on disk, the name shown above can only come from the queued save.
  EXPECT_FALSE(std::filesystem::exists(dataDir() / "sensors.json")) << "the writer is still held";
  gate.open();
  testing::settleWriter(writer, ui->scheduler());
  FileWriter::setCurrent(nullptr);
  // The order in which the saves were queued: the record list went first and the sensor after it.
  EXPECT_EQ(heard, (std::vector<std::string>{"list", "sensor"}));
  // A fresh object, so this reads what reached the disk.
  DBSensorSourceFile reread;
  ASSERT_EQ(reread.loadAllSensorSources().size(), 1u);
  EXPECT_EQ(reread.loadAllSensorSources()[0]->readableName(), "Calibrated");
}

// The set-up's input choice belongs to the sensor it was made for.
TEST_F(HomeTest, CalibrationRefusesASensorChangedOrLostDuringItsSetUp) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "another sensor made current");
    opened.clear();
    start(all());
    home->sensorManager().setCurrentSensorSource(sensorWithInputs({true}));
    ASSERT_TRUE(ui->click(HomePage::kCalibration));
    StandInPage* config = lastOpened();
    if (lost) {
      loseCurrentSensor();
    } else {
      // Differs from the first sensor in device type and in number of inputs, so a choice made for
      // one input no longer fits.
      home->sensorManager().setCurrentSensorSource(sensorWithInputs({true, true}, DeviceType::Conditioner));
    }
    // A choice is handed back in both rounds, so the missing calibration screen is due to the
    // sensor and not to a cancelled set-up.
    config->finish(QVariantMap{{"schedule", "s"}, {"inputs", QVariantList{true}}});
    ui->settle();
    EXPECT_EQ(lastNotice(), "Sensor disconnected");
    EXPECT_EQ(opened.size(), 1u) << "no calibration screen";
    EXPECT_EQ(ui->navigator().top(), home);
  }
}

TEST_F(HomeTest, DrawerEntriesCloseTheDrawerAndOpenTheirScreens) {
  BuildSettings settings;
  settings.manualUrl = "https://example.org/manual";
  start(all(), settings);
  struct Case {
    const char* entry;
    std::optional<Route> route;
  };
  const Case cases[] = {
      {HomePage::kDrawerSensors, Route::sensors},
      {HomePage::kDrawerTriggers, Route::triggers},
      {HomePage::kDrawerCalibrations, Route::calibrationSchedules},
      {HomePage::kDrawerOptions, Route::options},
      {HomePage::kDrawerHelp, std::nullopt},
      {HomePage::kDrawerAbout, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_FALSE(ui->find(c.entry)) << "hidden while the drawer is closed";
    ASSERT_TRUE(ui->click(TitleBar::kMenu));
    ASSERT_TRUE(home->drawerOpen());
    // This loop keeps one home page and does not clear opened, so each case compares with the
    // count just before its click.
    const size_t before = opened.size();
    ASSERT_TRUE(ui->click(c.entry));
    EXPECT_FALSE(home->drawerOpen());
    if (c.route) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(lastOpened()->route, *c.route);
      if (*c.route == Route::options) {
        // The options screen gets the program-wide objects themselves, which is what lets it edit
        // them in place.
        EXPECT_EQ(lastOpened()->args.preference, &Preference::instance());
        EXPECT_EQ(lastOpened()->args.profile, &AnalysisProfile::instance());
      }
      if (*c.route == Route::triggers) {
        EXPECT_EQ(lastOpened()->args.profile, &AnalysisProfile::instance());
      }
      if (*c.route == Route::sensors) {
        EXPECT_EQ(lastOpened()->args.dbSensorSource.get(), &home->dbSensorSource());
      }
      lastOpened()->finish();
    } else if (std::string(c.entry) == HomePage::kDrawerHelp) {
      EXPECT_EQ(platform.links, QStringList{"https://example.org/manual"});
    } else {
      ASSERT_TRUE(qobject_cast<AboutPage*>(ui->navigator().top()));
      ui->navigator().back();
    }
    ui->settle();
    EXPECT_EQ(ui->navigator().top(), home);
  }
  // A press beside the drawer closes it, and so does Escape.
  ASSERT_TRUE(ui->click(TitleBar::kMenu));
  // The position is relative to the scrim and lies to the right of the drawer.
  QTest::mouseClick(ui->find("home.scrim"), Qt::LeftButton, {}, QPoint(500, 400));
  EXPECT_FALSE(home->drawerOpen());
  ASSERT_TRUE(ui->click(TitleBar::kMenu));
  QTest::keyClick(home, Qt::Key_Escape);
  EXPECT_FALSE(home->drawerOpen());
}

TEST_F(HomeTest, SettingsAreSavedWhenOptionsAndTriggersCloseAndAFailureIsShown) {
  start(all());
  // Options edits both objects in place; the opener saves them.
  ASSERT_TRUE(ui->click(TitleBar::kMenu));
  ASSERT_TRUE(ui->click(HomePage::kDrawerOptions));
  lastOpened()->args.preference->setEffectDigitals(6);
  lastOpened()->finish();
  ui->settle();
  // Only a preference was changed, yet both files must exist: closing the options saves the
  // preferences and the analysis profile.
  EXPECT_TRUE(std::filesystem::exists(Preference::getPreferenceFile()));
  EXPECT_TRUE(std::filesystem::exists(Preference::getAnalysisProfilePath()));
  // A second object, so the 6 has to come from the file and not from the instance edited above.
  Preference reread;
  reread.load();
  EXPECT_EQ(reread.digits, 6);
  EXPECT_TRUE(ui->notices().history().isEmpty());

  // A data folder that cannot be made (a file stands in its way): the reason reaches the user.
  ASSERT_TRUE(ui->click(TitleBar::kMenu));
  ASSERT_TRUE(ui->click(HomePage::kDrawerTriggers));
  const std::string folder = qEnvironmentVariable("QUORVANE_DATA_DIR").toStdString();
  std::ofstream(dataDir() / "plain-file") << "x";
  // Points below a regular file: no folder can be made under "plain-file", so the save fails. Set
  // only once the trigger screen is open, so that just the save on closing meets it.
  qputenv("QUORVANE_DATA_DIR", QByteArray::fromStdString((dataDir() / "plain-file" / "data").string()));
  lastOpened()->finish();
  ui->settle();
  // Restored before the checks, since a failing ASSERT leaves the test at once and the environment
  // belongs to the whole process.
  qputenv("QUORVANE_DATA_DIR", QByteArray::fromStdString(folder));
  ASSERT_EQ(ui->notices().history().size(), 1);
  EXPECT_TRUE(lastNotice().startsWith("Save failed: ")) << lastNotice().toStdString();
  EXPECT_GT(lastNotice().size(), QString("Save failed: ").size()) << "with the reason";
}

// The trigger list opened from the drawer, a trigger deleted there that frames the spectra and
// both vibration record conditions: the save after the list leaves the conditions without a
// trigger (shown as "--") and the spectra free-running, in memory and in the stored profile.
TEST_F(HomeTest, TriggerDeletedWhileRecordConditionsUseItLeavesThemWithout) {
  // The program-wide profile, the same one the trigger list edits. It is filled before start() so
  // that the home page comes up with it.
  AnalysisProfile& profile = AnalysisProfile::instance();
  auto kept = profile.triggers.createTrigger();
  profile.triggers.addTrigger(kept);
  auto hammer = profile.triggers.createTrigger();
  hammer->setName("Hammer");
  profile.triggers.addTrigger(hammer);
  profile.trigger = hammer;
  auto startVib = std::make_shared<RecordStarByTrigger>();
  startVib->trigger = hammer;
  profile.recStartVib = startVib;
  auto stopVib = std::make_shared<RecordStopByTrigger>();
  stopVib->trigger = hammer;
  // Inputs count from 0 here and from 1 in the description: this 1 is shown as "2" below, and the
  // start condition, left at its default, as "1".
  stopVib->refInput = 1;
  profile.recStopVib = stopVib;
  auto acoustic = std::make_shared<RecordStarByTrigger>();
  // The counterpart: this condition uses the trigger that stays and has to keep it.
  acoustic->trigger = kept;
  profile.recStartAc = acoustic;
  // The stored profile starts out with the references to the hammer, so the later save has to
  // replace them.
  ASSERT_TRUE(profile.save());

  PageFactories factories = all();
  factories[Route::triggers] = standardPageFactories().at(Route::triggers);
  start(std::move(factories));
  ASSERT_TRUE(ui->click(TitleBar::kMenu));
  ASSERT_TRUE(ui->click(HomePage::kDrawerTriggers));
  ASSERT_TRUE(qobject_cast<TriggersPage*>(ui->navigator().top()));
  ASSERT_EQ(labelText(*ui, "triggers.row1.title"), "Hammer");
  // Row 1 is the second trigger, as rows count from 0. The click opens its editor; deleting and
  // confirming there leads back to the list, and only leaving the list makes the home page save.
  ASSERT_TRUE(ui->click(TriggersPage::rowName(1)));
  ASSERT_TRUE(ui->click("trigger.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  ASSERT_TRUE(qobject_cast<TriggersPage*>(ui->navigator().top()));
  ASSERT_TRUE(ui->click(TitleBar::kBack));
  ASSERT_EQ(ui->navigator().top(), home);
  EXPECT_TRUE(ui->notices().history().isEmpty()) << "saved without a failure";

  const AppLocalizations& en = AppLocalizations::active();
  // Run on the profile in memory and on the one read from disk. The casts are to references, so a
  // condition that had changed its kind would throw instead of passing as one without a trigger.
  auto check = [&](const AnalysisProfile& p, const char* which) {
    SCOPED_TRACE(which);
    ASSERT_EQ(p.triggers.triggers.size(), 1u);
    EXPECT_EQ(p.trigger->type(), TriggerType::freeRun) << "the spectra run free";
    EXPECT_EQ(dynamic_cast<const RecordStarByTrigger&>(*p.recStartVib).trigger, nullptr);
    EXPECT_EQ(dynamic_cast<const RecordStopByTrigger&>(*p.recStopVib).trigger, nullptr);
    // Compares pointers: after loading as well, the condition has to refer to the profile's own
    // trigger and not to an equal copy.
    EXPECT_EQ(dynamic_cast<const RecordStarByTrigger&>(*p.recStartAc).trigger, p.triggers.triggers[0]);
    EXPECT_EQ(getRecordStartConditionDescription(en, *p.recStartVib), "Start by Trigger: --, 1");
    EXPECT_EQ(getRecordStopConditionDescription(en, *p.recStopVib), "Stop by Trigger: --, 2");
    EXPECT_EQ(getRecordStartConditionDescription(en, *p.recStartAc), "Start by Trigger: Trigger 1, 1");
  };
  check(profile, "in memory");
  AnalysisProfile stored;
  ASSERT_TRUE(stored.load()) << stored.lastError();
  check(stored, "stored");
}

TEST_F(HomeTest, ClosingTheSensorListShowsANameGivenThere) {
  start(all());
  auto source = sensorWithInputs({true});
  home->sensorManager().setCurrentSensorSource(source);
  ASSERT_TRUE(ui->click(TitleBar::kMenu));
  ASSERT_TRUE(ui->click(HomePage::kDrawerSensors));
  SensorSource renamed;
  renamed.copy(*source);
  renamed.setReadableName("Gearbox left");
  // Saved through the list handed to the screen, which is the home page's own. The current source
  // has not changed yet; it takes the name when the screen closes.
  ASSERT_TRUE(lastOpened()->args.dbSensorSource->save(renamed));
  lastOpened()->finish();
  ui->settle();
  EXPECT_EQ(ui->find(SensorLinkWidget::kName)->findChild<QLabel*>()->text(), "Gearbox left");
  EXPECT_EQ(home->sensorManager().currentSensorSource(), source) << "the current object itself took the name";
}

// Goes by code points and carries on after a miss, so one run names each character the font lacks.
void expectGlyphs(const QWidget* w, const QString& text) {
  QFontMetrics metrics(w->font());
  for (char32_t c : text.toUcs4()) {
    EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << static_cast<uint32_t>(c) << " in "
                                       << text.toStdString();
  }
}

TEST_F(HomeTest, TextsInBothLanguages) {
  struct Texts {
    const char* language;
    QStringList buttons, drawer, checks;
  };
  const Texts sets[] = {
      {"en",
       {"Vibration", "Acoustic", "Records", "Calibration"},
       {"Sensors", "Triggers", "Calibrations", "Options", "Help", "About"},
       {"Please plugin sensor", "No enabled input in current sensor!", "Sensor disconnected"}},
      {"zh",
       {"振动分析", "声学分析", "记录的数据", "传感器校准"},
       {"传感器管理", "触发管理", "校准方案", "参数设置", "帮助", "关于"},
       {"请插入您的传感器", "当前传感器没有可用的输入通道!", "传感器已经断开连接，请连接后重试。"}},
  };
  // In the same order as the label lists above, since both are walked with one index.
  const char* buttons[] = {HomePage::kVibration, HomePage::kAcoustic, HomePage::kRecords, HomePage::kCalibration};
  const char* entries[] = {HomePage::kDrawerSensors, HomePage::kDrawerTriggers, HomePage::kDrawerCalibrations,
                           HomePage::kDrawerOptions, HomePage::kDrawerHelp,     HomePage::kDrawerAbout};
  for (const Texts& t : sets) {
    SCOPED_TRACE(t.language);
    AppLocalizations::setActive(t.language);
    start(all());
    EXPECT_EQ(labelText(*ui, TitleBar::kTitle), "Quorvane") << "the title stays";
    for (int i = 0; i < 4; ++i) {
      QString name = QString(buttons[i]) + ".label";
      EXPECT_EQ(labelText(*ui, name), t.buttons[i]);
      expectGlyphs(ui->find(name), t.buttons[i]);
    }
    ui->screenshot(QString("home-%1").arg(t.language));
    ASSERT_TRUE(ui->click(TitleBar::kMenu));
    for (int i = 0; i < 6; ++i) {
      auto* entry = qobject_cast<QAbstractButton*>(ui->find(entries[i]));
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->text().trimmed(), t.drawer[i]);
      expectGlyphs(entry, t.drawer[i]);
    }
    ui->screenshot(QString("home-drawer-%1").arg(t.language));
    // Closed again so that the big buttons underneath can be clicked.
    home->closeDrawer();

    // Three refusals in the order of the expected texts: no sensor, a sensor without an enabled
    // input, and a lost one. loseCurrentSensor() comes after the third source is set and before
    // the last click.
    ASSERT_TRUE(ui->click(HomePage::kVibration));
    home->sensorManager().setCurrentSensorSource(sensorWithInputs({false}));
    ASSERT_TRUE(ui->click(HomePage::kVibration));
    home->sensorManager().setCurrentSensorSource(sensorWithInputs({true}));
    loseCurrentSensor();
    ASSERT_TRUE(ui->click(HomePage::kVibration));
    flushNotices();
    ASSERT_GE(ui->notices().history().size(), 3);
    // The "Sensor lost" notice of the bar comes between; the check messages are in order.
    QStringList checks = ui->notices().history();
    // removeAll() drops the entries equal to this text, however many there are, and keeps the
    // order of the rest.
    checks.removeAll(t.language == std::string("en") ? "Sensor lost" : "传感器已断开连接");
    EXPECT_EQ(checks, t.checks);
    // The notice bar has a font of its own, so its texts are checked against that and not against
    // the font of the buttons.
    for (const QString& text : t.checks) expectGlyphs(&ui->notices(), text);
  }
}

// Two rows of two big buttons whatever the window's shape: Vibration and Acoustic above Records
// and Calibration, each pair side by side.
TEST_F(HomeTest, TwoRowsOfTwoButtonsInPortraitAndLandscape) {
  start(all());
  // Positions are mapped to the home page, because buttons with different parents cannot be
  // compared by their own coordinates.
  auto at = [&](const char* name) { return ui->find(name)->mapTo(home, QPoint(0, 0)); };
  const struct {
    QSize window;
    const char* shot;
  } cases[] = {{{540, 960}, "home-portrait"}, {{960, 540}, "home-landscape"}, {{1280, 800}, "home-landscape-wide"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    ui->window()->resize(c.window);
    // The new size reaches the buttons only once the layout has run, so positions are read after
    // this.
    ui->settle();
    EXPECT_EQ(at(HomePage::kVibration).y(), at(HomePage::kAcoustic).y());
    EXPECT_EQ(at(HomePage::kRecords).y(), at(HomePage::kCalibration).y());
    EXPECT_LT(at(HomePage::kVibration).y(), at(HomePage::kRecords).y()) << "two rows";
    EXPECT_EQ(at(HomePage::kVibration).x(), at(HomePage::kRecords).x()) << "two columns";
    EXPECT_EQ(at(HomePage::kAcoustic).x(), at(HomePage::kCalibration).x());
    // Evenly spaced: the gaps before, between and after the two buttons of a row (each with its
    // label) are equal.
    QWidget* buttons = ui->find("home.buttons");
    ASSERT_NE(buttons, nullptr);
    auto cell = [&](const char* name) {
      // The parent holds the button together with its label, and it is this cell that is spaced
      // evenly.
      QWidget* w = ui->find(name)->parentWidget();
      return QRect(w->mapTo(buttons, QPoint(0, 0)), w->size());
    };
    const int before = cell(HomePage::kVibration).left();
    // QRect::right() is left + width - 1, hence the extra 1. Cells 100 wide at 40 and 180 give 180
    // - 139 - 1 = 40, and in a row 320 wide the gap after them is 320 - 279 - 1 = 40.
    const int between = cell(HomePage::kAcoustic).left() - cell(HomePage::kVibration).right() - 1;
    const int after = buttons->width() - cell(HomePage::kAcoustic).right() - 1;
    EXPECT_GT(before, 0);
    // Two pixels are allowed, as the free width need not divide evenly into three gaps.
    EXPECT_NEAR(between, before, 2);
    EXPECT_NEAR(after, before, 2);
    ui->screenshot(c.shot);
  }
}

}  // namespace
}  // namespace quorvane
