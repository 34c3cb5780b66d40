/*
 * Drives the transducer editor through a UI harness and checks its rows, notices and questions
 * against the entry in memory and against transducers.json. A test writes the list as text, or
 * starts without one, opens the editor on an entry from db or on none, and works the rows by
 * object name. The editor keeps edits to itself until a save, so screen, entry and file are
 * compared separately. db holds on to what it has read: a test that replaces a list already read
 * calls refresh() before taking an entry. Since open() builds a new harness, the notice history
 * starts afresh with it.
 */
#include "app/ui/manage/page_transducer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/l10n/app_localizations.h"
#include "app/model/db_transducers.h"
#include "app/model/preference.h"
#include "app/ui/calibration/page_calibration_result.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/app/ui/manage/sensor_fixtures.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/qt_print.h"
#include "tests/support/small_disk_screens.h"
#include "tests/support/ui_harness.h"
#include "tests/support/unprivileged.h"

namespace quorvane {
namespace {

using testing::choose;
using testing::enter;
using testing::offeredTexts;
using testing::rowLabel;
using testing::rowValue;
using testing::UiHarness;

// Object names of the rows in screen order. The expected lists are matched by position, so a row
// added or moved here needs the same change in the values of NewEntryIsStoredAsTyped and in the
// labels of both languages.
const char* const kFields[] = {"transducer.name",        "transducer.manufacture", "transducer.model",
                               "transducer.sn",          "transducer.mark",        "transducer.inputMode",
                               "transducer.measureType", "transducer.sensitivity", "transducer.inputUnit",
                               "transducer.measureUnit", "transducer.calibration"};

// closed tells a screen that really went away from one that stopped to ask. Like page, it belongs
// to the latest open(), whereas db is shared by all screens of a test.
class TransducerPageTest : public testing::ManageScreenTest {
 protected:
  std::filesystem::path file() const { return dataDir() / "transducers.json"; }
  // The caller supplies nextId to fit its own entries, which need not be numbered without gaps:
  // ids 1 and 4 go with 5.
  void writeList(const std::string& entries, int64_t nextId) {
    testing::writeText(file(), "{\"nextId\": " + std::to_string(nextId) + ", \"transducers\": [" + entries + "]}");
  }
  // Without an entry the editor starts on a new transducer, which gets its id with the first save.
  TransducerPage* open(std::shared_ptr<Transducer> entry = nullptr) {
    ui = std::make_unique<UiHarness>();
    ui->navigator().push(new Page);
    page = new TransducerPage(std::move(entry), db);
    closed = false;
    // The callback runs when the page is left. Only the fact of closing is recorded; the result
    // passed along is ignored.
    ui->navigator().push(page, [this](PageResult) { closed = true; });
    ui->settle();
    return page;
  }
  QStringList shown() const {
    QStringList values;
    for (const char* f : kFields) values << rowValue(*ui, f);
    return values;
  }
  // Gives the entry db itself holds, the same object the editor was opened on. It therefore shows
  // whether an edit has reached the entry, apart from whether it has reached the file.
  std::shared_ptr<Transducer> stored(size_t i) { return db->queryAll().at(i); }
  void back() {
    ui->navigator().back();
    ui->settle();
  }
  // Every notice given so far, once each has had its turn on screen.
  QStringList notices() {
    // Moves the harness time on by one display period per waiting notice. The limit of 8 rounds
    // keeps a queue that never drains from hanging the test.
    for (int i = 0; i < 8 && ui->notices().waiting() > 0; ++i) ui->advance(NotificationBar::kShowTime);
    return ui->notices().history();
  }

