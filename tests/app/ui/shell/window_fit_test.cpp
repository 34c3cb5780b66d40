// The program's window on laptop and desktop screens: it opens inside the screen's available
// area, and on the home, vibration and acoustic screens every control that starts or steers a
// measurement lies wholly on the screen. Each screen size runs in a child of this test binary,
// since the offscreen platform takes its screen from a file read once, when the application starts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QShowEvent>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/my_app.h"
#include "app/ui/shell/page_home.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/qt_print.h"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildScreen = "QUORVANE_TEST_FIT_SCREEN";      // "<width>x<height>", as scaled
constexpr const char* kChildLanguage = "QUORVANE_TEST_FIT_LANGUAGE";  // "en" or "zh"
constexpr const char* kChildName = "QUORVANE_TEST_FIT_NAME";          // for the screenshots' names

class OneLanguage : public LocaleService {
 public:
  explicit OneLanguage(std::string code) : code_(std::move(code)) {}
  std::vector<std::string> uiLanguages() const override { return {code_}; }

 private:
  std::string code_;
};

// A sensor with two enabled inputs that is not plugged in: the screens open, nothing is sampled.
std::shared_ptr<SensorSource> unpluggedSensorWithRates() {
  auto s = std::make_shared<SensorSource>();
  s->manufacture = "Quorvane";
  s->product = "QA-100";
  s->sn = "QV1001";
  s->deviceType = DeviceType::Sensor;
  s->freqs = {8000, 16000, 44100, 48000};
  for (int i = 0; i < 2; ++i) {
    InputChannel input;
    input.enabled = true;
    s->inputs.push_back(input);
  }
  return s;
}

class WindowFitChild : public testing::SettingsShellTest {
 protected:
  // Every named widget is shown, not cut by the widgets around it, and inside the screen.
  void expectOnScreen(QWidget* root, const QStringList& names) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QString& name : names) {
      SCOPED_TRACE(name.toStdString());
      auto* w = root->findChild<QWidget*>(name);
      ASSERT_TRUE(w) << "no such widget";
      EXPECT_TRUE(w->isVisible());
      EXPECT_FALSE(w->rect().isEmpty());
      EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << "cut by its parents";
      const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
      EXPECT_TRUE(screen.contains(global))
          << "at " << global.x() << "," << global.y() << " " << global.width() << "x" << global.height()
          << ", beyond the screen's " << screen.width() << "x" << screen.height();
    }
  }
  void settle() {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (scheduler.runPending() == 0) break;
    }
  }
  void shot(const std::string& screenName) {
    settle();
    const QString dir = testing::UiHarness::screenshotDir() + "/window-fit";
    QDir().mkpath(dir);
    app->window().grab().save(QStringLiteral("%1/%2-%3-%4.png")
                                  .arg(dir, qEnvironmentVariable(kChildName), qEnvironmentVariable(kChildLanguage),
                                       QString::fromStdString(screenName)));
  }
  // The measuring screen behind this home button, and its controls.
  void openAndCheck(const char* button, const QString& prefix) {
    auto* press = app->window().findChild<QAbstractButton*>(button);
    ASSERT_TRUE(press);
    press->click();
    settle();
    Page* page = app->window().navigator()->top();
    ASSERT_NE(page, &app->home()) << "the screen did not open";
    QStringList names = {"recordBar.record", "recordBar.start", "recordBar.stop", prefix + "views", prefix + "graph"};
    auto* views = page->findChild<QWidget*>(prefix + "views");
    ASSERT_TRUE(views) << "no Time and FFT tabs: not laid out portrait";
    for (auto* tab : views->findChildren<QWidget*>()) {
      if (tab->objectName().startsWith(prefix + "view.")) names << tab->objectName();
    }
    EXPECT_EQ(names.size(), 7) << "the time tab and one other";
    expectOnScreen(page, names);
    shot(prefix.chopped(1).toStdString());
    app->window().navigator()->back();
    settle();
    ASSERT_EQ(app->window().navigator()->top(), &app->home());
  }

  testing::ManualScheduler scheduler;
  std::unique_ptr<MyApp> app;
};

