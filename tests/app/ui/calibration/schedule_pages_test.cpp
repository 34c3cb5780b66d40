// The schedule list and editor over a private schedules.json: presets, clamps and refusals of the
// point dialogs, unit choices, saves that reach the file by id (or say they did not), delete, and
// the question on leaving.
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/model/file_writer.h"
#include "app/ui/calibration/page_calibration_schedule.h"
#include "app/ui/calibration/page_calibration_schedules.h"
#include "tests/app/ui/manage/manage_test_support.h"
#include "tests/app/ui/measure/view_fixture.h"
#include "tests/support/unprivileged.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using testing::ActiveLanguage;
namespace fs = std::filesystem;

// Reads the bytes as they are, with no newline conversion, so two results compare the file
// exactly. A file that can't be opened gives an empty string instead of an error, so a comparison
// of before and after says something only if the first text is known not to be empty.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture for the schedule list and editor. The helpers find widgets by object name in the current
// `ui`, so they keep working after a test replaces the harness. The schedule given to the editor
// is shared with the test, which is why edits can be checked through the test's own pointer
// without saving.
class SchedulePagesTest : public testing::ViewTest {
 protected:
  fs::path file() const { return dataDir() / "schedules.json"; }
  // The stored schedule with this id, read by a fresh store.
  std::shared_ptr<CalibrationSchedule> stored(int64_t id) {
    // Uses its own store, so a change that lives just in the editor's object does not count as
    // stored. Null means that no schedule has this id, which the delete test expects as its
    // result.
    DbCalibrationSchedules store;
    for (auto& s : store.queryAll())
      if (s->id == id) return s;
    return nullptr;
  }
  CalibrationSchedulePage* openEditor(std::shared_ptr<CalibrationSchedule> schedule) {
    // The blank page goes in just for an empty stack, so a test that has already pushed a page
    // keeps it as the one below the editor.
    if (ui->navigator().depth() == 0) ui->navigator().push(new Page);  // the bottom page never leaves
    auto* page = new CalibrationSchedulePage(std::move(schedule));
    ui->navigator().push(page);
    ui->settle();
    return page;
  }
  // The text of a label or button. A missing widget, or one of another kind, gives a marker with
  // the name in it, so a failed comparison shows which widget was not found instead of crashing on
  // a null pointer.
  QString text(const QString& name) {
    QWidget* w = ui->find(name);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return QStringLiteral("<none %1>").arg(name);
  }
  // Presses the add button and answers the dialog with these texts; the preset texts it held.
  std::pair<QString, QString> addPoint(const QString& freq, const QString& amp) {
    // This helper returns a value, so it can't use the ASSERT macros, which return void. A missing
    // dialog therefore fails here and leaves through the empty pair below. Whether the point was
    // accepted is not reported; callers see it in the schedule's points or in the next preset.
    EXPECT_TRUE(ui->click("schedule.add"));
    QDialog* d = ui->dialog("schedule.addDialog");
    if (!d) return {};
    auto* f = d->findChild<QLineEdit*>("schedule.addFreq");
    auto* a = d->findChild<QLineEdit*>("schedule.addAmp");
    // Read before the fields are overwritten, because these are the values the editor proposed and
    // not the ones entered below.
    std::pair<QString, QString> preset{f->text(), a->text()};
    f->setText(freq);
    a->setText(amp);
    EXPECT_TRUE(ui->click("dialog.ok"));
    ui->settle();
    return preset;
  }
  // Flattens the items into pairs in their stored order, so one comparison checks the values, the
  // number of points and the sorting together. The doubles are compared exactly.
  std::vector<std::pair<double, double>> points(const CalibrationSchedule& s) {
    std::vector<std::pair<double, double>> p;
    for (const auto& item : s.items) p.push_back({item.freq, item.amp});
    return p;
  }
};

