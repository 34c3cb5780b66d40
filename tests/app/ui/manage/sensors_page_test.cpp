/*
 * Drives the sensor list screen through a UI harness and compares its cards, its notices and the
 * two JSON files behind it. A test first puts data in the data folder, through a separate
 * DBSensorSourceFile or as raw text, then pushes a SensorsPage over a plain Page and finds widgets
 * by object name. Changes go through the real editor screens: click a card, type, save or answer
 * the leaving question, then read the card again. The files have to be in place before the page is
 * pushed, because it reads them on opening. The two damage tests build the screen themselves, so
 * that KeptAsideNotices is there before that first read.
 */
#include "app/ui/manage/page_sensors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/db_transducers.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_sensor.h"
#include "app/ui/manage/page_transducer.h"
#include "app/ui/shell/kit/kept_aside_notices.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/app/ui/manage/sensor_fixtures.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui_harness.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using testing::enter;
using testing::UiHarness;

// Holds one harness, one sensor list and the page now on screen. page is a plain pointer into the
// current harness, so it goes stale once ui is replaced or reset; open() renews both together,
// while db lives on from one open() to the next.
class SensorsPageTest : public testing::ManageScreenTest {
 protected:
  std::filesystem::path transducersFile() const { return dataDir() / "transducers.json"; }
  // Stores these sensors in sensors.json through a list of their own.
  void storeSensors(std::vector<SensorSource> sources) {
    // Not the fixture's db: what the page shows later has to come through the file, not from
    // memory that db already holds.
    DBSensorSourceFile writer;
    // ASSERT_TRUE returns from this helper only. After a failed save the calling test still goes
    // on, with fewer sensors stored than it asked for.
    for (SensorSource& s : sources) ASSERT_TRUE(writer.save(s));
  }
  static SensorSource sensor(std::string manu, std::string product, std::string sn, DeviceType type, int inputs) {
    SensorSource s;
    s.manufacture = std::move(manu);
    s.product = std::move(product);
    s.sn = std::move(sn);
    s.deviceType = type;
    s.inputs.resize(inputs);
    // All inputs get the same calibration, which a card prints as "40000/1 m/s^2". Two inputs give
    // that text twice, joined by "; ", and no inputs give an empty line.
    for (InputChannel& input : s.inputs) input.sensitivity.setAsBrelixChannel({40000, 1.0, "m/s^2"}, false);
    return s;
  }
  // The plain Page underneath gives back() a screen to return to. A second call builds the new
  // harness first and drops the old one on assignment, so pointers taken from the earlier screen
  // must not be used afterwards.
  SensorsPage* open() {
    ui = std::make_unique<UiHarness>();
    ui->navigator().push(new Page);
    page = new SensorsPage(db);
    ui->navigator().push(page);
    ui->settle();
    return page;
  }
  // name, identifier and sensitivity lines of a card, and its icon name with its size.
  QStringList card(const QString& name) const {
    QWidget* c = ui->find(name);
    // A missing card yields a one-element list, so a comparison fails with a readable text instead
    // of a null pointer being followed.
    if (!c) return {"<no card>"};
    auto* icon = c->findChild<QLabel*>("card.icon");
    return {testing::labelText(c, "card.name"), testing::labelText(c, "card.identifier"),
            testing::labelText(c, "card.sensitivity"),
            icon->property("icon").toString() + "@" + icon->property("iconSize").toString()};
  }
  // Counts upwards from 0 and stops at the first number without a widget. With cards 0, 1 and 3
  // the answer would be 2, so the result relies on numbering without gaps.
  int cards(const char* prefix) const {
    int n = 0;
    while (ui->find(QStringLiteral("%1%2").arg(prefix).arg(n))) ++n;
    return n;
  }
  // An editor with unsaved edits does not close here but asks first; the caller then has to click
  // dialog.ok or dialog.cancel.
  void back() {
    ui->navigator().back();
    ui->settle();
  }

  std::shared_ptr<DBSensorSourceFile> db = std::make_shared<DBSensorSourceFile>();
  SensorsPage* page = nullptr;
};

