/*
 * Drives the start and stop condition dialogs through a UI harness and checks what they leave in
 * the analysis profile. A test opens a dialog with the fixture's open(), picks options or types
 * text into rows found by object name, closes the dialog, then compares the profile's condition as
 * its description string. Several tests repeat the comparison after reload(), which separates what
 * reached the file from what is only in memory. The profile, preferences and active language are
 * process-wide state, so the fixture resets them around each test and the looping tests that save
 * also start each round with a new profile.
 */
#include "app/ui/measure/widget_record_condition.h"

#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/engine/analysis/record_condition_names.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::UiHarness;

// Reads in binary mode so that two calls can be compared byte for byte. A file that can't be
// opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RecordConditionTest : public testing::DataDirTest {
 protected:
  // The base fixture is set up first and torn down last, so both singletons are dropped while its
  // data folder is in place. English is set because most expected strings are English.
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
    AppLocalizations::setActive("en");
  }
  // The language has to be put back here because ChineseTexts ends with "zh" still active.
  void TearDown() override {
    AppLocalizations::setActive("en");
    AnalysisProfile::resetInstance();
    Preference::resetInstance();
    DataDirTest::TearDown();
  }

  // Asks for the instance on each call, so it stays right after resetInstance(). A reference kept
  // across reload() would belong to the old profile.
  AnalysisProfile& profile() { return AnalysisProfile::instance(); }

  // Opens the dialog of the mode and records whether it saved.
  void open(bool start, RecordAppMode mode = RecordAppMode::Vibration, int inputs = 2) {
    // Clears the answer of an earlier dialog, so a later check on saved can only be met by this
    // dialog's own callback.
    saved.reset();
    auto done = [this](bool s) { saved = s; };
    if (start) {
      // The casts carry the enum's number across, so a mode must have the same value in
      // RecordAppMode and in both edit mode enums.
      showRecordStartConditionDialog(ui.window(), profile(), static_cast<RecordStartConditionEditMode>(mode), inputs,
                                     done);
    } else {
      showRecordStopConditionDialog(ui.window(), profile(), static_cast<RecordStopConditionEditMode>(mode), inputs,
                                    done);
    }
    ui.settle();
  }
  // Chooses the option at index of a selection row.
  void choose(const QString& row, int index) {
    // A failed ASSERT leaves only this helper, not the calling test, so the first failure reported
    // is the one to look at; later ones may just follow from it.
    ASSERT_TRUE(ui.click(row)) << row.toStdString();
    ASSERT_TRUE(ui.click(QStringLiteral("dialog.option.%1").arg(index)));
  }
  // Opens the row's text dialog, replaces its whole text and confirms with "dialog.ok". That
  // closes only the inner dialog; the condition itself is still waiting for "condition.ok".
  void type(const QString& row, const QString& text) {
    ASSERT_TRUE(ui.click(row)) << row.toStdString();
    auto* edit = qobject_cast<QLineEdit*>(ui.find(QStringLiteral("dialog.text")));
    ASSERT_NE(edit, nullptr);
    // setText() is not held back by a validator as typed keys would be, so out-of-range text such
    // as "5000" gets as far as the OK handling.
    edit->setText(text);
    ASSERT_TRUE(ui.click(QStringLiteral("dialog.ok")));
  }
  // A missing row, or a widget of another type, gives "<no row>", so the comparison fails with a
  // readable message instead of dereferencing null.
  QString value(const QString& row) {
    auto* field = qobject_cast<FieldRow*>(ui.find(row));
    return field ? field->valueText() : QStringLiteral("<no row>");
  }
  QString label(const QString& row) {
    auto* field = qobject_cast<FieldRow*>(ui.find(row));
    return field ? field->labelText() : QStringLiteral("<no row>");
  }
  // The options the open selection dialog offers.
  QStringList options() {
    QStringList texts;
    // Probes option 0, 1, 2 and so on until a name is not found. The result is therefore in index
    // order, relies on numbering without gaps, and is empty when no selection dialog is open.
    for (int i = 0;; ++i) {
      auto* option = qobject_cast<QAbstractButton*>(ui.find(QStringLiteral("dialog.option.%1").arg(i)));
      if (!option) break;
      texts.append(option->text());
    }
    return texts;
  }
  // The descriptions of the profile's conditions, and after a fresh load of analysis.json.
  std::string startText(RecordAppMode mode = RecordAppMode::Vibration) {
    // The helper hands back the profile's own slot, which other tests assign to. It must hold a
    // condition here, since the pointer is dereferenced unchecked.
    auto& c = profileStartCondition(profile(), static_cast<RecordStartConditionEditMode>(mode));
    return getRecordStartConditionDescription(AppLocalizations::active(), *c);
  }
  std::string stopText(RecordAppMode mode = RecordAppMode::Vibration) {
    auto& c = profileStopCondition(profile(), static_cast<RecordStopConditionEditMode>(mode));
    return getRecordStopConditionDescription(AppLocalizations::active(), *c);
  }
  void reload() {
    // Dropping the instance first means the text read afterwards can only come from the file.
    // Conditions and triggers obtained earlier belong to the discarded profile.
    AnalysisProfile::resetInstance();
    ASSERT_TRUE(profile().load()) << profile().lastError();
  }
  std::string profilePath() { return Preference::getAnalysisProfilePath(); }

  UiHarness ui;
  // Has three states: empty until the callback runs, true after a save, false after a cancel or
  // dismissal.
  std::optional<bool> saved;
};