  std::shared_ptr<DbTransducers> db = std::make_shared<DbTransducers>();
  TransducerPage* page = nullptr;
  bool closed = false;
};

TEST_F(TransducerPageTest, NewEntryIsStoredAsTyped) {
  open();
  // Defaults in the order of kFields. The "-" is the name made from an empty model and an empty
  // serial number, and "--" stands for no calibration result.
  EXPECT_EQ(shown(), QStringList({"-", "", "", "", "", "Voltage", "Voltage", "1.0", "mV", "mV", "--"}));
  EXPECT_FALSE(page->edited());
  ASSERT_TRUE(enter(*ui, "transducer.manufacture", "Acme"));
  ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-100"));
  ASSERT_TRUE(enter(*ui, "transducer.sn", "S42"));
  ASSERT_TRUE(choose(*ui, "transducer.measureType", "Acceleration"));
  // The unit followed the measure type by itself; had it stayed at mV, it would not be among the
  // two units offered now.
  EXPECT_EQ(rowValue(*ui, "transducer.measureUnit"), "m/s^2");
  EXPECT_EQ(offeredTexts(*ui, "transducer.measureUnit"), QStringList({"g", "m/s^2"}));
  EXPECT_EQ(offeredTexts(*ui, "transducer.inputUnit"), QStringList({"kV", "V", "mV"}));
  ASSERT_TRUE(enter(*ui, "transducer.sensitivity", "10.2"));
  EXPECT_TRUE(page->edited());
  ui->screenshot("transducer-new-en");
  ASSERT_TRUE(ui->click("transducer.save"));
  EXPECT_EQ(ui->notices().history(), QStringList{"Save transducer sucess"});
  EXPECT_FALSE(page->edited());
  EXPECT_EQ(rowValue(*ui, "transducer.name"), "ACC-100-S42") << "the stored name is empty: the default shows";

  const QJsonObject doc = testing::readJsonFile(file()).object();
  // The entry took id 1, which leaves 2 as the next one.
  EXPECT_EQ(doc.value("nextId").toInt(), 2);
  const QJsonArray list = doc.value("transducers").toArray();
  ASSERT_EQ(list.size(), 1);
  const QJsonObject e = list[0].toObject();
  EXPECT_EQ(e.value("id").toInt(), 1);
  EXPECT_EQ(e.value("name").toString(), "");
  EXPECT_EQ(e.value("manu").toString(), "Acme");
  EXPECT_EQ(e.value("model").toString(), "ACC-100");
  EXPECT_EQ(e.value("sn").toString(), "S42");
  EXPECT_DOUBLE_EQ(e.value("sensitivity").toDouble(), 10.2);
  EXPECT_EQ(e.value("input").toString(), "mV");
  EXPECT_EQ(e.value("measure").toString(), "m/s^2");
  // isNull() is false for a missing key, so the file must hold "calibrate" with an explicit null.
  EXPECT_TRUE(e.value("calibrate").isNull());

  // A second save in the same visit updates that entry.
  ASSERT_TRUE(enter(*ui, "transducer.mark", "X"));
  ASSERT_TRUE(ui->click("transducer.save"));
  const QJsonObject again = testing::readJsonFile(file()).object();
  // An unchanged nextId and a single entry show that the editor went on with the entry it had
  // stored and did not create another.
  EXPECT_EQ(again.value("nextId").toInt(), 2);
  ASSERT_EQ(again.value("transducers").toArray().size(), 1);
  EXPECT_EQ(again.value("transducers").toArray()[0].toObject().value("mark").toString(), "X");
  EXPECT_EQ(rowValue(*ui, "transducer.name"), "ACC-100-S42-X");
}

TEST_F(TransducerPageTest, ValuesThatChangeNothing) {
  writeList(testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "", 10.2, "mV", "m/s^2"), 2);
  open(stored(0));
  EXPECT_EQ(rowValue(*ui, "transducer.measureType"), "Acceleration");
  struct Case {
    const char* what;
    std::function<bool()> act;
    QString sensitivity;
    bool edited;
  };
  // The lambdas capture by reference and run only after the loop has opened a new editor, so they
  // act on the screen of their own row. A word or zero is refused and 10.2 stays, but a negative
  // number is accepted. Choosing the measure type already set is no edit, while choosing the input
  // unit already set counts as one.
  const Case cases[] = {
      {"a word as sensitivity", [&] { return enter(*ui, "transducer.sensitivity", "abc"); }, "10.2", false},
      {"zero as sensitivity", [&] { return enter(*ui, "transducer.sensitivity", "0"); }, "10.2", false},
      {"the current measure type", [&] { return choose(*ui, "transducer.measureType", "Acceleration"); }, "10.2",
       false},
      {"a dismissed text dialog",
       [&] {
         // Opens the text dialog and leaves it without confirming, so the true returned here only
         // says that the steps were carried out.
         ui->click("transducer.sensitivity");
         testing::dismiss(*ui);
         return true;
       },
       "10.2", false},
      {"the current input unit", [&] { return choose(*ui, "transducer.inputUnit", "mV"); }, "10.2", true},
      {"a negative sensitivity", [&] { return enter(*ui, "transducer.sensitivity", "-3.5"); }, "-3.5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new editor. Edits of the row before vanish with the old one and, never
    // having been saved, cannot show up here.
    open(stored(0));
    ASSERT_TRUE(c.act());
    EXPECT_EQ(rowValue(*ui, "transducer.sensitivity"), c.sensitivity);
    EXPECT_EQ(page->edited(), c.edited);
    EXPECT_EQ(stored(0)->sensitivity, 10.2) << "nothing reaches the entry before a save";
  }
}

TEST_F(TransducerPageTest, NameFollowsTheModelUnlessTyped) {
  struct Case {
    const char* what;
    QString typedName;  // empty: the name field is left alone
    std::string storedName;
    QString shown;
  };
  // The second row types the very name that the edited model would give by default. It is still
  // stored as typed, because the entry itself has model ACC-100 until the save.
  const Case cases[] = {
      {"left alone", "", "", "ACC-200-S42"},
      {"the new default typed", "ACC-200-S42", "ACC-200-S42", "ACC-200-S42"},
      {"another name typed", "Left arm", "Left arm", "Left arm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeList(testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "", 10.2, "mV", "m/s^2"), 2);
    // The save of the previous round changed both the file and the entries in memory. Without the
    // refresh, stored(0) would still be that changed entry.
    db->refresh();
    open(stored(0));
    EXPECT_EQ(rowValue(*ui, "transducer.name"), "ACC-100-S42");
    ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-200"));
    if (!c.typedName.isEmpty()) {
      ASSERT_TRUE(enter(*ui, "transducer.name", c.typedName));
    }
    ASSERT_TRUE(ui->click("transducer.save"));
    EXPECT_EQ(stored(0)->storedName(), c.storedName);
    EXPECT_EQ(rowValue(*ui, "transducer.name"), c.shown);
  }
  // An empty stored name keeps following the entry's mark.
  ASSERT_TRUE(enter(*ui, "transducer.name", "ACC-200-S42"));
  ASSERT_TRUE(enter(*ui, "transducer.mark", "M"));
  ASSERT_TRUE(ui->click("transducer.save"));
  EXPECT_EQ(stored(0)->storedName(), "");
  EXPECT_EQ(rowValue(*ui, "transducer.name"), "ACC-200-S42-M");
}

TEST_F(TransducerPageTest, DeletedResultStaysUntilSaved) {
  const std::string calibrate =
      R"({"time": {"Y": 2026, "M": 2, "D": 7, "h": 10, "m": 5}, "origin": {"v": 10.2, "l": "mV", "r": "m/s^2"},)"
      R"( "refUnit": "m/s^2", "list": [{"f": 159.2, "m": 10.0, "rv": 10.0}]})";
  writeList(testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "left", 10.2, "mV", "m/s^2", calibrate), 2);
  // Kept to prove that leaving with "No" does not touch the file at all.
  const std::string before = testing::readText(file());
  open(stored(0));
  // The row shows the date of the result without leading zeros: Y 2026, M 2, D 7.
  EXPECT_EQ(rowValue(*ui, "transducer.calibration"), "2026-2-7");
  ASSERT_TRUE(ui->click("transducer.calibration"));
  auto* result = qobject_cast<CalibrationResultPage*>(ui->navigator().top());
  ASSERT_TRUE(result);
  EXPECT_EQ(rowValue(*ui, "result.channel"), "left") << "the transducer's mark";
  EXPECT_EQ(rowValue(*ui, "result.name"), "ACC-100-S42-left");
  ASSERT_TRUE(ui->click("result.delete"));
  // Confirming closes the result page and returns to the editor. From here the row and the edited
  // flag say the result is gone, while the entry still has it.
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), page);
  EXPECT_EQ(rowValue(*ui, "transducer.calibration"), "--");
  EXPECT_TRUE(page->edited());
  EXPECT_TRUE(stored(0)->calibrate) << "the entry keeps it until a save";

