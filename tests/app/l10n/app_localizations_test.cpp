/*
 * Checks how a UI language is chosen from locale names, how those names reduce to bare language
 * codes, and which of the paired English and Chinese texts is then given.
 */
#include "app/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvane {
namespace {

// The order of the list decides: for de-DE, zh-CN, en-US the unsupported German is passed over and
// Chinese wins before English is looked at.
TEST(AppLocalizations, ChoiceTakesTheFirstSupportedUiLanguageElseEnglish) {
  struct Case {
    std::vector<std::string> languages;
    const char* code;
  } cases[] = {
      {{"fr"}, "en"},
      {{"fr_FR"}, "en"},
      {{"zh_TW"}, "zh"},
      {{"zh-Hant-TW"}, "zh"},
      {{"zh_CN"}, "zh"},
      {{"en_GB"}, "en"},
      {{"de-DE", "zh-CN", "en-US"}, "zh"},
      {{"ja", "en-US", "zh"}, "en"},
      {{"ZH"}, "zh"},
      {{}, "en"},
      {{"C"}, "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseLanguageCode(c.languages), c.code) << (c.languages.empty() ? "" : c.languages.front());
  }
}

TEST(AppLocalizations, OnlyTheLanguageIsCompared) {
  EXPECT_EQ(languageCodeOf("zh_TW.UTF-8"), "zh");
  EXPECT_EQ(languageCodeOf("en-GB"), "en");
  // The old code iw comes back as he, just as in becomes id below.
  EXPECT_EQ(languageCodeOf("iw_IL"), "he");
  EXPECT_EQ(languageCodeOf("in"), "id");
  EXPECT_TRUE(isSupportedLanguage("zh_HK"));
  EXPECT_FALSE(isSupportedLanguage("fr"));
}

TEST(AppLocalizations, LookupGivesTheMatchingSetAndRefusesOthers) {
  EXPECT_EQ(lookupAppLocalizations("en_US")->languageCode(), "en");
  EXPECT_TRUE(lookupAppLocalizations("zh_TW")->isChinese());
  EXPECT_THROW(lookupAppLocalizations("fr"), std::invalid_argument);
}

TEST(AppLocalizations, ActiveSetPicksTheTwin) {
  AppLocalizations::setActive("zh_CN");
  EXPECT_EQ(AppLocalizations::active().text("Acceleration", "加速度"), "加速度");
  AppLocalizations::setActive("fr");
  EXPECT_EQ(AppLocalizations::active().text({"Acceleration", "加速度"}), "Acceleration");
  // The active set is shared state, so it goes back to English for later tests.
  AppLocalizations::setActive("en");
}

}  // namespace
}  // namespace quorvane