// Every edit the dialogs offer, ended with OK: the description the record bar then shows, from
// memory and from the file written.
TEST_F(RecordConditionTest, EditsSavedOnOk) {
  struct Step {
    const char* row;  // "condition.type", ...
    int option;       // an option of a selection row, or -1 to type text
    const char* text;
  };
  struct Case {
    const char* name;
    bool start;
    std::vector<Step> steps;
    std::string description;
  };
  // Type indices differ between the dialogs: 1 is the trigger for start but the fixed length for
  // stop, and 2 is the delay for start but the trigger for stop. Out-of-range numbers are clamped:
  // 5000 becomes 3600, -3 becomes 0, and a length of 0 becomes 1. "2.5" is not rounded to 2; the
  // entry is dropped and the default 6 stays. Choosing a type again, even the current one, brings
  // back its defaults.
  const Case cases[] = {
      {"delay default", true, {{"condition.type", 2, ""}}, "Delay: 6 s"},
      {"delay above range", true, {{"condition.type", 2, ""}, {"condition.delay", -1, "5000"}}, "Delay: 3600 s"},
      {"delay below range", true, {{"condition.type", 2, ""}, {"condition.delay", -1, "-3"}}, "Delay: 0 s"},
      {"delay fraction dropped", true, {{"condition.type", 2, ""}, {"condition.delay", -1, "2.5"}}, "Delay: 6 s"},
      {"delay set then type again resets",
       true,
       {{"condition.type", 2, ""}, {"condition.delay", -1, "40"}, {"condition.type", 2, ""}},
       "Delay: 6 s"},
      {"start by trigger, input 2",
       true,
       {{"condition.type", 1, ""}, {"condition.refInput", 1, ""}},
       "Start by Trigger: --, 2"},
      {"trigger reset by choosing the type again",
       true,
       {{"condition.type", 1, ""}, {"condition.refInput", 1, ""}, {"condition.type", 1, ""}},
       "Start by Trigger: --, 1"},
      {"back to the user", true, {{"condition.type", 2, ""}, {"condition.type", 0, ""}}, "Start by User"},
      {"fixed length default", false, {{"condition.type", 1, ""}}, "Fix Length: 30 s"},
      {"fixed length zero", false, {{"condition.type", 1, ""}, {"condition.length", -1, "0"}}, "Fix Length: 1 s"},
      {"fixed length 2", false, {{"condition.type", 1, ""}, {"condition.length", -1, "2"}}, "Fix Length: 2 s"},
      {"stop by trigger", false, {{"condition.type", 2, ""}}, "Stop by Trigger: --, 1"},
      {"stop by trigger, input 2 before any trigger",
       false,
       {{"condition.type", 2, ""}, {"condition.refInput", 1, ""}},
       "Stop by Trigger: --, 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a new profile, so the condition saved by the previous case is not the one
    // being edited.
    AnalysisProfile::resetInstance();
    open(c.start);
    for (const Step& s : c.steps) {
      if (s.option >= 0) {
        choose(s.row, s.option);
      } else {
        type(s.row, s.text);
      }
    }
    ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
    EXPECT_EQ(saved, std::optional<bool>(true));
    EXPECT_EQ(c.start ? startText() : stopText(), c.description);
    reload();
    EXPECT_EQ(c.start ? startText() : stopText(), c.description);
  }
}

TEST_F(RecordConditionTest, CancelAndDismissalLeaveTheFileAlone) {
  // A default RecordStopByLength is 30 s long. It is saved first so there is a file whose bytes
  // can be compared after each dismissal.
  profileStopCondition(profile(), RecordStopConditionEditMode::Vibration) = std::make_shared<RecordStopByLength>();
  ASSERT_TRUE(profile().save());
  const std::string before = readFile(profilePath());
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "cancel");
    open(false);
    // In the second round these two checks also show that the cancelled edit of the first round
    // did not come back.
    EXPECT_EQ(value(QStringLiteral("condition.type")), "Fix Length");
    EXPECT_EQ(value(QStringLiteral("condition.length")), "30");
    // Changes the form to the trigger type, so there is an edit to throw away; otherwise the
    // checks below would hold trivially.
    choose(QStringLiteral("condition.type"), 2);
    if (escape) {
      ui.pressEscape();
    } else {
      ASSERT_TRUE(ui.click(QStringLiteral("condition.cancel")));
    }
    EXPECT_EQ(ui.dialog(QStringLiteral("dialog.stopCondition")), nullptr);
    // Expects false and not an empty optional: the callback must run on dismissal too.
    EXPECT_EQ(saved, std::optional<bool>(false));
    EXPECT_EQ(stopText(), "Fix Length: 30 s");
    EXPECT_EQ(readFile(profilePath()), before);
  }
}