TEST_F(SensorsPageTest, NoFilesShowTitleAndAddButtonOnly) {
  open();
  EXPECT_EQ(cards("sensors.card."), 0);
  EXPECT_EQ(cards("sensors.transducer."), 0);
  EXPECT_TRUE(ui->find("sensors.add"));
  EXPECT_EQ(page->findChild<TitleBar*>()->title(), "Sensors");
  ui->screenshot("sensors-empty-en");
}

TEST_F(SensorsPageTest, CardsShowWhatIsStored) {
  // The blanks around the manufacture, product and serial number are deliberate: the card is
  // expected to show "Brelix-QA-100-QV1002" without them.
  SensorSource named = sensor(" Brelix ", " QA-100", "QV1002 ", DeviceType::Sensor, 1);
  named.name = "Gearbox";
  storeSensors({sensor("Brelix", "", "QV1001", DeviceType::Sensor, 2), named,
                sensor("Brelix", "CND300", "XY9876", DeviceType::Conditioner, 1),
                sensor("", "Headset", "", DeviceType::Mic, 1), sensor("", "Box", "7", DeviceType::None, 0)});
  // Written as raw text, so the cards are checked against known file contents and not against what
  // the editor would save. nextId is 4 because ids 1 to 3 are taken.
  testing::writeText(transducersFile(),
                     "{\"nextId\": 4, \"transducers\": [" +
                         testing::transducerJson(1, "", "", "", "", "", 1.0, "mV", "mV") + ", " +
                         testing::transducerJson(2, "", "Acme", "ACC-100", "S42", "M", 10.2, "mV", "m/s^2") + ", " +
                         testing::transducerJson(3, "Left arm", "Acme", "ACC-100", "S43", "", 100, "mV", "g") + "]}");
  open();
  struct Case {
    const char* card;
    QStringList lines;
  };
  // A stored name wins over the one made from the parts. Without it, an empty model or serial
  // number keeps its dash, while an empty mark drops out together with its dash: all parts empty
  // gives "-" and "--", and mark M gives "ACC-100-S42-M". A unit that is itself a quotient is put
  // in brackets, as in "10.2 mV/(m/s^2)", and a whole sensitivity still gets a decimal, so 100
  // reads "100.0".
  const Case cases[] = {
      {"sensors.card.0", {"-QV1001", "Brelix--QV1001", "40000/1 m/s^2; 40000/1 m/s^2", "velumet@64"}},
      {"sensors.card.1", {"Gearbox", "Brelix-QA-100-QV1002", "40000/1 m/s^2", "velumet@64"}},
      {"sensors.card.2", {"CND300-XY9876", "Brelix-CND300-XY9876", "40000/1 m/s^2", "conditioner@64"}},
      {"sensors.card.3", {"Headset-", "-Headset-", "40000/1 m/s^2", "microphone@64"}},
      {"sensors.card.4", {"Box-7", "-Box-7", "", "device@32"}},
      {"sensors.transducer.0", {"-", "--", "1.0 mV/mV", "transducer@64"}},
      {"sensors.transducer.1", {"ACC-100-S42-M", "Acme-ACC-100-S42-M", "10.2 mV/(m/s^2)", "transducer@64"}},
      {"sensors.transducer.2", {"Left arm", "Acme-ACC-100-S43", "100.0 mV/g", "transducer@64"}},
  };
  for (const Case& c : cases) EXPECT_EQ(card(c.card), c.lines) << c.card;
  EXPECT_EQ(cards("sensors.card."), 5);
  EXPECT_EQ(cards("sensors.transducer."), 3);
  ui->screenshot("sensors-en");
  // The language is switched before the page is built again, so the title and tooltip of the new
  // page are the ones compared.
  AppLocalizations::setActive("zh");
  open();
  EXPECT_EQ(page->findChild<TitleBar*>()->title(), "传感器管理");
  EXPECT_EQ(qobject_cast<QPushButton*>(ui->find("sensors.add"))->toolTip(), "添加传感器");
  testing::expectGlyphs(page->findChild<TitleBar*>(), "传感器管理");
  ui->screenshot("sensors-zh");
}

