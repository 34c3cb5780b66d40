/*
 * Checks how the outcome of a file save reaches the user: a failed write becomes a notice in the
 * active language, and a successful one leaves the notice history empty. The fixture tests pass a
 * FileWriteResult to reportSaveResult on a harness window and read that window's notices; the last
 * test asks saveFailureText for the wording alone.
 */
#include "app/ui/shell/kit/save_failure.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "tests/support/latin_words.h"
#include "tests/support/settings_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::UiHarness;

using SaveFailure = testing::FreshSettingsTest;

// A file inside a folder that does not exist: the write fails even for root.
TEST_F(SaveFailure, AFailedSaveIsShownWithItsReasonInBothLanguages) {
  const std::string target = (dataDir() / "missing" / "preference.json").string();
  for (const char* code : {"en", "zh"}) {
    SCOPED_TRACE(code);
    AppLocalizations::setActive(code);
    // Built after the language is set and inside the loop, so each language gets a harness of its
    // own.
    UiHarness ui;
    const FileWriteResult result = writeFileAtomically(target, "{}");
    ASSERT_FALSE(result.ok);
    ASSERT_FALSE(result.error.empty());
    EXPECT_FALSE(reportSaveResult(ui.window(), result));
    ui.settle();
    // The cause in the user's language, without the files written (a temporary one among them).
    const bool english = code == std::string("en");
    const QString expected = english ? QStringLiteral("Save failed: No such file or directory")
                                     : QString::fromUtf8("保存失败：没有那个文件或目录");
    EXPECT_EQ(ui.notices().current(), expected);
    // Checked for Chinese only, since an English notice is made of Latin words. A leftover path
    // such as preference.json would show up here.
    if (!english) {
      EXPECT_EQ(testing::strayLatinWords(ui.notices().current().toStdString()), std::vector<std::string>{});
    }
  }
}

TEST_F(SaveFailure, ASuccessfulSaveShowsNothing) {
  UiHarness ui;
  const FileWriteResult result = Preference::instance().save();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(reportSaveResult(ui.window(), result));
  // Five seconds pass first, so a notice that came late would be counted too.
  ui.advance(std::chrono::seconds(5));
  EXPECT_TRUE(ui.notices().history().isEmpty());
  EXPECT_TRUE(std::filesystem::is_regular_file(Preference::getPreferenceFile()));
}

TEST(SaveFailureText, NoReasonGivesTheHeadAlone) {
  EXPECT_EQ(saveFailureText({}), "Save failed");
  EXPECT_EQ(saveFailureText({"disk full", "磁盘已满"}), "Save failed: disk full");
}

}  // namespace
}  // namespace quorvane
