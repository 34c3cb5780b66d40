/*
 * Brings the program up in a fixed order: name and style, then language, then the window with the
 * home screen on its navigator. The language must be active before the home screen is built,
 * because that screen takes its texts in its constructor. The last step checks the data folder, so
 * that a problem can be told on the window that now exists.
 */
#include "app/ui/shell/my_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "app/l10n/app_localizations.h"
#include "app/model/platform_services.h"
#include "app/model/preference.h"
#include "app/ui/shell/data_folder_check.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/page_home.h"
#include "app/ui/shell/qt_control_texts.h"

namespace quorvane {

MyApp::MyApp(Scheduler& scheduler, const LocaleService& locale, ShellPlatform& platform) {
  QApplication::setApplicationName(QString::fromLatin1(kTitle));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kTitle));
  KXTheme::installClassicStyle();

  languageCode_ = chooseLanguageCode(locale.uiLanguages());
  AppLocalizations::setActive(languageCode_);
  QLocale::setDefault(QLocale(QString::fromStdString(languageCode_)));
  // An empty file name means there is nothing to load for this language, so no translator is made.
  if (!QtControlTexts::fileNameFor(languageCode_).isEmpty()) {
    auto translator = std::make_unique<QtControlTexts>();
    if (translator->loadFor(languageCode_, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      // The application keeps only the plain pointer; moving the unique_ptr into translator_
      // leaves the object at the same address and alive.
      QCoreApplication::installTranslator(translator.get());
      translator_ = std::move(translator);
    } else {
      // Qt's dialogs stay English.
      qInfo("Qt's texts for %s were not found", qPrintable(QtControlTexts::fileNameFor(languageCode_)));
    }
  }

  window_ = std::make_unique<MainWindow>(scheduler);
  home_ = new HomePage(scheduler, platform);
  window_->navigator()->push(home_);
  // Nothing else would show it until a save or a recording fails.
  tellDataFolderProblem(window_->navigator(), Preference::getAppDirectory());
}

MyApp::~MyApp() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  window_.reset();
}

}  // namespace quorvane