TEST_F(SensorsPageTest, EditorsChangeWhatTheListShows) {
  storeSensors({sensor("Brelix", "QA-100", "QV1001", DeviceType::Sensor, 1)});
  open();
  EXPECT_EQ(qobject_cast<QPushButton*>(ui->find("sensors.add"))->toolTip(), "Add Transducer");

  // A new transducer from the add button.
  ASSERT_TRUE(ui->click("sensors.add"));
  auto* editor = qobject_cast<TransducerPage*>(ui->navigator().top());
  ASSERT_TRUE(editor);
  ASSERT_TRUE(enter(*ui, "transducer.manufacture", "Acme"));
  ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-100"));
  ASSERT_TRUE(enter(*ui, "transducer.sn", "S42"));
  // Choosing Acceleration also moves the measure unit from mV to m/s^2, which is where the unit on
  // the card below comes from.
  ASSERT_TRUE(testing::choose(*ui, "transducer.measureType", "Acceleration"));
  ASSERT_TRUE(enter(*ui, "transducer.sensitivity", "10.2"));
  // A save leaves the editor open, so back() is still needed. It raises no question, as nothing is
  // unsaved by then.
  ASSERT_TRUE(ui->click("transducer.save"));
  back();
  EXPECT_EQ(card("sensors.transducer.0"),
            QStringList({"ACC-100-S42", "Acme-ACC-100-S42", "10.2 mV/(m/s^2)", "transducer@64"}));

  // Editing it: the editor works on the very entry of the screen's list.
  ASSERT_TRUE(ui->click("sensors.transducer.0"));
  editor = qobject_cast<TransducerPage*>(ui->navigator().top());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->entry(), page->transducers().front());
  ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-200"));
  // No name was typed for this entry, so its title on the card follows the new model.
  ASSERT_TRUE(ui->click("transducer.save"));
  back();
  EXPECT_EQ(card("sensors.transducer.0").value(0), "ACC-200-S42");

  // Deleting it.
  ASSERT_TRUE(ui->click("sensors.transducer.0"));
  ASSERT_TRUE(ui->click("transducer.delete"));
  // Confirming the delete closes the editor by itself; a back() here would leave the list screen.
  ASSERT_TRUE(ui->click("dialog.ok"));
  ASSERT_EQ(ui->navigator().top(), page);
  EXPECT_EQ(cards("sensors.transducer."), 0);

  // The sensor editor, on the stored entry itself.
  ASSERT_TRUE(ui->click("sensors.card.0"));
  auto* sensorEditor = qobject_cast<SensorPage*>(ui->navigator().top());
  ASSERT_TRUE(sensorEditor);
  auto* name = qobject_cast<QLineEdit*>(ui->find("sensor.name"));
  // The sensor's name is a line edit on the page itself. Selecting its text first makes the typed
  // name replace the old one instead of being added to it.
  name->selectAll();
  QTest::keyClicks(name, "Gearbox");
  ASSERT_TRUE(ui->click("sensor.save"));
  back();
  EXPECT_EQ(card("sensors.card.0").value(0), "Gearbox");
  // Still one sensor: the save updated the stored entry and did not add a second one.
  EXPECT_EQ(page->sources().size(), 1u);
}

