// The options and trigger screens opened from the home drawer, and what reaches the files after
// they close.
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

#include "app/engine/analysis/analysis_profile.h"
#include "app/model/atomic_file.h"
#include "app/model/json.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_options.h"
#include "app/ui/manage/page_slope_trigger.h"
#include "app/ui/manage/page_triggers.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "app/ui/shell/page_home.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/qt_print.h"

namespace quorvane {
namespace {

// Opens the options and trigger screens through the home drawer, edits them with clicks as a user
// would, leaves with the title bar's back button, and then compares the JSON files in the test's
// data folder with what was entered. The helpers settle the window after their clicks, so that the
// next lookup finds the page or dialog just opened. Leaving the screen is the step that saves,
// which is why the files are read after back(). An absent file reads as a default Json.
Json readJson(const std::string& path) {
  std::optional<std::string> text = readWholeFile(path);
  return text ? parseJson(*text) : Json();
}

class SettingsScreensTest : public testing::SettingsShellTest {
 protected:
  // The base goes first: it resets the settings and the profile, so the home page built here
  // starts without values from an earlier test.
  void SetUp() override {
    SettingsShellTest::SetUp();
    ui = std::make_unique<testing::UiHarness>();
    ui->navigator().push(new HomePage(ui->scheduler(), platform));
    ui->settle();
  }
  void fromDrawer(const char* entry) {
    ASSERT_TRUE(ui->click(TitleBar::kMenu));
    ASSERT_TRUE(ui->click(entry));
    ui->settle();
  }
  void back() {
    ASSERT_TRUE(ui->click(TitleBar::kBack));
    ui->settle();
  }
  // Options are matched by the text they show, so the caller passes it as displayed. The return
  // right after the click matters: settling may close the dialog that owns the remaining buttons.
  void choose(const QString& row, const QString& option) {
    ASSERT_TRUE(ui->click(row));
    ui->settle();
    for (QRadioButton* b : ui->dialog()->findChildren<QRadioButton*>()) {
      if (b->text() == option) {
        b->click();
        ui->settle();
        return;
      }
    }
    FAIL() << "not offered: " << option.toStdString();
  }
  // The last two arguments are object names inside the dialog that the row opens, and both must
  // exist there.
  void enter(const QString& row, const QString& text, const char* field, const char* ok) {
    ASSERT_TRUE(ui->click(row));
    ui->settle();
    ui->dialog()->findChild<QLineEdit*>(field)->setText(text);
    ui->dialog()->findChild<QAbstractButton*>(ok)->click();
    ui->settle();
  }
};

TEST_F(SettingsScreensTest, OptionsEditsReachBothFilesAfterLeaving) {
  fromDrawer(HomePage::kDrawerOptions);
  ASSERT_TRUE(qobject_cast<OptionsPage*>(ui->navigator().top()));
  choose(OptionsPage::rowName("sampleFrequency"), "44100");
  enter(OptionsPage::rowName("digits"), "8", "options.dialog.value", "options.dialog.ok");
  EXPECT_FALSE(std::filesystem::exists(Preference::getPreferenceFile())) << "nothing is saved while the screen is open";
  back();
  ASSERT_FALSE(qobject_cast<OptionsPage*>(ui->navigator().top()));
  const Json preference = readJson(Preference::getPreferenceFile());
  ASSERT_TRUE(preference.contains("defSampleFreq"));
  EXPECT_TRUE(preference["defSampleFreq"].is_number_integer());
  EXPECT_EQ(preference["defSampleFreq"], 44100);
  EXPECT_EQ(preference["digits"], 8);
  const Json analysis = readJson(Preference::getAnalysisProfilePath());
  EXPECT_EQ(analysis["freq"], 44100) << "the analysis rate left Auto for the new sample rate";
  EXPECT_TRUE(ui->notices().history().isEmpty());
}

TEST_F(SettingsScreensTest, AFailedSaveAfterOptionsIsShownForBothFiles) {
  fromDrawer(HomePage::kDrawerOptions);
  enter(OptionsPage::rowName("digits"), "6", "options.dialog.value", "options.dialog.ok");
  // A file where the data folder should be: neither file can be written, even by root.
  const QByteArray folder = qgetenv("QUORVANE_DATA_DIR");
  std::ofstream(dataDir() / "blocker") << "x";
  // Switched only now, so that the screen opened and took the edit with the good folder and just
  // the save meets the blocker.
  qputenv("QUORVANE_DATA_DIR", QByteArray::fromStdString((dataDir() / "blocker" / "data").string()));
  back();
  // Restored before the assertions, since a failing ASSERT would leave the test with the variable
  // still changed.
  qputenv("QUORVANE_DATA_DIR", folder);
  ASSERT_EQ(ui->notices().current().left(13), "Save failed: ");
  // Time for the first notice to give way to the one queued behind it.
  ui->advance(std::chrono::seconds(3));
  EXPECT_EQ(ui->notices().current().left(13), "Save failed: ") << "the profile's failure follows the settings'";
}

TEST_F(SettingsScreensTest, TriggersAddedAndDeletedFromTheDrawer) {
  fromDrawer(HomePage::kDrawerTriggers);
  ASSERT_TRUE(ui->click("triggers.add"));
  ui->settle();
  back();  // the editor
  back();  // the list
  Json analysis = readJson(Preference::getAnalysisProfilePath());
  const Json stored =
      parseJson(R"({"type":2,"id":1,"slope":0,"threshold":0.5,"hysteresis":0.2,"delay":0,"holding":1000,"name":""})");
  ASSERT_TRUE(analysis["triggers"]["triggers"].is_array());
  ASSERT_EQ(analysis["triggers"]["triggers"].size(), 1u);
  EXPECT_EQ(analysis["triggers"]["triggers"][0], stored) << analysis["triggers"].dump();
  EXPECT_EQ(analysis["triggers"]["nextId"], 2);

  // Framing the FFT with it, then deleting it: free run again after the save.
  fromDrawer(HomePage::kDrawerOptions);
  // The stored name is empty, so the row offers the trigger under a label with its id, 1.
  choose(OptionsPage::rowName("trigger"), "Trigger 1");
  back();
  analysis = readJson(Preference::getAnalysisProfilePath());
  EXPECT_EQ(analysis["trigger"]["type"], 2);
  fromDrawer(HomePage::kDrawerTriggers);
  ASSERT_TRUE(ui->click(TriggersPage::rowName(0)));
  ui->settle();
  ASSERT_TRUE(ui->click("trigger.delete"));
  ui->settle();
  ASSERT_TRUE(ui->click("dialog.ok"));
  ui->settle();
  // One step back is enough here: deleting has already closed the editor.
  back();
  analysis = readJson(Preference::getAnalysisProfilePath());
  EXPECT_TRUE(analysis["triggers"]["triggers"].empty());
  // Still 2 with the list empty: the id of a deleted trigger is not handed out again.
  EXPECT_EQ(analysis["triggers"]["nextId"], 2);
  EXPECT_EQ(analysis["trigger"]["type"], 1) << analysis["trigger"].dump();
  // The file alone could be right while the running profile still held the deleted trigger.
  EXPECT_EQ(AnalysisProfile::instance().trigger, AnalysisProfile::instance().triggers.builtIns.front());
}

}  // namespace
}  // namespace quorvane
