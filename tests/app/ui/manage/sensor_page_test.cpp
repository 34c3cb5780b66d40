/*
 * Drives the sensor page through a window and checks the three places a change can land: the
 * page's editing copy, the source object its opener passed in, and the JSON files. The fixture's
 * open() builds the window and pushes the page; helpers then type, click and read texts by object
 * name, and stored entries are parsed with Qt's JSON reader. Edits stay in the copy until a save,
 * which carries them into the source even when writing the file fails. Where a test removes
 * sensors.json it also refreshes db, so that memory and disk agree.
 */
#include "app/ui/manage/page_sensor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/db_transducers.h"
#include "app/model/preference.h"
#include "app/ui/calibration/page_calibration_result.h"
#include "app/ui/manage/page_transducer.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/app/ui/manage/sensor_fixtures.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/qt_print.h"
#include "tests/support/small_disk_screens.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::enter;
using testing::rowLabel;
using testing::rowValue;
using testing::UiHarness;

// The result stored with transducer 2 in writeTransducers(). Months count from 1, so M 2 and D 7
// show up as "2026-2-7" on the date button.
const std::string kCalibrated =
    R"({"time": {"Y": 2026, "M": 2, "D": 7, "h": 10, "m": 5}, "origin": {"v": 10.2, "l": "mV", "r": "m/s^2"},)"
    R"( "refUnit": "m/s^2", "list": [{"f": 159.2, "m": 10.0, "rv": 10.0}]})";

// Holds one sensor store that the test and the page share, and the page opened last. page is a
// plain pointer into the current window: it goes stale with the next open(), and the tests do not
// use it once the page has been left.
class SensorPageTest : public testing::ManageScreenTest {
 protected:
  std::filesystem::path sensorsFile() const { return dataDir() / "sensors.json"; }
  std::filesystem::path transducersFile() const { return dataDir() / "transducers.json"; }

