/*
 * Keeps the active text set and reduces locale names to the languages the program has. Every check
 * goes through languageCodeOf, so "zh_TW" and "ZH" are both "zh". The active set is an atomic
 * pointer to one of two constants, so references from active() stay valid after a switch.
 */
#include "app/l10n/app_localizations.h"

#include <atomic>
#include <stdexcept>

namespace quorvane {
namespace {

const AppLocalizationsEn kEnglish;
const AppLocalizationsZh kChinese;
std::atomic<const AppLocalizations*> activeSet{&kEnglish};

}  // namespace

const AppLocalizations& AppLocalizations::active() { return *activeSet.load(); }

void AppLocalizations::setActive(std::string_view languageCode) {
  // Any language but Chinese selects English, with no error. The cast gives both branches one
  // pointer type.
  activeSet = languageCodeOf(languageCode) == "zh" ? static_cast<const AppLocalizations*>(&kChinese) : &kEnglish;
}

const std::vector<std::string>& supportedLanguageCodes() {
  static const std::vector<std::string> codes{"en", "zh"};
  return codes;
}

std::string languageCodeOf(std::string_view localeName) {
  // Without a separator the end is npos and the whole name is the code.
  auto end = localeName.find_first_of("_-.@");
  std::string code(localeName.substr(0, end));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (code == "iw") return "he";
  if (code == "in") return "id";
  if (code == "ji") return "yi";
  return code;
}

bool isSupportedLanguage(std::string_view localeName) {
  auto code = languageCodeOf(localeName);
  return code == "en" || code == "zh";
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(std::string_view localeName) {
  auto code = languageCodeOf(localeName);
  if (code == "en") return std::make_unique<AppLocalizationsEn>();
  if (code == "zh") return std::make_unique<AppLocalizationsZh>();
  throw std::invalid_argument("no text set for the locale " + std::string(localeName));
}

// The user's order decides: "fr-FR", "zh_TW", "en" gives "zh". An empty list gives "en".
std::string chooseLanguageCode(const std::vector<std::string>& uiLanguages) {
  for (const auto& name : uiLanguages) {
    if (isSupportedLanguage(name)) return languageCodeOf(name);
  }
  return supportedLanguageCodes().front();
}

}  // namespace quorvane
