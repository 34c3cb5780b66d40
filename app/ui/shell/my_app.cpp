#include "app/ui/shell/my_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/l10n/app_localizations.h"
#include "app/model/platform_services.h"
#include "app/model/preference.h"
#include "app/ui/shell/data_folder_check.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/page_home.h"

namespace quorvane {

QString MyApp::controlTextsName(const std::string& languageCode) {
  if (languageCode == "zh") return QStringLiteral("qtbase_zh_CN");
  return {};
}

MyApp::MyApp(Scheduler& scheduler, const LocaleService& locale, ShellPlatform& platform) {
  QApplication::setApplicationName(QString::fromLatin1(kTitle));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kTitle));
  KXTheme::installClassicStyle();

  languageCode_ = chooseLanguageCode(locale.uiLanguages());
  AppLocalizations::setActive(languageCode_);
  QLocale::setDefault(QLocale(QString::fromStdString(languageCode_)));
  const QString controls = controlTextsName(languageCode_);
  if (!controls.isEmpty()) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(controls, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator.get());
      translator_ = std::move(translator);
    } else {
      qWarning("Qt's texts for %s were not found", qPrintable(controls));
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