// Saved and Back pressed at once while the writer is busy: the list reads both files again as
// each editor closes, and gets what the queued saves write, without waiting for the writer.
TEST_F(SensorsPageTest, EditorsLeftWhileTheirSavesWaitShowWhatTheSavesWrite) {
  storeSensors({sensor("Brelix", "QA-100", "QV1001", DeviceType::Sensor, 1)});
  // Taken while no writer is held, to prove later that the file did not change as long as the gate
  // was shut.
  const std::string sensorsBefore = testing::readText(dataDir() / "sensors.json");
  open();
  // Needs the scheduler of the harness, so it can only be made after open(). From setCurrent() on,
  // saves are queued with this local object.
  FileWriter writer(ui->scheduler());
  FileWriter::setCurrent(&writer);
  testing::WriterGate gate;
  gate.hold(writer);
  // The result tells whether the steps came back while the gate was still shut. The ASSERT lines
  // inside leave only the lambda, so the checks after it run even when one of them fails.
  const bool atOnce = testing::returnsWhileHeld(gate, [&] {
    ASSERT_TRUE(ui->click("sensors.add"));
    ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-100"));
    ASSERT_TRUE(enter(*ui, "transducer.sn", "S42"));
    // Nothing was saved by button, so this brings up the leaving question. The answer queues the
    // save and closes the editor, which uncovers the sensor card clicked next.
    back();
    ASSERT_TRUE(ui->click("dialog.ok")) << "Yes: saved on the way out";
    ASSERT_TRUE(ui->click("sensors.card.0"));
    auto* name = qobject_cast<QLineEdit*>(ui->find("sensor.name"));
    ASSERT_TRUE(name);
    name->selectAll();
    QTest::keyClicks(name, "Gearbox");
    back();
    ASSERT_TRUE(ui->click("dialog.ok"));
  });
  EXPECT_TRUE(atOnce) << "the list waited for the writer";
  EXPECT_EQ(ui->navigator().top(), page);
  // Both cards already show the new values although the disk is untouched: transducers.json does
  // not exist yet and sensors.json still has its old text. The values can therefore only come from
  // the queued saves.
  EXPECT_EQ(card("sensors.transducer.0").value(0), "ACC-100-S42");
  EXPECT_EQ(card("sensors.card.0").value(0), "Gearbox");
  EXPECT_FALSE(std::filesystem::exists(transducersFile())) << "the writer is still held";
  EXPECT_EQ(testing::readText(dataDir() / "sensors.json"), sensorsBefore);
  gate.open();
  // The gate is open now, so the queued saves can run. Notice and files are checked only after the
  // writer has settled.
  testing::settleWriter(writer, ui->scheduler());
  ui->settle();
  // The writer is a local of this test, so the global pointer to it must be cleared before the
  // test ends.
  FileWriter::setCurrent(nullptr);
  EXPECT_EQ(ui->notices().history().value(0), "Save transducer sucess");
  EXPECT_EQ(testing::readJsonFile(transducersFile()).object()["transducers"].toArray().size(), 1);
  // A new list object, read with no writer set, so the name can only come from the file and not
  // from a queue or the page's memory.
  DBSensorSourceFile stored;
  ASSERT_EQ(stored.loadAllSensorSources().size(), 1u);
  EXPECT_EQ(stored.loadAllSensorSources()[0]->name, "Gearbox");
}

// A damaged transducer list is named on the screen that first reads it, with where it went;
// the next save writes a fresh list beside it.
TEST_F(SensorsPageTest, ACorruptTransducerListIsToldWhenTheScreenOpens) {
  // Breaks off where the value of the first name should begin, so not even one transducer can be
  // read from it.
  const std::string damaged = "{\"nextId\": 2, \"transducers\": [{\"name\": ";
  struct Case {
    const char* lang;
    const char* words;  // between the path and the reason
    const char* keptAs;
  };
  const Case cases[] = {{"en", " could not be used (", "; it was kept aside in the same folder as "},
                        {"zh", " 无法使用（", "，已在同一文件夹中另存为 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    // Clears what the previous round left. Its kept-aside copy and its fresh list would otherwise
    // be counted in this round too.
    for (const auto& e : std::filesystem::directory_iterator(dataDir())) std::filesystem::remove_all(e.path());
    testing::writeText(transducersFile(), damaged);
    ui = std::make_unique<UiHarness>();
    new KeptAsideNotices(&ui->navigator());  // the window's, as the program has
    ui->navigator().push(new Page);
    page = new SensorsPage(db);
    ui->navigator().push(page);
    ui->settle();

    EXPECT_EQ(cards("sensors.transducer."), 0);
    ASSERT_EQ(ui->notices().history().size(), 1) << "told on first open, before anything is saved";
    const QString notice = ui->notices().history().front();
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dataDir())) {
      // rfind with position 0 matches only at the start of the name, so this is a prefix test. The
      // rest of the name varies and is taken from the folder.
      if (e.path().filename().string().rfind("transducers.json.bad-", 0) == 0) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::readText(aside.front()), damaged);
    // Only the start and the end of the notice are compared; the reason between the brackets is
    // left open here.
    EXPECT_TRUE(notice.startsWith(QString::fromStdString(transducersFile().string()) + QString::fromUtf8(c.words)))
        << notice.toStdString();
    EXPECT_TRUE(
        notice.endsWith(QString::fromUtf8(c.keptAs) + QString::fromStdString(aside.front().filename().string())))
        << notice.toStdString();
    testing::expectGlyphs(ui->find("notification"), notice);
    ui->screenshot(QStringLiteral("sensors_transducers_kept_aside_%1").arg(c.lang));

    ASSERT_TRUE(ui->click("sensors.add"));
    ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-100"));
    ASSERT_TRUE(ui->click("transducer.save"));
    back();
    EXPECT_EQ(cards("sensors.transducer."), 1);
    // The save adds notices of its own to the history, so the ones equal to the first notice are
    // counted instead of the whole history.
    int notKept = 0;
    for (const QString& n : ui->notices().history()) notKept += n == notice;
    EXPECT_EQ(notKept, 1) << "said once";
    // Still one copy: neither the editor nor the save set the list aside a second time.
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dataDir())) {
      kept += e.path().filename().string().rfind("transducers.json.bad-", 0) == 0;
    }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(testing::readJsonFile(transducersFile()).object()["transducers"].toArray().size(), 1);
    // Takes the screens down before the next round empties the folder they read from.
    ui.reset();
  }
}