  // The connected accelerometer as the sensor manager makes it.
  std::shared_ptr<SensorSource> liveAccelerometer() {
    // Each call builds a separate source, so edits made through one page never leak into the next
    // case of a loop.
    auto source = std::make_shared<SensorSource>();
    DbTransducers transducers;
    source->fromBrelixDevice(testing::accelerometerDevice(), *db, transducers);
    return source;
  }
  // A conditioner stored with unlinked transducer records, read back from the sensor list.
  std::shared_ptr<SensorSource> storedConditioner() {
    SensorSource c;
    c.manufacture = "Brelix";
    c.product = "CND300";
    c.sn = "XY9876";
    c.deviceType = DeviceType::Conditioner;
    c.inputs.resize(2);
    for (InputChannel& input : c.inputs) input.sensitivity.setAsBrelixChannel({5000, 1.0, "V"}, true);
    // Only a non-fatal check is possible here, because a fatal one cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(db->save(c));
    db->refresh();
    // The entry just saved is the last one. This matters in TextsInBothLanguages, where a saved
    // accelerometer already stands before it.
    return db->loadAllSensorSources().back();
  }
  // Call this before the page is opened. nextId is one past the ids in use, so a transducer added
  // by a test cannot collide with 1 or 2. Only the second entry has a name and a calibration
  // result, which gives the chooser one row of each kind.
  void writeTransducers() {
    testing::writeText(
        transducersFile(),
        "{\"nextId\": 3, \"transducers\": [" +
            testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "", 10.2, "mV", "m/s^2") + ", " +
            testing::transducerJson(2, "Left arm", "Acme", "ACC-100", "S43", "", 9.8, "mV", "m/s^2", kCalibrated) +
            "]}");
  }
  // Replaces the window of an earlier call together with its pages and notices, so a test can open
  // several sources in turn and each notices() list starts empty.
  SensorPage* open(std::shared_ptr<SensorSource> source) {
    ui = std::make_unique<UiHarness>();
    // A plain page goes underneath, so that leaving the sensor page has somewhere to return to.
    ui->navigator().push(new Page);
    page = new SensorPage(db, std::move(source));
    closed = false;
    // The callback runs when the page is left, which is how a test tells a closed page from one
    // still waiting for an answer.
    ui->navigator().push(page, [this](PageResult) { closed = true; });
    ui->settle();
    return page;
  }
  QString buttonText(const QString& name) const {
    auto* b = qobject_cast<QAbstractButton*>(ui->find(name));
    return b ? b->text() : QStringLiteral("<none>");
  }
  QString tileText(const QString& name) const {
    auto* t = qobject_cast<WidgetStatefulTileListTextButton*>(ui->find(name));
    return t ? t->value() : QStringLiteral("<none>");
  }
  void typeName(const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(ui->find("sensor.name"));
    ASSERT_TRUE(edit);
    // With everything selected, the first key replaces the old text. Real key events are used so
    // that the field reports an edit as it would for a user.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    ui->settle();
  }
  // The rows of the open selection dialog: options, then the extra entries.
  QStringList dialogRows() const {
    QStringList rows;
    QDialog* d = ui->dialog("dialog.selection");
    // Rows are numbered from 0 without gaps, so the first number not found ends the list. With no
    // dialog open the list is empty.
    for (int i = 0; d; ++i) {
      auto* b = d->findChild<QAbstractButton*>(QStringLiteral("dialog.option.%1").arg(i));
      if (!b) break;
      rows << b->text();
    }
    return rows;
  }
  // Clicks the first row with exactly this text. False means that no dialog is open or no row
  // matches, and nothing was clicked.
  bool pickRow(const QString& text) {
    QDialog* d = ui->dialog("dialog.selection");
    for (int i = 0; d; ++i) {
      auto* b = d->findChild<QAbstractButton*>(QStringLiteral("dialog.option.%1").arg(i));
      if (!b) break;
      if (b->text() == text) {
        b->click();
        ui->settle();
        // Leaves at once after the click, since the dialog and its buttons may be gone by now.
        return true;
      }
    }
    return false;
  }
  // The stored entries of sensors.json as an independent reader sees them.
  QJsonArray storedSensors() const {
    QJsonArray entries;
    // Each element of "sensors" is a string that itself holds a JSON object, so it is parsed a
    // second time. A missing file gives an empty array.
    for (const QJsonValue& v : testing::readJsonFile(sensorsFile()).object()["sensors"].toArray()) {
      entries.append(QJsonDocument::fromJson(v.toString().toUtf8()).object());
    }
    return entries;
  }
  void back() {
    ui->navigator().back();
    ui->settle();
  }
  // Every notice given so far, once each has had its turn on screen.
  QStringList notices() {
    // Time is advanced by one display period per waiting notice. The limit of 8 keeps a queue that
    // never empties from hanging the test.
    for (int i = 0; i < 8 && ui->notices().waiting() > 0; ++i) ui->advance(NotificationBar::kShowTime);
    return ui->notices().history();
  }

  std::shared_ptr<DBSensorSourceFile> db = std::make_shared<DBSensorSourceFile>();
  SensorPage* page = nullptr;
  bool closed = false;
};