TEST(SchedulePreset, FromTheLastTwoPoints) {
  struct Case {
    std::vector<double> values;  // frequency, reference pairs
    double freq, amp;
  };
  // The reference repeats that of the last point. The frequency goes on by the ratio of the last
  // two: 10 and 20 give 20 * 20 / 10 = 40, and 100 and 1000 give 10000. With one point it doubles,
  // 10 to 20. Two equal points have ratio 1 and would offer 50 again, so 100 is expected, also a
  // doubling. With no point at all the offer is 10 and 1.
  const Case cases[] = {
      {{}, 10, 1},
      {{10, 2}, 20, 2},
      {{10, 1, 20, 3}, 40, 3},
      {{100, 1, 1000, 1}, 10000, 1},
      {{50, 1, 50, 1}, 100, 1},
      {{0, 1, 30, 5}, 60, 5},  // a point at 0 would divide by zero
  };
  for (const Case& c : cases) {
    auto s = CalibrationSchedule::fromList("S", "g", 1, SpectrumUnit::amplitude, c.values);
    // Called on the class with a plain schedule, so these cases need no window and no stored file.
    auto [freq, amp] = CalibrationSchedulePage::presetOf(s);
    EXPECT_DOUBLE_EQ(freq, c.freq) << c.values.size();
    EXPECT_DOUBLE_EQ(amp, c.amp);
  }
}

