// A quit while the Options screen or the trigger list is open (the window closed, or SIGTERM,
// SIGHUP or SIGINT) saves what the screen changed, as leaving it does: the openers' saves run and
// the program waits for them; nothing else that an opener does for a screen that goes on. A
// second signal during the quit changes nothing of it.
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/file_writer.h"
#include "app/model/json.h"
#include "app/model/preference.h"
#include "app/ui/manage/page_options.h"
#include "app/ui/manage/page_triggers.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/my_app.h"
#include "app/ui/shell/page_home.h"
#include "tests/app/ui/shell/program_process.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EnglishDesktop : public LocaleService {
 public:
  std::vector<std::string> uiLanguages() const override { return {"en"}; }
};

Json storedJson(const fs::path& path) {
  const std::string text = testing::fileContent(path);
  return text.empty() ? Json() : parseJson(text);
}

// What the flips below leave in the two files: "Show Channels Separately" off (on by default) and
// the FFT's "Vibration Level" shown (hidden by default, stored under its position 0).
bool holdsTheFlips(const Json& preference, const Json& analysis) {
  return preference.is_object() && !preference.value("showChsSeparately", true) && analysis.is_object() &&
         analysis.contains("fftValues") && analysis["fftValues"].value("0", false);
}

// Quits of the program's window (MyApp's, with a writer thread held busy so the saves asked for are
// still waiting when the window goes).
class QuitSavesTest : public testing::SettingsShellTest {
 protected:
  void SetUp() override {
    SettingsShellTest::SetUp();
    FileWriter::setCurrent(&writer);
  }
  void TearDown() override {
    testing::settleWriter(writer, scheduler);
    FileWriter::setCurrent(nullptr);
    SettingsShellTest::TearDown();
  }

  bool press(const MyApp& app, const QString& name) {
    settle();
    for (auto* b : app.window().findChildren<QAbstractButton*>(name)) {
      if (!b->isVisible() || !b->isEnabled()) continue;
      b->click();
      settle();
      return true;
    }
    return false;
  }
  void settle() {
    for (int i = 0; i < 10; ++i) {
      scheduler.runPending();
      QCoreApplication::processEvents();
    }
  }

  testing::ManualScheduler scheduler;
  FileWriter writer{scheduler};
};

