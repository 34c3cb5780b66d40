#pragma once
// The application object: the look, the two languages (with Qt's own texts for its standard
// controls) and the window with the home screen as its first and lowest screen.

#include <QString>

#include <memory>
#include <string>

#include "app/model/scheduler.h"

class QTranslator;

namespace quorvane {

class HomePage;
class LocaleService;
class MainWindow;
class ShellPlatform;

class MyApp {
 public:
  // The title of the window, the home screen and the product, in both languages.
  static constexpr const char* kTitle = "Quorvane";

  // Needs a running QApplication; everything it makes lives until it goes.
  MyApp(Scheduler& scheduler, const LocaleService& locale, ShellPlatform& platform);
  ~MyApp();

  MainWindow& window() const { return *window_; }
  HomePage& home() const { return *home_; }
  const std::string& languageCode() const { return languageCode_; }
  // Whether Qt's texts for the standard controls were found and installed.
  bool controlTextsInstalled() const { return translator_ != nullptr; }

  // Qt's translation of its standard controls for a language code ("zh" -> qtbase_zh_CN);
  // empty for English.
  static QString controlTextsName(const std::string& languageCode);

 private:
  std::string languageCode_;
  std::unique_ptr<QTranslator> translator_;
  std::unique_ptr<MainWindow> window_;
  HomePage* home_;
};

}  // namespace quorvane
