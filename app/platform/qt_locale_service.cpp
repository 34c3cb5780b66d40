/*
 * Copies the system locale's language names into plain strings, in Qt's order of preference, anew
 * at each call.
 */
#include "app/platform/qt_locale_service.h"

#include <QLocale>
#include <QStringList>

namespace quorvane {

std::vector<std::string> QtLocaleService::uiLanguages() const {
  std::vector<std::string> languages;
  for (const QString& name : QLocale::system().uiLanguages()) languages.push_back(name.toStdString());
  return languages;
}

}  // namespace quorvane
