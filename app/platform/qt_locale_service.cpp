#include "app/platform/qt_locale_service.h"

#include <QLocale>
#include <QStringList>

#include "app/l10n/app_localizations.h"

namespace quorvane {

std::vector<std::string> QtLocaleService::uiLanguages() const {
  std::vector<std::string> languages;
  for (const QString& name : QLocale::system().uiLanguages()) languages.push_back(name.toStdString());
  return languages;
}

std::string activateSystemTextSet(const LocaleService& locale) {
  std::string code = chooseLanguageCode(locale.uiLanguages());
  AppLocalizations::setActive(code);
  return code;
}

}  // namespace quorvane