TEST_F(WindowFitChild, ControlsOnTheScreen) {
  const QString size = qEnvironmentVariable(kChildScreen);
  if (size.isEmpty()) GTEST_SKIP() << "run by WindowFit for each screen size";
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), size) << "the screen the child was given";

  OneLanguage locale(qEnvironmentVariable(kChildLanguage).toStdString());
  app = std::make_unique<MyApp>(scheduler, locale, platform);
  MainWindow& window = app->window();
  window.show();
  settle();
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << "the window " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " at "
      << window.frameGeometry().x() << "," << window.frameGeometry().y();
  EXPECT_LE(window.width(), window.height()) << "portrait";
  EXPECT_EQ(window.width(), std::min(MainWindow::kWidth, window.height())) << "as wide as a portrait window can be";
  EXPECT_EQ(window.height(), std::min(MainWindow::kHeight,
                                      screen.height() - (window.frameGeometry().height() - window.geometry().height())))
      << "as tall as the screen lets it be";
  expectOnScreen(&app->home(), {"home.sensorBarFrame", "sensorBar", HomePage::kVibration, HomePage::kAcoustic});
  shot("home");

  app->home().sensorManager().setCurrentSensorSource(unpluggedSensorWithRates());
  openAndCheck(HomePage::kVibration, "vibration.");
  openAndCheck(HomePage::kAcoustic, "acoustic.");

  // The other screens fit in the same window: none of them asks for more room than it has.
  const std::pair<const char*, const char*> others[] = {{HomePage::kRecords, "records"},
                                                        {HomePage::kCalibration, "calibration-config"},
                                                        {HomePage::kDrawerSensors, "sensors"},
                                                        {HomePage::kDrawerTriggers, "triggers"},
                                                        {HomePage::kDrawerCalibrations, "schedules"},
                                                        {HomePage::kDrawerOptions, "options"},
                                                        {HomePage::kDrawerAbout, "about"}};
  for (auto [button, name] : others) {
    SCOPED_TRACE(name);
    auto* press = window.findChild<QAbstractButton*>(button);
    ASSERT_TRUE(press);
    press->click();
    settle();
    EXPECT_NE(window.navigator()->top(), &app->home()) << "the screen did not open";
    shot(name);
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "the window grew to " << window.height();
    window.navigator()->back();
    settle();
  }
  EXPECT_TRUE(screen.contains(window.frameGeometry())) << "no screen made the window grow";
}

// A screen of the window system: its pixels and the scale the desktop sets (100 % is 96 dpi).
struct Screen {
  int width;
  int height;
  int scalePercent;
  std::string name() const {
    return std::to_string(width) + "x" + std::to_string(height) +
           (scalePercent == 100 ? std::string() : "@" + std::to_string(scalePercent));
  }
  // What the program sees: the screen in pixels of its own, scaled.
  std::string logicalSize() const {
    auto scaled = [this](int pixels) { return std::to_string((pixels * 100 + scalePercent / 2) / scalePercent); };
    return scaled(width) + "x" + scaled(height);
  }
};

// One run of this binary's child test on an offscreen screen like that; its exit code, and what
// it printed in output.
int runChild(const fs::path& folder, const Screen& screen, const std::string& language, std::string& output) {
  const fs::path config = folder / ("screen-" + screen.name() + ".json");
  std::ofstream(config) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": )" << screen.width
                        << R"(, "height": )" << screen.height << R"(, "logicalDpi": )" << 96 * screen.scalePercent / 100
                        << R"(, "logicalBaseDpi": 96, "dpr": 1}]})";
  const fs::path log = folder / ("child-" + screen.name() + "-" + language);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("QUORVANE_TEST_FIT_") ||
        entry.starts_with("QT_SCALE_FACTOR") || entry.starts_with("QT_SCREEN_SCALE") ||
        entry.starts_with("QT_ENABLE_HIGHDPI")) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + config.string());
  env.push_back(std::string(kChildScreen) + "=" + screen.logicalSize());
  env.push_back(std::string(kChildName) + "=" + screen.name());
  env.push_back(std::string(kChildLanguage) + "=" + language);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=WindowFitChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    output = "cannot start " + self;
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  output = testing::fileContent(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(WindowFit, EveryControlIsReachableOnLaptopAndDesktopScreens) {
  const fs::path folder = testing::makeTempDir("quorvane-window-fit-");
  // Laptops at 100 %, a desktop, and a laptop and a desktop at the scales their desktops
  // often choose (1093x614 and 960x540 for the program).
  const Screen screens[] = {{1366, 768, 100}, {1280, 800, 100}, {1920, 1080, 100}, {1366, 768, 125}, {1920, 1080, 200}};
  for (const Screen& screen : screens) {
    for (const char* language : {"en", "zh"}) {
      SCOPED_TRACE(screen.name() + " " + language);
      std::string output;
      const int code = runChild(folder, screen, language, output);
      EXPECT_EQ(code, 0) << output;
      EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace quorvane
