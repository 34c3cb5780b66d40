#pragma once
// The two text sets of the user interface. Every user text is a pair, an English text and its
// Chinese twin; the twin is shown exactly when the active set is the Chinese one.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct TextPair {
  std::string_view en;
  std::string_view zh;
};

class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;
  // "en" or "zh".
  virtual std::string_view languageCode() const = 0;
  bool isChinese() const { return languageCode() == "zh"; }
  std::string_view text(std::string_view en, std::string_view zh) const { return isChinese() ? zh : en; }
  std::string_view text(const TextPair& pair) const { return text(pair.en, pair.zh); }

  // The set every screen uses; English until setActive is called.
  static const AppLocalizations& active();
  static void setActive(std::string_view languageCode);
};

class AppLocalizationsEn : public AppLocalizations {
 public:
  std::string_view languageCode() const override { return "en"; }
};

class AppLocalizationsZh : public AppLocalizations {
 public:
  std::string_view languageCode() const override { return "zh"; }
};

// The supported languages, in the order the program declares them (English is the fallback).
const std::vector<std::string>& supportedLanguageCodes();

// The language part of a locale name ("zh_TW", "zh-Hant-TW", "en-GB.UTF-8"), lower case, with
// the deprecated codes mapped to their successors ("iw" -> "he", "in" -> "id", "ji" -> "yi").
std::string languageCodeOf(std::string_view localeName);
bool isSupportedLanguage(std::string_view localeName);

// The text set for a supported locale; throws std::invalid_argument for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(std::string_view localeName);

// The first of the system's preferred ui languages that is supported, else English.
std::string chooseLanguageCode(const std::vector<std::string>& uiLanguages);

}  // namespace quorvane