TEST_F(SchedulePagesTest, AddDialogOffersPresetsAndRefusesWhatIsNotPositive) {
  DbCalibrationSchedules store;
  // A created schedule has neither unit nor points, so the first dialog below has nothing to
  // derive its preset from.
  auto schedule = store.create();
  ASSERT_TRUE(store.add(schedule));
  auto* page = openEditor(schedule);
  EXPECT_EQ(page->unitType(), "") << "a new schedule has no unit";
  EXPECT_TRUE(page->unitNames().empty());

  struct Step {
    const char *freq, *amp;
    const char *presetFreq, *presetAmp;
  };
  // The steps build on each other, and each preset is what the dialog held before the step's own
  // texts went in. Empty gives 10; after 10 it is 20; after 10 and 20 it is 20 * 20 / 10 = 40. The
  // four refused steps add nothing, so 40 stays on offer up to the last step, which enters 15
  // instead.
  const Step steps[] = {
      {"10", "1", "10.0", "1.0"}, {"20", "1", "20.0", "1.0"}, {"0", "1", "40.0", "1.0"},    {"-5", "1", "40.0", "1.0"},
      {"30", "0", "40.0", "1.0"}, {"x", "1", "40.0", "1.0"},  {"15", "2.5", "40.0", "1.0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.freq);
    auto preset = addPoint(s.freq, s.amp);
    EXPECT_EQ(preset.first, s.presetFreq);
    EXPECT_EQ(preset.second, s.presetAmp);
  }
  // Three of the seven steps were accepted. The 15 was entered last but stands between 10 and 20,
  // because the points are kept in order of frequency.
  EXPECT_EQ(points(*schedule), (std::vector<std::pair<double, double>>{{10, 1}, {15, 2.5}, {20, 1}}));
  EXPECT_TRUE(page->modified);
  // Point buttons are numbered by sorted position and not by order of entry, so the new 15 is
  // point 1.
  EXPECT_EQ(text("schedule.point1.freq"), "15.0");
  EXPECT_EQ(text("schedule.point1.amp"), "2.5");
}

TEST_F(SchedulePagesTest, PointEditsAreClampedAndSorted) {
  // Built directly and not added to a store: this test checks the edits in memory and does not
  // save.
  auto schedule = std::make_shared<CalibrationSchedule>(
      CalibrationSchedule::fromList("S", "g", 1, SpectrumUnit::amplitude, {10, 1, 20, 1, 30, 1}));
  openEditor(schedule);
  struct Edit {
    const char* button;
    const char* text;
    std::vector<std::pair<double, double>> after;
    const char* shown;  // the edited point's button afterwards
    const char* shownText;
  };
  // The rows run in order on one schedule, each starting from the result of the row before.
  // Frequencies are held to 0.0001 up to 40000 and references to 1e-8 up to 400000000. In the
  // first row point 0 becomes 50000, is cut to 40000 and sorts to the end, so it is shown as point
  // 2. The second row edits that same point to 0, which is raised to 0.0001 and moves it back to
  // the front. Text that is no number leaves the value alone.
  const Edit edits[] = {
      {"schedule.point0.freq", "50000", {{20, 1}, {30, 1}, {40000, 1}}, "schedule.point2.freq", "40000.0"},
      {"schedule.point2.freq", "0", {{0.0001, 1}, {20, 1}, {30, 1}}, "schedule.point0.freq", "0.0001"},
      {"schedule.point1.amp", "0", {{0.0001, 1}, {20, 1e-8}, {30, 1}}, "schedule.point1.amp", "1e-8"},
      {"schedule.point1.amp", "5e9", {{0.0001, 1}, {20, 400000000}, {30, 1}}, "schedule.point1.amp", "400000000.0"},
      {"schedule.point2.freq", "abc", {{0.0001, 1}, {20, 400000000}, {30, 1}}, "schedule.point2.freq", "30.0"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.text);
    ASSERT_TRUE(testing::enter(*ui, e.button, e.text));
    ui->settle();
    EXPECT_EQ(points(*schedule), e.after);
    // Checked under the name the point has after sorting, which can differ from the button that
    // was pressed.
    EXPECT_EQ(text(e.shown), e.shownText);
  }
}

TEST_F(SchedulePagesTest, RemoveAsksWithThePointsValues) {
  auto schedule = std::make_shared<CalibrationSchedule>(
      CalibrationSchedule::fromList("S", "g", 1, SpectrumUnit::amplitude, {10, 1, 20, 1}));
  auto* page = openEditor(schedule);
  // Each round dismisses the question, so the second language still finds both points and asks
  // about the same one.
  for (const char* code : {"en", "zh"}) {
    ActiveLanguage language(code);
    ASSERT_TRUE(ui->click("schedule.point0.remove"));
    // The message carries the values of point 0, so the user can tell which point is meant. Both
    // use the same number form as the point buttons, with 10 written as 10.0.
    const QString message = ui->dialog()->findChild<QLabel*>("dialog.message")->text();
    EXPECT_EQ(message, std::string(code) == "en" ? QString("Delete this item: 10.0 Hz, 1.0 ?")
                                                 : QString::fromUtf8("删除此项: 10.0 Hz, 1.0 ?"));
    if (std::string(code) == "zh") ui->screenshot("schedule_remove_zh");
    testing::dismiss(*ui);
    ui->settle();
  }
  EXPECT_EQ(schedule->items.size(), 2u) << "dismissed";
  // Asking alone must not mark the schedule as changed, or leaving the page would bring up the
  // save question for nothing.
  EXPECT_FALSE(page->modified);
  ASSERT_TRUE(ui->click("schedule.point0.remove"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_EQ(points(*schedule), (std::vector<std::pair<double, double>>{{20, 1}}));
  EXPECT_TRUE(page->modified);
}

TEST_F(SchedulePagesTest, UnitTypeChoiceTakesTheShownUnitOfTheCategory) {
  DbCalibrationSchedules store;
  auto schedule = store.queryAll()[0];  // "g", amplitude
  auto* page = openEditor(schedule);
  EXPECT_EQ(page->unitType(), "acceleration");
  EXPECT_EQ(testing::rowValue(*ui, "schedule.unit"), "g");
  EXPECT_EQ(testing::rowValue(*ui, "schedule.specU"), "Amplitude");
  EXPECT_EQ(testing::offeredTexts(*ui, "schedule.specU"), QStringList({"Amplitude", "RMS"}));
  // The unit g does not belong to the pressure category, so choosing the category has to replace
  // the unit as well. The new one is Pa, although dB is also on offer.
  ASSERT_TRUE(testing::choose(*ui, "schedule.unitType", "Pressure"));
  ui->settle();
  EXPECT_EQ(schedule->unit, "Pa");
  EXPECT_EQ(page->unitType(), "pressure");
  // An assertion that stops the test, because calling back() on an empty list is undefined.
  ASSERT_FALSE(page->unitNames().empty());
  EXPECT_EQ(page->unitNames().back(), "dB");
  const QStringList offered = testing::offeredTexts(*ui, "schedule.unit");
  EXPECT_EQ(offered.last(), "dB");
  // dB stays within the pressure category, so this choice changes the unit without touching the
  // unit type.
  ASSERT_TRUE(testing::choose(*ui, "schedule.unit", "dB"));
  ASSERT_TRUE(testing::choose(*ui, "schedule.specU", "RMS"));
  EXPECT_TRUE(page->modified);
  ASSERT_TRUE(ui->click("schedule.save"));
  // Looked at right after the click with no settling in between, so here the save has to be
  // complete by the time the click returns. The next test covers the case where it is not.
  EXPECT_FALSE(page->modified);
  EXPECT_EQ(ui->notices().current(), "Save success");
  auto back = stored(schedule->id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->unit, "dB");
  EXPECT_EQ(back->specU, SpectrumUnit::rms);
}

// With the program's writer the file is written on its thread: "Save success" comes only once
// the write is done, and until then the editor still counts as changed.
TEST_F(SchedulePagesTest, SaveSuccessIsToldOnlyOnceTheFileIsWritten) {
  // The writer reports back through the harness's scheduler, so the notice after a write appears
  // only when that scheduler gets to run.
  FileWriter writer(ui->scheduler());
  FileWriter::setCurrent(&writer);
  DbCalibrationSchedules store;
  auto schedule = store.queryAll()[0];
  auto* page = openEditor(schedule);
  // Changes the schedule before the save, so that the stored spectrum unit can tell the old file
  // from the new one.
  ASSERT_TRUE(testing::choose(*ui, "schedule.specU", "RMS"));
  // The store's first read writes its defaults on the writer: the file before the save is that.
  testing::settleWriter(writer, ui->scheduler());
  const std::string before = readText(file());
  // An empty text would mean there was no file yet, and the later check that nothing has been
  // written would compare nothing with nothing.
  ASSERT_NE(before, "");
  testing::WriterGate gate;
  // The gate has to be closed before Save is pressed. Otherwise the write could finish at once,
  // and the checks on the time in between would depend on thread timing.
  gate.hold(writer);
  ASSERT_TRUE(ui->click("schedule.save"));
  // Gives the page every chance to show its notice too early. The write is still held, so the
  // notice, the changed flag and the file must all be as before.
  ui->settle();
  EXPECT_NE(ui->notices().current(), "Save success");
  EXPECT_TRUE(page->modified);
  EXPECT_EQ(readText(file()), before);
  gate.open();
  // Lets the released write finish first, then the settle below lets the page react to it.
  // Checking before both are done could still find the old state.
  testing::settleWriter(writer, ui->scheduler());
  ui->settle();
  EXPECT_EQ(ui->notices().current(), "Save success");
  EXPECT_FALSE(page->modified);
  auto back = stored(schedule->id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->specU, SpectrumUnit::rms);
  // The writer is a local object of this test, so it must stop being the current one before it
  // goes out of scope.
  FileWriter::setCurrent(nullptr);
}

TEST_F(SchedulePagesTest, SaveOfASchedulNoLongerStoredSaysSoAndStaysModified) {
  DbCalibrationSchedules store;
  auto schedule = store.create();
  ASSERT_TRUE(store.add(schedule));
  auto* page = openEditor(schedule);
  // Gives the editor a change to lose, so the flag checked after the failed save has something to
  // protect.
  addPoint("100", "1");
  {
    DbCalibrationSchedules other;  // another screen deleted it meanwhile
    // The removal goes through a second store, and the editor still holds the schedule object
    // itself. Save then works on an object whose id is no longer in the file.
    ASSERT_TRUE(other.remove(*schedule));
  }
  // Read after the removal, so equality at the end shows that the failed save did not put the
  // deleted schedule back.
  const std::string before = readText(file());
  ASSERT_TRUE(ui->click("schedule.save"));
  EXPECT_TRUE(ui->notices().current().startsWith("Save failed")) << ui->notices().current().toStdString();
  EXPECT_TRUE(page->modified);
  EXPECT_EQ(readText(file()), before);
}

TEST_F(SchedulePagesTest, FailedWriteOnLeavingKeepsTheEditor) {
  DbCalibrationSchedules store;
  auto schedule = store.queryAll()[1];
  // Taken after queryAll, whose first read writes the built-in schedules to the file, so they are
  // part of the text compared at the end.
  const std::string before = readText(file());
  const fs::path folder = dataDir();
  // Permission bits do not stop root from writing, so the steps have to run without those rights
  // for the write to fail. The function reports by its return text: empty means that everything
  // held, and otherwise the text names the first check that did not.
  EXPECT_EQ(testing::runUnprivileged(folder,
                                     [&]() -> std::string {
                                       openEditor(schedule);
                                       addPoint("2000", "1");
                                       ::chmod(folder.c_str(), 0555);
                                       // By now the folder is read-only. Leaving with a change
                                       // brings up the question, and answering Yes starts the save
                                       // that is meant to fail.
                                       ui->navigator().back();
                                       ui->settle();
                                       const bool asked = ui->click("dialog.ok");  // "Yes": save
                                       ui->settle();
                                       ::chmod(folder.c_str(), 0755);
                                       // The answers are examined only after the folder is
                                       // writable again, so none of these early returns leaves it
                                       // locked.
                                       if (!asked) return "no question on leaving";
                                       // The editor must still be on top: leaving after a failed
                                       // save would lose the added point.
                                       if (ui->navigator().top()->objectName() != "schedule") return "left";
                                       if (!ui->notices().current().startsWith("Save failed")) return "no notice";
                                       return "";
                                     }),
            "");
  EXPECT_EQ(readText(file()), before);
}

TEST_F(SchedulePagesTest, LeavingAsksOnlyAfterChanges) {
  auto* list = new CalibrationSchedulesPage;
  ui->navigator().push(list);
  ui->settle();
  // A fresh data folder gives the four built-in schedules. Later checks count from here.
  ASSERT_EQ(list->schedules().size(), 4u);
  EXPECT_EQ(text("schedules.item0.title"), "Vibration 1g @ 159.2Hz");
  EXPECT_EQ(text("schedules.item0.unit"), "Unit: g");
  // The range runs from the lowest to the highest frequency, so a schedule with a single point
  // shows the same number twice.
  EXPECT_EQ(text("schedules.item0.freq"), "Frequency (Hz): 159.2 - 159.2");
  // Read once the list has loaded, so it holds the built-in schedules that a refused save must
  // leave untouched.
  const std::string builtIns = readText(file());

  // Unchanged: back leaves at once.
  ASSERT_TRUE(ui->click("schedules.item0"));
  EXPECT_EQ(ui->navigator().top()->objectName(), "schedule");
  ui->navigator().back();
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), list);

  // Changed: dismissing keeps the editor; "No" leaves the file and the list as stored.
  ASSERT_TRUE(ui->click("schedules.item0"));
  addPoint("500", "1");
  ui->navigator().back();
  ui->settle();
  ASSERT_TRUE(ui->dialog("dialog.question"));
  EXPECT_EQ(ui->dialog()->findChild<QLabel*>("dialog.message")->text(), "Schedule modified, save before exit?");
  // Dismissing is a third answer beside Yes and No: it neither saves nor leaves. The change is
  // still there, so the next step back asks again.
  testing::dismiss(*ui);
  ui->settle();
  EXPECT_EQ(ui->navigator().top()->objectName(), "schedule");
  ui->navigator().back();
  ui->settle();
  // In this question the cancel button is the one labelled "No": it drops the change and leaves,
  // unlike a dismissal.
  ASSERT_TRUE(ui->click("dialog.cancel"));
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), list);
  EXPECT_EQ(readText(file()), builtIns);
  // The list must not show the discarded 500, even though the editor had already added it to its
  // schedule.
  EXPECT_EQ(text("schedules.item0.freq"), "Frequency (Hz): 159.2 - 159.2");

  // "Yes" saves, then the list shows the stored change.
  ASSERT_TRUE(ui->click("schedules.item0"));
  addPoint("500", "1");
  ui->navigator().back();
  ui->settle();
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), list);
  // The upper end comes from the added point, so the list has taken up the change after the save.
  EXPECT_EQ(text("schedules.item0.freq"), "Frequency (Hz): 159.2 - 500.0");
}