  // Leaving with "No": nothing written, the entry keeps its result.
  back();
  ASSERT_TRUE(ui->dialog("dialog.confirm"));
  // The leaving question reuses the names of the general dialog: dialog.cancel is its "No" and
  // dialog.ok its "Yes".
  ASSERT_TRUE(ui->click("dialog.cancel"));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(stored(0)->calibrate);
  EXPECT_EQ(testing::readText(file()), before);

  // Leaving with "Yes" saves without it.
  open(stored(0));
  ASSERT_TRUE(ui->click("transducer.calibration"));
  ASSERT_TRUE(ui->click("result.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  back();
  ASSERT_TRUE(ui->click("dialog.ok"));
  EXPECT_TRUE(closed);
  EXPECT_EQ(ui->notices().history(), QStringList{"Save transducer sucess"});
  // The result is written as null; the key itself stays in the entry.
  EXPECT_TRUE(testing::readJsonFile(file()).object()["transducers"].toArray()[0].toObject()["calibrate"].isNull());
}

TEST_F(TransducerPageTest, Delete) {
  // A new, never saved entry: the screen closes and nothing is written.
  open();
  ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-100"));
  ASSERT_TRUE(ui->click("transducer.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  // The typed model was an unsaved edit, yet a confirmed delete closes the screen without asking
  // about it.
  EXPECT_TRUE(closed) << "no leave question";
  EXPECT_FALSE(ui->dialog());
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Id 4 leaves a gap on purpose, so that the id checks below can tell which entry remained and
  // whether the counter was changed.
  writeList(testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "", 10.2, "mV", "m/s^2") + ", " +
                testing::transducerJson(4, "Spare", "Acme", "ACC-100", "S43", "", 9.8, "mV", "m/s^2"),
            5);
  open(stored(0));
  ASSERT_TRUE(ui->click("transducer.delete"));
  ASSERT_TRUE(ui->click("dialog.cancel"));
  EXPECT_FALSE(closed);
  ASSERT_TRUE(ui->click("transducer.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  EXPECT_TRUE(closed);
  const QJsonObject doc = testing::readJsonFile(file()).object();
  ASSERT_EQ(doc["transducers"].toArray().size(), 1);
  EXPECT_EQ(doc["transducers"].toArray()[0].toObject()["id"].toInt(), 4);
  // Deleting does not lower the counter or renumber what remains.
  EXPECT_EQ(doc["nextId"].toInt(), 5);
}

// A delete on a full disk: the failure is told with its cause, the editor stays on the entry, and
// once there is room an edit saved from it keeps the entry in the file and in the sensor list.
TEST_F(TransducerPageTest, ADeleteOnAFullDiskKeepsTheEntryForTheNextSave) {
  struct Case {
    const char* language;
    QString failed, saved;
  };
  const Case cases[] = {{"en", "Save transducer failed: No space left on device", "Save transducer sucess"},
                        {"zh", "保存传感器失败：设备上没有空间", "保存传感器成功"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string folder = dataDir().string();
    // The body runs with a small file system in place of the data folder. Its findings go through
    // check and come back as one number, which has to be 0.
    const int answer = testing::onSmallDiskWithScreens(folder, "64k", [&](testing::ChildChecks& check) {
      AppLocalizations::setActive(c.language);
      writeList(testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "", 10.2, "mV", "m/s^2") + ", " +
                    testing::transducerJson(2, "Spare", "Acme", "ACC-100", "S43", "", 9.8, "mV", "m/s^2"),
                3);
      db->refresh();
      // Held on to, so that the check after the failed delete can compare identity: the same
      // object must be back in first place, not a copy and not at the end.
      auto entry = stored(0);
      open(entry);
      // Fills the disk only after the list is stored and the editor is open, so the delete is the
      // first write to find no room. If the filling fails there is nothing to test, hence the
      // early return.
      if (!check(testing::fillToLastBlock(folder + "/filler"), "the rest of the disk is taken")) return;
      ui->click("transducer.delete");
      ui->click("dialog.ok");
      check(notices() == QStringList{c.failed}, "told: " + notices().join("|").toStdString());
      check(!closed && ui->navigator().top() == page, "the editor stays");
      check(db->queryAll().size() == 2 && db->queryAll()[0] == entry, "the entry is back in the list");
      // Makes room again, so the save below can succeed from the same editor that saw the failure.
      std::filesystem::remove(folder + "/filler");
      check(enter(*ui, "transducer.sensitivity", "20.5"), "sensitivity entered");
      ui->click("transducer.save");
      // The history keeps both notices in order, the failure first and then the save.
      check(notices() == QStringList({c.failed, c.saved}), "told: " + notices().join("|").toStdString());
      const QJsonArray list = testing::readJsonFile(file()).object()["transducers"].toArray();
      // 20.5 has an exact binary form, so comparing with == is sound here.
      check(list.size() == 2 && list[0].toObject()["id"].toInt() == 1 &&
                list[0].toObject()["sensitivity"].toDouble() == 20.5,
            "the file keeps it, edited: " + QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
      back();
      check(closed, "closed");
      db->refresh();  // as the sensor list reads it again when the editor closes
      check(db->queryAll().size() == 2 && db->queryAll()[0]->sensitivity == 20.5, "listed again");
    });
    // Skipping leaves the whole test, so the second language is not tried either when the small
    // disk cannot be had.
    if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(answer, 0);
  }
}

// A list the program cannot write: the notice tells it, the edit stays and leaving still asks.
TEST_F(TransducerPageTest, FailedWriteIsTold) {
  writeList(testing::transducerJson(1, "", "Acme", "ACC-100", "S42", "", 10.2, "mV", "m/s^2"), 2);
  // Root ignores permission bits, so the body must run without such rights for the write to fail.
  // The lambda returns a string, which rules out ASSERT macros inside it; it collects what went
  // wrong, and an empty text means success.
  std::string failed = testing::runUnprivileged(dataDir(), [&]() -> std::string {
    // Without write permission on the folder, no file can be created beside the list or renamed
    // over it. The next line closes the other way, writing into the list itself.
    std::filesystem::permissions(dataDir(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    open(stored(0));
    if (!enter(*ui, "transducer.sn", "S99")) return "no sn row";
    ui->click("transducer.save");
    std::string why;
    if (ui->notices().history() != QStringList{"Save transducer failed: the file is read-only"}) {
      why += "notice: " + ui->notices().history().join("|").toStdString() + "; ";
    }
    // A failed save must leave the editor marked as edited; otherwise back() would drop the new
    // serial number without a question.
    if (!page->edited()) why += "edited cleared; ";
    back();
    if (!ui->dialog("dialog.confirm")) why += "no leave question; ";
    return why;
  });
  EXPECT_EQ(failed, "");
}

TEST_F(TransducerPageTest, TextsInBothLanguages) {
  struct Texts {
    const char* language;
    QString title, deleteTip;
    QStringList labels, types;
    QString saved, question, deleteQuestion, titleOfQuestions, yes, no, ok, cancel, save;
  };
  // Both sets follow the same order: labels as in kFields, types as the dialog offers them.
  // Voltage has to be last, because types.back() also serves as the expected default of the input
  // mode.
  const Texts sets[] = {
      {"en",
       "Add Transducer",
       "Delete",
       {"Name", "Manufacture", "Model", "SN", "Mark", "Input Mode", "Measure Type", "Sensitivity", "Input Unit",
        "Measure Unit", "Calibration"},
       {"Acceleration", "Velocity", "Displacement", "Force", "Pressure", "Voltage"},
       "Save transducer sucess",
       "Save transducer before exit?",
       "Delelte this transducer?",
       "Notification",
       "Yes",
       "No",
       "OK",
       "Cancel",
       "Save"},
      {"zh",
       "添加传感器",
       "删除",
       {"名称", "制造商", "产品", "序列号", "标签", "输入类型", "测量类型", "灵敏度", "输入单位", "测量单位",
        "传感器校准"},
       {"加速度", "速度", "位移", "力", "压力", "电压"},
       "保存传感器成功",
       "传感器信息已修改，是否保存?",
       "删除当前传感器?",
       "注意",
       "是",
       "否",
       "确定",
       "取消",
       "保存"},
  };
  for (const Texts& t : sets) {
    SCOPED_TRACE(t.language);
    // Set before open(), so that the page is built with the texts of this language.
    AppLocalizations::setActive(t.language);
    open();
    EXPECT_EQ(page->findChild<TitleBar*>()->title(), t.title);
    EXPECT_EQ(qobject_cast<QToolButton*>(ui->find("transducer.delete"))->toolTip(), t.deleteTip);
    QStringList labels;
    for (const char* f : kFields) {
      labels << rowLabel(*ui, f);
      testing::expectGlyphs(ui->find(f), labels.back());
    }
    EXPECT_EQ(labels, t.labels);
    EXPECT_EQ(rowValue(*ui, "transducer.inputMode"), t.types.back());
    EXPECT_EQ(offeredTexts(*ui, "transducer.measureType"), t.types);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ui->find("transducer.save"))->text(), t.save);
    ASSERT_TRUE(enter(*ui, "transducer.model", "ACC-100"));
    ui->screenshot(QString("transducer-%1").arg(t.language));
    ASSERT_TRUE(ui->click("transducer.save"));
    EXPECT_EQ(ui->notices().history().value(0), t.saved);
    // The save before this left nothing unsaved, and the dialog now on screen is the delete
    // question, with OK and Cancel on its buttons.
    ASSERT_TRUE(ui->click("transducer.delete"));
    QDialog* d = ui->dialog("dialog.confirm");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), t.titleOfQuestions);
    EXPECT_EQ(testing::labelText(d, "dialog.message"), t.deleteQuestion);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ui->find("dialog.ok"))->text(), t.ok);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ui->find("dialog.cancel"))->text(), t.cancel);
    ASSERT_TRUE(ui->click("dialog.cancel"));
    // A new edit after the save; without it back() would close the editor and the leaving question
    // would not appear.
    ASSERT_TRUE(enter(*ui, "transducer.sn", "S1"));
    back();
    // Fetched again, since the earlier pointer belongs to the delete question already dismissed.
    // This dialog has the same button names but reads Yes and No.
    d = ui->dialog("dialog.confirm");
    ASSERT_TRUE(d);
    EXPECT_EQ(testing::labelText(d, "dialog.message"), t.question);
    testing::expectGlyphs(d->findChild<QWidget*>("dialog.message"), t.question);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ui->find("dialog.ok"))->text(), t.yes);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ui->find("dialog.cancel"))->text(), t.no);
    ui->screenshot(QString("transducer-leave-question-%1").arg(t.language));
    // "No" closes the editor and drops the serial number typed last.
    ASSERT_TRUE(ui->click("dialog.cancel"));
    EXPECT_TRUE(closed);
  }
}

}  // namespace
}  // namespace quorvane