TEST_F(RecordConditionTest, AFailedWriteIsToldAndTheConditionHolds) {
  open(true);
  // The data folder turned into a plain file: nothing can be written inside it.
  std::filesystem::remove_all(dataDir());
  // The temporary stream is closed at the end of this statement, so the plain file is in place
  // before OK is pressed. The folder had to go first, as a file can't be created over a directory.
  std::ofstream(dataDir()) << "not a folder";
  choose(QStringLiteral("condition.type"), 2);
  ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
  // Asserted rather than expected because front() below needs a non-empty list.
  ASSERT_EQ(ui.notices().history().size(), 1);
  EXPECT_TRUE(ui.notices().history().front().startsWith("Save failed")) << ui.notices().history().front().toStdString();
  // Read from memory without a reload: the new condition stays in the profile although it could
  // not be stored.
  EXPECT_EQ(startText(), "Delay: 6 s");
}

TEST_F(RecordConditionTest, TriggerRowsAndReferenceInputs) {
  // No user trigger: "--" alone.
  open(true);
  choose(QStringLiteral("condition.type"), 1);
  ASSERT_TRUE(ui.click(QStringLiteral("condition.trigger")));
  EXPECT_EQ(options(), QStringList({"--"}));
  // Closes the selection dialog first, so that the cancel button of the condition dialog can be
  // pressed next.
  ASSERT_TRUE(ui.click(QStringLiteral("dialog.option.0")));
  ASSERT_TRUE(ui.click(QStringLiteral("condition.cancel")));

  auto named = profile().triggers.createTrigger();
  named->setName("Impact");
  profile().triggers.addTrigger(named);
  // Has no name, so it is shown by its number, as "Trigger 4".
  auto unnamed = std::make_shared<AnalysisSlopeTrigger>(4);
  profile().triggers.addTrigger(unnamed);
  auto byTrigger = std::make_shared<RecordStarByTrigger>();
  byTrigger->trigger = unnamed;
  byTrigger->refInput = 1;
  // Put straight into the profile without a save, so the dialog has to take its starting values
  // from memory.
  profileStartCondition(profile(), RecordStartConditionEditMode::Vibration) = byTrigger;

  open(true, RecordAppMode::Vibration, 2);
  EXPECT_EQ(value(QStringLiteral("condition.trigger")), "Trigger 4");
  EXPECT_EQ(value(QStringLiteral("condition.refInput")), "2");  // stored 1, shown from 1
  ASSERT_TRUE(ui.click(QStringLiteral("condition.trigger")));
  // Triggers come in the order they were added, with "--" last. Its index thus moves from 0 with
  // no triggers to 2 with two.
  EXPECT_EQ(options(), QStringList({"Impact", "Trigger 4", "--"}));
  ASSERT_TRUE(ui.click(QStringLiteral("dialog.option.0")));
  EXPECT_EQ(value(QStringLiteral("condition.trigger")), "Impact");
  ASSERT_TRUE(ui.click(QStringLiteral("condition.refInput")));
  // One option for each of the 2 inputs passed to open(), counted from 1; option 0 is stored as
  // input 0.
  EXPECT_EQ(options(), QStringList({"1", "2"}));
  ASSERT_TRUE(ui.click(QStringLiteral("dialog.option.0")));
  // The profile is untouched until OK.
  EXPECT_EQ(startText(), "Start by Trigger: Trigger 4, 2");
  ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
  EXPECT_EQ(startText(), "Start by Trigger: Impact, 1");
  // Loading builds new objects, so this also checks that the condition finds its trigger again
  // from what was stored.
  reload();
  EXPECT_EQ(startText(), "Start by Trigger: Impact, 1");
}