TEST_F(QuitSavesTest, AnOpenSettingsScreensChangesAreSavedAtAQuit) {
  enum class Quit { windowClosed, signal };
  struct Case {
    const char* what;
    Quit quit;
  };
  const Case cases[] = {{"the window closed", Quit::windowClosed}, {"a quit signal", Quit::signal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preference::resetInstance();
    AnalysisProfile::resetInstance();
    fs::remove(Preference::getPreferenceFile());
    fs::remove(Preference::getAnalysisProfilePath());
    EnglishDesktop locale;
    MyApp app(scheduler, locale, platform);
    app.window().show();
    ASSERT_TRUE(press(app, TitleBar::kMenu));
    ASSERT_TRUE(press(app, HomePage::kDrawerOptions));
    ASSERT_TRUE(press(app, OptionsPage::rowName("showChannelsSeparately")));
    ASSERT_TRUE(press(app, OptionsPage::rowName("fftVibrationLevel")));
    testing::WriterGate gate;
    gate.hold(writer);
    if (c.quit == Quit::windowClosed) {
      app.window().close();
    } else {
      app.window().quitWithoutQuestions();
    }
    settle();
    EXPECT_EQ(app.window().navigator()->depth(), 0);
    EXPECT_TRUE(app.window().isVisible()) << "the window waits for the saves";
    gate.open();
    testing::settleWriter(writer, scheduler);
    scheduler.advance(Navigator::kQuitPoll);
    settle();
    EXPECT_FALSE(app.window().isVisible()) << "and goes once they are heard";
    EXPECT_TRUE(
        holdsTheFlips(storedJson(Preference::getPreferenceFile()), storedJson(Preference::getAnalysisProfilePath())))
        << testing::fileContent(Preference::getPreferenceFile()) << "\n"
        << testing::fileContent(Preference::getAnalysisProfilePath());
  }
}

// The list's additions are kept; a new trigger whose editor is still open was never handed to the
// list, and is not added.
TEST_F(QuitSavesTest, TheTriggerListsAdditionsAreSavedAtAQuitButNotATriggerStillInItsEditor) {
  EnglishDesktop locale;
  MyApp app(scheduler, locale, platform);
  app.window().show();
  ASSERT_TRUE(press(app, TitleBar::kMenu));
  ASSERT_TRUE(press(app, HomePage::kDrawerTriggers));
  ASSERT_TRUE(press(app, "triggers.add"));
  ASSERT_TRUE(press(app, TitleBar::kBack));  // the first trigger's editor: it joins the list
  ASSERT_TRUE(press(app, "triggers.add"));   // the second's editor stays open
  app.window().close();
  settle();
  testing::settleWriter(writer, scheduler);
  const Json analysis = storedJson(Preference::getAnalysisProfilePath());
  ASSERT_TRUE(analysis.is_object()) << "analysis.json is written";
  ASSERT_TRUE(analysis["triggers"]["triggers"].is_array());
  ASSERT_EQ(analysis["triggers"]["triggers"].size(), 1u) << analysis["triggers"].dump();
  EXPECT_EQ(analysis["triggers"]["triggers"][0]["id"], 1);
  EXPECT_EQ(analysis["triggers"]["nextId"], 2);
}

// The program itself, Options open from the home drawer and two switches flipped by the scripted
// user: each way of quitting ends it with status 0 and both files holding the flips.
TEST(QuitSavesProgram, AFlipOnAnOpenOptionsScreenReachesBothFiles) {
  struct Case {
    const char* what;
    int signal;  // 0: the window is closed
  };
  const Case cases[] = {{"window closed", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
  const fs::path root = testing::makeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root / c.what;
    fs::create_directories(folder);
    const fs::path errors = root / (std::string(c.what) + "-stderr.txt");
    std::string steps = std::string("click ") + TitleBar::kMenu + ";click " + HomePage::kDrawerOptions +
                        ";click options.showChannelsSeparately;click options.fftVibrationLevel;say flipped";
    if (c.signal == 0) steps += ";close";
    testing::Program program(folder, "en_US", errors, steps);
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.said(errors, "flipped", 120s)) << testing::fileContent(errors);
    if (c.signal != 0) {
      EXPECT_FALSE(fs::exists(folder / "preference.json")) << "nothing is saved while Options is open";
      ASSERT_TRUE(program.send(c.signal));
    }
    const auto code = program.wait(120s);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0) << testing::fileContent(errors);
    EXPECT_TRUE(holdsTheFlips(storedJson(folder / "preference.json"), storedJson(folder / "analysis.json")))
        << testing::fileContent(folder / "preference.json") << "\n"
        << testing::fileContent(folder / "analysis.json");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A second signal at any moment of the quit (sent again every 2 ms from the first until the
// program has ended: through the saves, the screens' end, the writer's join and the teardown)
// changes nothing: status 0, both files holding the flips, no temporary left.
TEST(QuitSavesProgram, ASecondSignalChangesNothingThatTheQuitKeeps) {
  struct Case {
    int first;
    int second;
  };
  const Case cases[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  const fs::path root = testing::makeTempDir();
  for (const Case& c : cases) {
    const std::string what = std::string(sigabbrev_np(c.first)) + "-" + sigabbrev_np(c.second);
    SCOPED_TRACE(what);
    const fs::path folder = root / what;
    fs::create_directories(folder);
    const fs::path errors = root / (what + "-stderr.txt");
    testing::Program program(folder, "en_US", errors,
                             std::string("click ") + TitleBar::kMenu + ";click " + HomePage::kDrawerOptions +
                                 ";click options.showChannelsSeparately;click options.fftVibrationLevel;say flipped");
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.said(errors, "flipped", 120s)) << testing::fileContent(errors);
    ASSERT_TRUE(program.send(c.first));
    std::optional<int> code;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!(code = program.wait(0s)) && std::chrono::steady_clock::now() < until) {
      program.send(c.second);
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0) << testing::fileContent(errors);
    EXPECT_TRUE(holdsTheFlips(storedJson(folder / "preference.json"), storedJson(folder / "analysis.json")))
        << testing::fileContent(folder / "preference.json") << "\n"
        << testing::fileContent(folder / "analysis.json");
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace quorvane
