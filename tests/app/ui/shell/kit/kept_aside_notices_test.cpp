#include "app/ui/shell/kit/kept_aside_notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/navigator.h"
#include "tests/support/settings_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::UiHarness;

class KeptAside : public testing::FreshSettingsTest {
 protected:
  // The files beside the settings file whose names start with its own and go on.
  std::vector<fs::path> keptFiles() const {
    const fs::path settings = Preference::getPreferenceFile();
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(settings.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > settings.filename().string().size() && name.starts_with(settings.filename().string())) {
        kept.push_back(entry.path());
      }
    }
    return kept;
  }
};

// A damaged settings file is named on the window, with where it went, when the save replaces it.
TEST_F(KeptAside, ADamagedSettingsFileIsNamedWhenItIsKeptAside) {
  struct Case {
    const char* lang;
    const char* words;  // the part of the text between the path and the reason
  };
  const Case cases[] = {{"en", " could not be used ("}, {"zh", " 无法使用（"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    AppLocalizations::setActive(c.lang);
    Preference::resetInstance();
    const std::string path = Preference::getPreferenceFile();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "{ \"fftLines\": ";  // cut short
    UiHarness ui;
    KeptAsideNotices notices(&ui.navigator());
    Preference& preference = Preference::instance();
    EXPECT_TRUE(ui.notices().history().isEmpty()) << "reading alone keeps the file where it is";
    ASSERT_TRUE(preference.save());
    ASSERT_EQ(ui.notices().history().size(), 1);
    const QString notice = ui.notices().history().front();
    const std::vector<fs::path> kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(notice.startsWith(QString::fromStdString(path) + QString::fromUtf8(c.words))) << notice.toStdString();
    EXPECT_TRUE(notice.endsWith(QString::fromStdString(kept.front().filename().string()))) << notice.toStdString();
    EXPECT_EQ(notice.count(QString::fromStdString(kept.front().parent_path().string())), 1) << notice.toStdString();
    ui.screenshot(QStringLiteral("kept-aside-settings-") + c.lang);
    // A sound file is replaced without a word.
    ASSERT_TRUE(preference.save());
    EXPECT_EQ(ui.notices().history().size(), 1);
    fs::remove(kept.front());
  }
}

// Once the notices are gone, a kept-aside file is told to no window.
TEST_F(KeptAside, NoListenerOutlivesItsNotices) {
  const std::string path = Preference::getPreferenceFile();
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "not json";
  UiHarness ui;
  { KeptAsideNotices notices(&ui.navigator()); }
  ASSERT_TRUE(Preference::instance().save());
  EXPECT_EQ(keptFiles().size(), 1u);
  EXPECT_TRUE(ui.notices().history().isEmpty());
}

}  // namespace
}  // namespace quorvane