// Follows one entry through three saves: without a change, as a new entry, and as an update. The
// number of stored entries must stay at one after the last, which shows that the id given by the
// first write is used again.
TEST_F(SensorPageTest, SaveStoresTheNameOnceAndUpdatesAfter) {
  auto source = liveAccelerometer();
  ASSERT_EQ(source->inputs.size(), 2u);
  ASSERT_EQ(source->inputs[0].sensitivity.digitalInput.toString(), "40000/1 m/s^2");
  open(source);
  EXPECT_EQ(qobject_cast<QLineEdit*>(ui->find("sensor.name"))->text(), "QA-100-QV1001");
  EXPECT_EQ(rowValue(*ui, "sensor.manufacture"), "Brelix");
  EXPECT_EQ(rowValue(*ui, "sensor.modelSN"), "QA-100-QV1001");
  EXPECT_EQ(rowValue(*ui, "sensor.input1"), "40000/1 m/s^2");
  EXPECT_EQ(buttonText("sensor.input1.date"), "None");
  // There is no calibration result yet, so there is nothing to reset.
  EXPECT_FALSE(ui->find("sensor.input1.reset"));
  EXPECT_FALSE(ui->find("sensor.transducer1")) << "not a conditioner";
  ASSERT_TRUE(ui->find("sensor.channels"));
  ui->screenshot("sensor-live-en");

  ASSERT_TRUE(ui->click("sensor.save"));
  EXPECT_EQ(notices(), QStringList{"Nothing changed"});
  // A save without changes must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(sensorsFile()));

  // Typing and restoring the text is a change; the default name is stored empty.
  typeName("Gearbox");
  typeName("QA-100-QV1001");
  EXPECT_TRUE(page->changed());
  ASSERT_TRUE(ui->click("sensor.save"));
  EXPECT_EQ(notices().last(), "Save sensor success");
  EXPECT_FALSE(page->changed());
  // The new id has to reach both the opener's source and the page's own copy. The next save starts
  // from that copy, and without the id it would look like a new entry again.
  EXPECT_EQ(source->databaseId, 1);
  EXPECT_EQ(page->sensorSourceEditing().databaseId, 1);
  QJsonArray stored = storedSensors();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].toObject()["name"].toString(), "");
  EXPECT_EQ(stored[0].toObject()["databaseId"].toInt(), 1);
  // The stored name is empty, yet the field still shows the default built from model and serial
  // number.
  EXPECT_EQ(qobject_cast<QLineEdit*>(ui->find("sensor.name"))->text(), "QA-100-QV1001");

  // A second save updates that entry; an input switched off is kept.
  typeName("Gearbox");
  // Widget names count inputs from 1 and the arrays from 0, so "enabled2" is inputs[1] in the
  // checks below.
  qobject_cast<QCheckBox*>(ui->find("sensor.enabled2"))->click();
  ASSERT_TRUE(ui->click("sensor.save"));
  // The earlier array is a snapshot of the file, so it has to be read again after the save.
  stored = storedSensors();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].toObject()["name"].toString(), "Gearbox");
  EXPECT_FALSE(stored[0].toObject()["inputs"].toArray()[1].toObject()["enabled"].toBool());
  EXPECT_EQ(source->name, "Gearbox") << "the opener's source holds the edits";
  EXPECT_FALSE(source->inputs[1].enabled);
}

