#pragma once
// The application object: the look, the two languages (with Qt's own texts for its standard
// controls) and the window with the home screen as its first and lowest screen.

#include <QString>

#include <memory>
#include <string>

#include "app/model/scheduler.h"

namespace quorvane {

class HomePage;
class LocaleService;
class MainWindow;
class QtControlTexts;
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

 private:
  std::string languageCode_;
  std::unique_ptr<QtControlTexts> translator_;
  std::unique_ptr<MainWindow> window_;
  HomePage* home_;
};

}  // namespace quorvane