TEST_F(SchedulePagesTest, AddedScheduleStaysStoredWithoutPointsAndDeleteRemovesIt) {
  auto* list = new CalibrationSchedulesPage;
  ui->navigator().push(list);
  ui->settle();
  // Adding stores the new schedule first and then opens its editor, so going back without any edit
  // keeps it in the list.
  ASSERT_TRUE(ui->click("schedules.add"));
  auto* editor = ui->navigator().top();
  ASSERT_EQ(editor->objectName(), "schedule");
  EXPECT_EQ(testing::rowValue(*ui, "schedule.name"), "Schedule 5");
  EXPECT_EQ(testing::rowValue(*ui, "schedule.unit"), "");
  ui->navigator().back();
  ui->settle();
  // No question is answered on the way back: a new schedule that was not edited does not count as
  // changed.
  ASSERT_EQ(list->schedules().size(), 5u);
  EXPECT_EQ(text("schedules.item4.title"), "Schedule 5");
  EXPECT_EQ(text("schedules.item4.unit"), "Unit: ");
  // With no points there is no lowest or highest frequency, so both ends show a question mark.
  EXPECT_EQ(text("schedules.item4.freq"), "Frequency (Hz): ? - ?");

  ASSERT_TRUE(ui->click("schedules.item4"));
  ASSERT_TRUE(ui->click("schedule.delete"));
  EXPECT_EQ(ui->dialog()->findChild<QLabel*>("dialog.message")->text(), "Delete this schedule?");
  testing::dismiss(*ui);
  ui->settle();
  EXPECT_EQ(ui->navigator().top()->objectName(), "schedule");
  ASSERT_TRUE(ui->click("schedule.delete"));
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  EXPECT_EQ(ui->navigator().top(), list);
  EXPECT_EQ(list->schedules().size(), 4u);
  // The list is rebuilt from the store, but this reads the file by id. The schedule added after
  // the four built-in ones has id 5.
  EXPECT_FALSE(stored(5));
}