// Removing a result can restore the factory value only while the device is there to supply it. A
// stored entry has no device, so it loses the result but keeps the calibrated count.
TEST_F(SensorPageTest, DeletedDigitalResultGoesBackToTheFactoryValueOnlyWithTheDevice) {
  struct Case {
    const char* what;
    bool live;
    bool viaReset;  // the reset button instead of the result screen
    QString afterwards;
  };
  const Case cases[] = {
      {"live source, result deleted", true, false, "40000/1 m/s^2"},
      {"live source, reset", true, true, "40000/1 m/s^2"},
      {"stored entry, result deleted", false, false, "41000/1 m/s^2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto live = liveAccelerometer();
    // The count agrees with the result set next: a reading of 10.25 against a reference of 10
    // turns the factory 40000 into 40000 * 10.25 / 10 = 41000.
    live->inputs[0].sensitivity.digitalInput.count = 41000;
    live->inputs[0].sensitivity.digitalInput.calibrate =
        testing::result("m/s^2", 40000, "", "m/s^2", {{159.2, 10.25, 10}});
    std::shared_ptr<SensorSource> source = live;
    if (!c.live) {
      // Id 0 makes the save add a new entry instead of looking for one to update.
      live->databaseId = 0;
      ASSERT_TRUE(db->save(*live));
      db->refresh();
      // The two live cases before this one never save, so the stored entry is the only one.
      source = db->loadAllSensorSources().front();
      ASSERT_FALSE(source->device);
    }
    open(source);
    EXPECT_EQ(rowValue(*ui, "sensor.input1"), "41000/1 m/s^2");
    EXPECT_EQ(buttonText("sensor.input1.date"), "2026-3-14");
    // The reset button needs both a result and a connected device.
    EXPECT_EQ(ui->find("sensor.input1.reset") != nullptr, c.live);
    EXPECT_FALSE(ui->find("sensor.input2.reset")) << "no result on the second input";
    if (c.live) ui->screenshot("sensor-live-result-en");
    if (c.viaReset) {
      ASSERT_TRUE(ui->click("sensor.input1.reset"));
    } else {
      ASSERT_TRUE(ui->click("sensor.input1.date"));
      ASSERT_TRUE(qobject_cast<CalibrationResultPage*>(ui->navigator().top()));
      EXPECT_EQ(rowValue(*ui, "result.channel"), "Input 1");
      ASSERT_TRUE(ui->click("result.delete"));
      ASSERT_TRUE(ui->click("dialog.ok"));
      // Confirming the deletion closes the result screen as well, which leads straight back to the
      // same sensor page.
      ASSERT_EQ(ui->navigator().top(), page);
    }
    EXPECT_EQ(rowValue(*ui, "sensor.input1"), c.afterwards);
    EXPECT_EQ(buttonText("sensor.input1.date"), "None");
    EXPECT_FALSE(ui->find("sensor.input1.reset"));
    EXPECT_TRUE(page->changed());
    // The page works on a copy, so the opener's source still holds the result that the page has
    // just dropped.
    EXPECT_TRUE(source->inputs[0].sensitivity.digitalInput.calibrate) << "only the copy, until a save";
  }
}

TEST_F(SensorPageTest, InputsAndKinds) {
  // One input: no channel choice. A microphone: header and a disabled Save only.
  auto one = liveAccelerometer();
  one->inputs.resize(1);
  open(one);
  EXPECT_FALSE(ui->find("sensor.channels"));
  EXPECT_FALSE(ui->find("sensor.enabled1"));
  EXPECT_TRUE(ui->find("sensor.input1"));

  // A microphone cannot be edited here: the name and Save are disabled and no input row is shown,
  // although the source has one input.
  auto mic = std::make_shared<SensorSource>();
  mic->product = "Headset";
  mic->sn = "";
  mic->deviceType = DeviceType::Mic;
  mic->inputs.resize(1);
  open(mic);
  EXPECT_FALSE(ui->find("sensor.name")->isEnabled());
  EXPECT_FALSE(ui->find("sensor.save")->isEnabled());
  EXPECT_FALSE(ui->find("sensor.input1"));
  EXPECT_EQ(ui->find("sensor.icon")->property("icon").toString(), "microphone");
  // Nothing was changed, so the page closes without the save question.
  back();
  EXPECT_TRUE(closed) << "nothing to ask";
}

// Walks one conditioner through the chooser: link, unlink, then add an entry from within it. The
// transducer file is written first so that both stored entries are on offer.
TEST_F(SensorPageTest, ConditionerLinksTransducers) {
  writeTransducers();
  auto source = storedConditioner();
  open(source);
  EXPECT_EQ(ui->find("sensor.icon")->property("icon").toString(), "conditioner");
  EXPECT_EQ(tileText("sensor.transducer1"), "--");
  EXPECT_EQ(buttonText("sensor.transducer1.date"), "None");
  ui->screenshot("sensor-conditioner-en");

  // An entry without a name is shown as model and serial number, one with a name by that name; the
  // sensitivity follows in brackets.
  const QString first = "ACC-100-S42 (10.2 mV/(m/s^2))";
  const QString second = "Left arm (9.8 mV/(m/s^2))";
  ASSERT_TRUE(ui->click("sensor.transducer1"));
  EXPECT_EQ(ui->dialog()->windowTitle(), "Select transducer");
  EXPECT_EQ(dialogRows(), QStringList({first, second, "Add Transducer", "Don't use transducer"}));
  ASSERT_TRUE(pickRow(second));
  EXPECT_EQ(tileText("sensor.transducer1"), second);
  EXPECT_EQ(buttonText("sensor.transducer1.date"), "2026-2-7");
  EXPECT_TRUE(page->changed());
  ui->screenshot("sensor-conditioner-linked-en");

  // The chooser marks the linked entry; "Don't use transducer" unlinks.
  ASSERT_TRUE(ui->click("sensor.transducer1"));
  // Rows count from 0, so this is the second one, "Left arm", which was linked above.
  auto* marked = ui->dialog()->findChild<QAbstractButton*>("dialog.option.1");
  EXPECT_TRUE(marked && marked->isChecked());
  ASSERT_TRUE(pickRow("Don't use transducer"));
  EXPECT_EQ(tileText("sensor.transducer1"), "--");
  EXPECT_EQ(buttonText("sensor.transducer1.date"), "None");
  // Unlinking clears the link but keeps the input's transducer record, so the pointer must still
  // be set.
  ASSERT_TRUE(page->sensorSourceEditing().inputs[0].sensitivity.transducer);
  EXPECT_FALSE(page->sensorSourceEditing().inputs[0].sensitivity.transducer->linked()) << "the record stays";

  // "Add Transducer": a new entry is saved, nothing is linked, the next chooser offers it.
  ASSERT_TRUE(ui->click("sensor.transducer2"));
  ASSERT_TRUE(pickRow("Add Transducer"));
  ASSERT_TRUE(qobject_cast<TransducerPage*>(ui->navigator().top()));
  ASSERT_TRUE(enter(*ui, "transducer.model", "NEW-1"));
  ASSERT_TRUE(ui->click("transducer.save"));
  // The new transducer is already saved, so its page closes without a question.
  back();
  ASSERT_EQ(ui->navigator().top(), page);
  // Adding an entry does not choose it for the input; the user has to pick it in the chooser.
  EXPECT_EQ(tileText("sensor.transducer2"), "--");
  ASSERT_TRUE(ui->click("sensor.transducer2"));
  // The new entry has no serial number, which leaves the dash at the end of "NEW-1-". It comes
  // after the stored entries and before the two fixed rows.
  EXPECT_EQ(dialogRows(), QStringList({first, second, "NEW-1- (1.0 mV/mV)", "Add Transducer", "Don't use transducer"}));
  // Closing the chooser without a choice must leave the input unlinked.
  testing::dismiss(*ui);
  EXPECT_EQ(tileText("sensor.transducer2"), "--");
}

// A transducer result deleted here is written to the transducer list with the save, so the next
// reload does not bring it back.
TEST_F(SensorPageTest, DeletedTransducerResultReachesTheTransducerList) {
  writeTransducers();
  auto source = storedConditioner();
  open(source);
  ASSERT_TRUE(ui->click("sensor.transducer1"));
  ASSERT_TRUE(pickRow("Left arm (9.8 mV/(m/s^2))"));
  ASSERT_TRUE(ui->click("sensor.transducer1.date"));
  EXPECT_EQ(rowValue(*ui, "result.name"), "Left arm");
  ASSERT_TRUE(ui->click("result.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  EXPECT_EQ(buttonText("sensor.transducer1.date"), "None");
  ASSERT_TRUE(ui->click("sensor.save"));
  EXPECT_EQ(notices().last(), "Save sensor success");
  // The list keeps its order, so index 1 is still the entry with id 2. Its result must be null
  // while its other data, such as the name, stays.
  const QJsonArray list = testing::readJsonFile(transducersFile()).object()["transducers"].toArray();
  ASSERT_EQ(list.size(), 2);
  EXPECT_TRUE(list[1].toObject()["calibrate"].isNull());
  EXPECT_EQ(list[1].toObject()["name"].toString(), "Left arm");

  // A fresh list reads the file anew, so the check cannot be met by something still held in
  // memory.
  DbTransducers reread;
  reread.refresh();
  ASSERT_TRUE(reread.find(2));
  EXPECT_FALSE(reread.find(2)->calibrate);
  db->refresh();
  const auto& link = db->loadAllSensorSources().front()->inputs[0].sensitivity.transducer;
  ASSERT_TRUE(link && link->linked());
  EXPECT_EQ(link->transducer->id, 2);
  EXPECT_FALSE(link->transducer->calibrate);
}

// A save that fails is told with its cause; the edit stays and leaving still asks.
TEST_F(SensorPageTest, FailedSaveIsToldWithItsCauseAndLeavingStillAsks) {
  struct Case {
    const char* what;
    bool fullDisk;  // else the entry to update is no longer stored
    QString told;
  };
  // The causes differ in where the save stops: the first finds no entry to update, the second
  // fails when the file is written.
  const Case cases[] = {
      {"an entry no longer stored", false, "Save sensor failed: Not sensor source found while update"},
      {"a full disk", true, "Save sensor failed: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dataDir().string();
    // The body reports through check instead of the test macros, because it has to run in both
    // settings below, and each hands back a single number with 0 for success.
    auto body = [&](testing::ChildChecks& check) {
      auto source = liveAccelerometer();
      // The store is empty, so id 7 asks for an update of an entry that does not exist.
      if (!c.fullDisk) source->databaseId = 7;
      open(source);
      // The disk is filled only after the page is open, so that it is the save that runs out of
      // space and not the setup.
      if (c.fullDisk && !check(testing::fillToLastBlock(folder + "/filler"), "the rest of the disk is taken")) return;
      typeName("Gearbox");
      ui->click("sensor.save");
      check(notices() == QStringList{c.told}, "told: " + notices().join("|").toStdString());
      check(page->changed(), "still changed");
      // The values are copied into the source before the write, and a failure does not take them
      // back.
      check(source->name == "Gearbox", "the source keeps the copied values");
      back();
      check(ui->dialog("dialog.confirm") != nullptr, "leaving asks");
      // Answering No still closes the page, even though the edit was never stored.
      ui->click("dialog.cancel");
      check(closed, "closed");
    };
    // On the full disk the body runs in a 64k file system over the data folder; otherwise the
    // lambda is called on the spot and returns its count of failed checks.
    const int answer = c.fullDisk ? testing::onSmallDiskWithScreens(folder, "64k", body) : [&] {
      testing::ChildChecks check;
      body(check);
      return check.failures();
    }();
    // The first case has already been checked by the time this can skip the test.
    if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

// All three answers close the page, and only Yes writes. Dismissing the question counts as No and
// does not keep the user on the page.
TEST_F(SensorPageTest, LeaveQuestion) {
  struct Case {
    const char* what;
    const char* press;  // nullptr: dismissed
    bool written;
  };
  const Case cases[] = {{"No", "dialog.cancel", false}, {"dismissed", nullptr, false}, {"Yes", "dialog.ok", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no file and an empty store, so the existence check at the end speaks
    // for this case alone.
    std::filesystem::remove(sensorsFile());
    db->refresh();
    open(liveAccelerometer());
    typeName("Gearbox");
    back();
    ASSERT_TRUE(ui->dialog("dialog.confirm"));
    if (c.press) {
      ASSERT_TRUE(ui->click(c.press));
    } else {
      ui->pressEscape();
      ui->settle();
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::filesystem::exists(sensorsFile()), c.written);
    // A save made by the question gives the same notice as the Save button; without a save there
    // is no notice at all.
    EXPECT_EQ(notices(), c.written ? QStringList{"Save sensor success"} : QStringList{});
  }
}

// Runs the same tour once per language: live sensor, failing save with the leave question, then
// the conditioner and its chooser. Each round sets the language before it opens a page and removes
// the sensor file at its end, while the transducer file is only read and serves both rounds.
TEST_F(SensorPageTest, TextsInBothLanguages) {
  struct Texts {
    const char* language;
    QString title, name, manufacture, modelSN, channels, input1, date, none, reset, transducer1, dash, chooser, add,
        dontUse, save, nothing, success, failed, question, questionTitle, yes, no;
  };
  const Texts sets[] = {
      {"en",
       "Edit Sensor",
       "Name",
       "Manufacture",
       "Model & SN",
       "Channels Enabled",
       "Input 1",
       "Calibration Date",
       "None",
       "Reset to Default",
       "Transducer 1",
       "--",
       "Select transducer",
       "Add Transducer",
       "Don't use transducer",
       "Save",
       "Nothing changed",
       "Save sensor success",
       "Save sensor failed: Not sensor source found while update",
       "Save before exit?",
       "Notification",
       "Yes",
       "No"},
      {"zh",
       "编辑传感器",
       "名称",
       "制造商",
       "型号和序列号",
       "选择通道",
       "输入 1",
       "校准日期",
       "无",
       "重置",
       "传感器 1",
       "--",
       "选择传感器",
       "添加传感器",
       "不使用传感器",
       "保存",
       "没有数据需要保存",
       "保存传感器成功",
       "保存传感器失败：更新时找不到该传感器",
       "信息已修改，是否保存后再返回？",
       "注意",
       "是",
       "否"},
  };
  writeTransducers();
  for (const Texts& t : sets) {
    SCOPED_TRACE(t.language);
    AppLocalizations::setActive(t.language);
    const QString lang = t.language;

    // The live accelerometer with a result on its first input.
    auto live = liveAccelerometer();
    // The result is there only to bring up the reset button. Reading and reference are both 10, so
    // it fits the unchanged factory value of 40000.
    live->inputs[0].sensitivity.digitalInput.calibrate =
        testing::result("m/s^2", 40000, "", "m/s^2", {{159.2, 10, 10}});
    open(live);
    EXPECT_EQ(page->findChild<TitleBar*>()->title(), t.title);
    // The label beside the name field is looked up without an object name: a null name matches the
    // first label found under the field's parent.
    EXPECT_EQ(testing::labelText(ui->find("sensor.name")->parentWidget(), QString()), t.name);
    EXPECT_EQ(rowLabel(*ui, "sensor.manufacture"), t.manufacture);
    EXPECT_EQ(rowLabel(*ui, "sensor.modelSN"), t.modelSN);
    EXPECT_EQ(qobject_cast<QLabel*>(ui->find("sensor.channels"))->text(), t.channels);
    EXPECT_EQ(buttonText("sensor.enabled1"), t.input1);
    EXPECT_EQ(rowLabel(*ui, "sensor.input1"), t.input1);
    EXPECT_EQ(buttonText("sensor.input2.date"), t.none);
    EXPECT_EQ(buttonText("sensor.input1.reset"), t.reset);
    EXPECT_EQ(buttonText("sensor.save"), t.save);
    // Matching text alone would not show whether the font can draw it, which matters for the
    // Chinese set.
    for (const QString& s : {t.title, t.channels, t.reset, t.none, t.modelSN}) testing::expectGlyphs(page, s);
    ui->screenshot("sensor-live-" + lang);
    ASSERT_TRUE(ui->click("sensor.save"));
    typeName("Gearbox");
    ASSERT_TRUE(ui->click("sensor.save"));
    // The two saves must be told in this order: first the one without changes, then the one after
    // typing.
    EXPECT_EQ(notices(), QStringList({t.nothing, t.success}));
    testing::expectGlyphs(&ui->notices(), t.success);
    auto failing = liveAccelerometer();
    // The only stored entry is the accelerometer saved above, so an update of 99 fails.
    failing->databaseId = 99;
    open(failing);
    typeName("X");
    ASSERT_TRUE(ui->click("sensor.save"));
    back();
    QDialog* d = ui->dialog("dialog.confirm");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), t.questionTitle);
    EXPECT_EQ(testing::labelText(d, "dialog.message"), t.question);
    testing::expectGlyphs(d, t.question);
    EXPECT_EQ(buttonText("dialog.ok"), t.yes);
    EXPECT_EQ(buttonText("dialog.cancel"), t.no);
    ui->screenshot("sensor-leave-question-" + lang);
    ASSERT_TRUE(ui->click("dialog.cancel"));
    // The failure is told once. Answering No must not try the save again.
    EXPECT_EQ(notices(), QStringList{t.failed});

    // The conditioner's rows and chooser.
    db->refresh();
    open(storedConditioner());
    auto* tile = ui->find("sensor.transducer1");
    EXPECT_EQ(testing::labelText(tile, "tile.title"), t.transducer1);
    EXPECT_EQ(tileText("sensor.transducer1"), t.dash);
    ui->screenshot("sensor-conditioner-" + lang);
    ASSERT_TRUE(ui->click("sensor.transducer1"));
    EXPECT_EQ(ui->dialog()->windowTitle(), t.chooser);
    // The first two rows are the stored transducers, whose texts do not depend on the language;
    // only the fixed rows after them are compared.
    EXPECT_EQ(dialogRows().mid(2), QStringList({t.add, t.dontUse}));
    ui->screenshot("sensor-chooser-" + lang);
    testing::dismiss(*ui);
    // Opening and dismissing the chooser is not a change, so this save has nothing to store.
    ASSERT_TRUE(ui->click("sensor.save"));
    EXPECT_EQ(notices(), QStringList{t.nothing});
    // Clears this round's accelerometer and conditioner, so the next language starts from an empty
    // store.
    std::filesystem::remove(sensorsFile());
    db->refresh();
  }
}

}  // namespace
}  // namespace quorvane