// A sensor list cut at its end is named on the screen that first reads it; the sensors whose own
// text is whole before the cut stay on the screen, their calibration in use, and are in the file.
TEST_F(SensorsPageTest, ACutSensorListIsToldWhenTheScreenOpensAndItsWholeSensorsStay) {
  struct Case {
    const char* lang;
    const char* words;  // between the path and the reason
    const char* reason;
    const char* keptAs;
  };
  const Case cases[] = {
      {"en", " could not be used (",
       "it is not valid JSON; the 2 sensors that read whole before the damage are still in use",
       "; it was kept aside in the same folder as "},
      {"zh", " 无法使用（", "它不是有效的 JSON；损坏处之前完整的 2 个传感器仍在使用", "，已在同一文件夹中另存为 "}};
  const std::filesystem::path list = dataDir() / "sensors.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    for (const auto& e : std::filesystem::directory_iterator(dataDir())) std::filesystem::remove_all(e.path());
    SensorSource named = sensor("Brelix", "QA-100", "QV1002", DeviceType::Sensor, 1);
    named.name = "Gearbox";
    // Differs from the 40000/1 m/s^2 of the first sensor, so "20000/1 g" on card 1 proves that
    // this sensor's own calibration survived the cut.
    named.inputs[0].sensitivity.setAsBrelixChannel({20000, 1.0, "g"}, false);
    storeSensors({sensor("Brelix", "QA-100", "QV1001", DeviceType::Sensor, 1), named});
    std::string whole = testing::readText(list);
    // Three characters off the end break the JSON but fall behind the text of the last sensor, so
    // both sensors can still be recovered.
    const std::string damaged = whole.substr(0, whole.size() - 3);
    testing::writeText(list, damaged);

    // The fixture's db lives on between rounds; a new one has read nothing yet and must meet the
    // damaged file itself.
    db = std::make_shared<DBSensorSourceFile>();
    ui = std::make_unique<UiHarness>();
    new KeptAsideNotices(&ui->navigator());  // the window's, as the program has
    ui->navigator().push(new Page);
    page = new SensorsPage(db);
    ui->navigator().push(page);
    ui->settle();

    EXPECT_EQ(cards("sensors.card."), 2);
    EXPECT_EQ(card("sensors.card.1")[0], "Gearbox");
    EXPECT_EQ(card("sensors.card.1")[2], "20000/1 g");
    ASSERT_EQ(ui->notices().history().size(), 1) << "told on first open, before anything is saved";
    const QString notice = ui->notices().history().front();
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dataDir())) {
      if (e.path().filename().string().rfind("sensors.json.bad-", 0) == 0) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::readText(aside.front()), damaged);
    // Here the reason is known, so the whole notice is compared. The closing bracket follows the
    // language, and std::string makes the test on lang compare text and not pointers.
    EXPECT_EQ(notice.toStdString(), list.string() + c.words + c.reason + (c.lang == std::string("zh") ? "）" : ")") +
                                        c.keptAs + aside.front().filename().string());
    testing::expectGlyphs(ui->find("notification"), notice);
    ui->screenshot(QStringLiteral("sensors_cut_list_kept_aside_%1").arg(c.lang));
    // No save was made in this round: opening the list alone put the two recovered sensors back
    // into a valid file.
    EXPECT_EQ(testing::readJsonFile(list).object()["sensors"].toArray().size(), 2) << "written back at once";
    ui.reset();
  }
}

}  // namespace
}  // namespace quorvane