TEST_F(SchedulePagesTest, TextsInBothLanguages) {
  struct Case {
    const char* code;
    const char *title, *unit, *freq, *type, *spec, *headers[3], *save;
  };
  const Case cases[] = {
      {"en",
       "Calibrations",
       "Unit: g",
       "Frequency (Hz): 159.2 - 159.2",
       "Unit Type",
       "Spectrum Unit",
       {"Frequency (Hz)", "Reference", "Operation"},
       "Save"},
      {"zh",
       "校准方案",
       "单位: g",
       "频率 (Hz): 159.2 - 159.2",
       "单位类型",
       "谱单位",
       {"频率 (Hz)", "参考值", "操作"},
       "保存"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ActiveLanguage language(c.code);
    // A new harness is made after the language is set, so its pages build their texts in that
    // language and nothing is left over from the round before.
    ui = std::make_unique<testing::UiHarness>();
    ui->window()->resize(720, 640);
    ui->navigator().push(new CalibrationSchedulesPage);
    ui->settle();
    EXPECT_EQ(text("titleBar.title"), QString::fromUtf8(c.title));
    EXPECT_EQ(text("schedules.item0.unit"), QString::fromUtf8(c.unit));
    EXPECT_EQ(text("schedules.item0.freq"), QString::fromUtf8(c.freq));
    EXPECT_EQ(ui->find("schedules.add")->toolTip(),
              std::string(c.code) == "en" ? QString("Add Schedule") : QString::fromUtf8("添加校准方案"));
    ui->screenshot(QStringLiteral("schedule_list_%1").arg(c.code));
    ASSERT_TRUE(ui->click("schedules.item0"));
    EXPECT_EQ(testing::rowLabel(*ui, "schedule.unitType"), QString::fromUtf8(c.type));
    EXPECT_EQ(testing::rowLabel(*ui, "schedule.specU"), QString::fromUtf8(c.spec));
    for (int col = 0; col < 3; ++col)
      EXPECT_EQ(text(QStringLiteral("schedule.header%1").arg(col)), QString::fromUtf8(c.headers[col]));
    EXPECT_EQ(text("schedule.save"), QString::fromUtf8(c.save));
    ui->screenshot(QStringLiteral("schedule_editor_%1").arg(c.code));
    ui->navigator().back();
    ui->settle();
  }
}

// Every dialog of the editor in both languages: the titles, range labels, field labels, messages
// and buttons, the tooltips of its icons and the notice after a save.
TEST_F(SchedulePagesTest, DialogsRangeLabelsAndTooltipsInBothLanguages) {
  struct Case {
    const char* code;
    const char *deleteSchedule, *addItem, *deletePoint;
    const char *editFreq, *editRef, *addTitle, *freqField, *ampField;
    const char *notification, *removeMessage, *deleteMessage, *exitMessage;
    const char *ok, *cancel, *yes, *no, *saved;
    const char* spectrumUnits[2];
  };
  const Case cases[] = {
      {"en",
       "Delete this schedule",
       "Add an Item",
       "Delete",
       "Edit Frequency",
       "Edit Reference",
       "Add an item",
       "Frequency",
       "Amplitude",
       "Notification",
       "Delete this item: 10.0 Hz, 1.5 ?",
       "Delete this schedule?",
       "Schedule modified, save before exit?",
       "OK",
       "Cancel",
       "Yes",
       "No",
       "Save success",
       {"Amplitude", "RMS"}},
      {"zh",
       "删除当前校准方案",
       "添加一个项目",
       "删除",
       "编辑频率",
       "编辑参考值",
       "添加项目",
       "频率",
       "峰值",
       "注意",
       "删除此项: 10.0 Hz, 1.5 ?",
       "确认删除当前任务？",
       "当前任务已修改，是否保存?",
       "确定",
       "取消",
       "是",
       "否",
       "保存成功",
       {"峰值", "有效值"}},
  };
  // Collects just the labels that would show when the dialog does, in the order they were added.
  // Comparing the whole list also catches an extra label, which looking up single names would
  // miss.
  auto labels = [](QDialog* d) {
    QStringList texts;
    for (auto* l : d->findChildren<QLabel*>())
      if (l->isVisibleTo(d)) texts << l->text();
    return texts;
  };
  // A missing button gives a marker with its name instead of a null pointer, so the comparison
  // fails and says which one.
  auto button = [](QDialog* d, const char* name) {
    auto* b = d->findChild<QAbstractButton*>(name);
    return b ? b->text() : QStringLiteral("<no %1>").arg(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ActiveLanguage language(c.code);
    ui = std::make_unique<testing::UiHarness>();
    // The references differ, 1.5 and 1, so the dialogs below also show that they took their value
    // from point 0 and not from its neighbour.
    auto schedule = std::make_shared<CalibrationSchedule>(
        CalibrationSchedule::fromList("S", "g", 1, SpectrumUnit::amplitude, {10, 1.5, 20, 1}));
    openEditor(schedule);
    auto u = [](const char* s) { return QString::fromUtf8(s); };
    EXPECT_EQ(ui->find("schedule.delete")->toolTip(), u(c.deleteSchedule));
    EXPECT_EQ(ui->find("schedule.add")->toolTip(), u(c.addItem));
    EXPECT_EQ(ui->find("schedule.point1.remove")->toolTip(), u(c.deletePoint));
    EXPECT_EQ(testing::offeredTexts(*ui, "schedule.specU"),
              QStringList({u(c.spectrumUnits[0]), u(c.spectrumUnits[1])}));

    // The two number dialogs of a point, each with its range.
    struct Entry {
      const char *button, *title, *range, *text;
    };
    // The ranges and values read the same in both languages; just the titles change. The limits
    // are those that the clamping test runs into.
    for (const Entry& e : {Entry{"schedule.point0.freq", c.editFreq, "(0.0001 ~ 40000.0)", "10.0"},
                           Entry{"schedule.point0.amp", c.editRef, "(1e-8 ~ 400000000.0)", "1.5"}}) {
      SCOPED_TRACE(e.button);
      ASSERT_TRUE(ui->click(e.button));
      QDialog* d = ui->dialog("dialog.textField");
      ASSERT_TRUE(d);
      EXPECT_EQ(d->windowTitle(), u(e.title));
      EXPECT_EQ(d->findChild<QLabel*>("dialog.title")->text(), u(e.title));
      auto* range = d->findChild<QLabel*>("dialog.range");
      EXPECT_TRUE(range->isVisibleTo(d));
      EXPECT_EQ(range->text(), e.range);
      EXPECT_EQ(d->findChild<QLineEdit*>("dialog.text")->text(), e.text);
      EXPECT_EQ(button(d, "dialog.ok"), u(c.ok));
      // Closes the dialog without accepting it, so the schedule is still unchanged for the
      // questions further down.
      testing::dismiss(*ui);
    }

    ASSERT_TRUE(ui->click("schedule.add"));
    QDialog* add = ui->dialog("schedule.addDialog");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->windowTitle(), u(c.addTitle));
    // The complete list of visible labels: this dialog shows a title and two field names but no
    // range, unlike the dialogs that edit a single value.
    EXPECT_EQ(labels(add), QStringList({u(c.addTitle), u(c.freqField), u(c.ampField)}));
    EXPECT_EQ(button(add, "dialog.ok"), u(c.ok));
    EXPECT_EQ(button(add, "dialog.cancel"), u(c.cancel));
    ASSERT_TRUE(ui->click("dialog.cancel"));

    // The questions: removing a point, deleting the schedule, leaving after a change.
    struct Question {
      const char *press, *dialog, *message, *yes, *no;
    };
    // The order matters. The first two questions are dismissed and leave the schedule as it was,
    // while the last needs a real change, which then stays. It has no button to press, so its
    // press is null, and its buttons read Yes and No instead of OK and Cancel.
    for (const Question& q : {Question{"schedule.point0.remove", "dialog.confirm", c.removeMessage, c.ok, c.cancel},
                              Question{"schedule.delete", "dialog.confirm", c.deleteMessage, c.ok, c.cancel},
                              Question{nullptr, "dialog.question", c.exitMessage, c.yes, c.no}}) {
      SCOPED_TRACE(q.dialog);
      if (q.press) {
        ASSERT_TRUE(ui->click(q.press));
      } else {
        // Changing the spectrum unit is what makes the page ask; going back from an unchanged
        // editor leaves at once.
        ASSERT_TRUE(testing::choose(*ui, "schedule.specU", u(c.spectrumUnits[1])));
        ui->navigator().back();
        ui->settle();
      }
      QDialog* d = ui->dialog(q.dialog);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->windowTitle(), u(c.notification));
      EXPECT_EQ(labels(d), QStringList({u(c.notification), u(q.message)}));
      EXPECT_EQ(button(d, "dialog.ok"), u(q.yes));
      EXPECT_EQ(button(d, "dialog.cancel"), u(q.no));
      testing::dismiss(*ui);
      ui->settle();
    }
    EXPECT_EQ(ui->navigator().top()->objectName(), "schedule") << "every question was dismissed";
    // Works because the dismissed exit question kept the editor open with its change still
    // unsaved.
    ASSERT_TRUE(ui->click("schedule.save"));
    EXPECT_EQ(ui->notices().current(), u(c.saved));
  }
}

}  // namespace
}  // namespace quorvane