TEST_F(RecordConditionTest, RemovedTriggerKeepsItsTextAndIsStoredAsNone) {
  auto trigger = std::make_shared<AnalysisSlopeTrigger>(4);
  profile().triggers.addTrigger(trigger);
  auto byTrigger = std::make_shared<RecordStopByTrigger>();
  byTrigger->trigger = trigger;
  profileStopCondition(profile(), RecordStopConditionEditMode::Vibration) = byTrigger;
  open(false);
  // Only the list lets go of the trigger. The local pointer and the condition still share it, so
  // the open editor can go on showing its text.
  profile().triggers.removeTrigger(trigger.get());  // taken from the list while the editor is open
  ui.settle();
  EXPECT_EQ(value(QStringLiteral("condition.trigger")), "Trigger 4");
  choose(QStringLiteral("condition.refInput"), 1);  // the form is rebuilt without the trigger in the list
  EXPECT_EQ(value(QStringLiteral("condition.trigger")), "Trigger 4");
  ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
  // On OK a trigger that is no longer in the list becomes "--", while the chosen input, index 1,
  // is kept and shown as 2.
  EXPECT_EQ(stopText(), "Stop by Trigger: --, 2");
  reload();
  // Stored without a trigger, with the input the user chose.
  EXPECT_EQ(stopText(), "Stop by Trigger: --, 2");
}

TEST_F(RecordConditionTest, EachModeEditsItsOwnConditions) {
  for (RecordAppMode mode : {RecordAppMode::Vibration, RecordAppMode::Acoustic}) {
    SCOPED_TRACE(static_cast<int>(mode));
    AnalysisProfile::resetInstance();
    open(true, mode);
    choose(QStringLiteral("condition.type"), 2);
    ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
    open(false, mode);
    choose(QStringLiteral("condition.type"), 1);
    ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
    reload();
    // The mode not edited in this round must still have its defaults after the reload, which would
    // fail if both modes shared a slot.
    const RecordAppMode other = mode == RecordAppMode::Vibration ? RecordAppMode::Acoustic : RecordAppMode::Vibration;
    EXPECT_EQ(startText(mode), "Delay: 6 s");
    EXPECT_EQ(stopText(mode), "Fix Length: 30 s");
    EXPECT_EQ(startText(other), "Start by User");
    EXPECT_EQ(stopText(other), "Stop by User");
    // Leaves no file for the next round, and also checks that one was written, since remove()
    // returns false for a missing path.
    EXPECT_TRUE(std::filesystem::remove(profilePath()));
  }
}

TEST_F(RecordConditionTest, ChineseTexts) {
  AppLocalizations::setActive("zh");
  open(true);
  EXPECT_EQ(ui.dialog(QStringLiteral("dialog.startCondition"))->windowTitle(), QString::fromUtf8("开始条件"));
  EXPECT_EQ(label(QStringLiteral("condition.type")), QString::fromUtf8("类型"));
  EXPECT_EQ(value(QStringLiteral("condition.type")), QString::fromUtf8("立即开始"));
  choose(QStringLiteral("condition.type"), 2);
  // The type "延时" and the field "延迟" are different words.
  EXPECT_EQ(value(QStringLiteral("condition.type")), QString::fromUtf8("延时"));
  EXPECT_EQ(label(QStringLiteral("condition.delay")), QString::fromUtf8("延迟 (s)"));
  ui.screenshot(QStringLiteral("record-start-condition-zh"));
  ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
  open(false);
  EXPECT_EQ(ui.dialog(QStringLiteral("dialog.stopCondition"))->windowTitle(), QString::fromUtf8("停止条件"));
  choose(QStringLiteral("condition.type"), 1);
  EXPECT_EQ(label(QStringLiteral("condition.length")), QString::fromUtf8("时长(s)"));
  ui.screenshot(QStringLiteral("record-stop-condition-zh"));
  ASSERT_TRUE(ui.click(QStringLiteral("condition.ok")));
  // The description follows the active language while the length stays the default 30 s.
  EXPECT_EQ(stopText(), "固定长度: 30 s");
}

TEST_F(RecordConditionTest, EnglishScreenshots) {
  open(true);
  choose(QStringLiteral("condition.type"), 1);
  EXPECT_EQ(label(QStringLiteral("condition.trigger")), "Trigger");
  EXPECT_EQ(label(QStringLiteral("condition.refInput")), "Reference Input");
  ui.screenshot(QStringLiteral("record-start-condition-en"));
  ASSERT_TRUE(ui.click(QStringLiteral("condition.cancel")));
  open(false);
  // Index 1 is the fixed length here, whereas it was the trigger in the start dialog above.
  choose(QStringLiteral("condition.type"), 1);
  EXPECT_EQ(label(QStringLiteral("condition.length")), "Time Length(s)");
  ui.screenshot(QStringLiteral("record-stop-condition-en"));
  ASSERT_TRUE(ui.click(QStringLiteral("condition.cancel")));
}

}  // namespace
}  // namespace quorvane
