// SIGTERM, SIGHUP and SIGINT end the program as a quit does: every screen is shut down, top first,
// without the leave questions, and the event loop ends; the program itself exits 0 on each.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/quit_signals.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/my_app.h"
#include "tests/app/ui/shell/program_process.h"
#include "tests/app/ui/shell/shell_fixture.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class English : public LocaleService {
 public:
  std::vector<std::string> uiLanguages() const override { return {"en"}; }
};

// A screen whose leave guard asks and waits (as an editor with unsaved edits does) and whose
// shutdown is recorded.
class AskingPage : public Page {
 public:
  AskingPage(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void canLeave(std::function<void(bool)> answer) override {
    log_.push_back(name_ + " asked");
    pending = std::move(answer);
  }
  void shutdown(std::function<void()> done) override {
    log_.push_back(name_ + " shut down");
    done();
  }
  std::function<void(bool)> pending;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class QuitSignalsTest : public testing::ShellTest {
 protected:
  testing::ManualScheduler scheduler;
};

TEST_F(QuitSignalsTest, EachEndsTheLoopAfterEveryScreenStoppedWithoutAQuestion) {
  struct Case {
    int signal;
    bool questionOpen;  // a close already waits on the top screen's question
  };
  const Case cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.questionOpen ? ", a question open" : ""));
    English locale;
    MyApp app(scheduler, locale, platform);
    MainWindow& window = app.window();
    window.show();
    std::vector<std::string> log;
    auto* lower = new AskingPage("lower", log);
    auto* top = new AskingPage("top", log);
    window.navigator()->push(lower);
    window.navigator()->push(top);
    if (c.questionOpen) {
      window.close();
      ASSERT_TRUE(top->pending) << "the close asks the top screen";
      log.clear();
    }
    std::vector<int> heard;
    QuitSignals catcher([&](int number) {
      heard.push_back(number);
      window.quitWithoutQuestions();
    });
    ASSERT_TRUE(catcher.installed());
    ASSERT_EQ(::kill(::getpid(), c.signal), 0);
    EXPECT_EQ(QApplication::exec(), 0);
    // What the window's close posted (the last window's quit) goes here, not into the next loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, std::vector<int>{c.signal});
    EXPECT_EQ(log, (std::vector<std::string>{"top shut down", "lower shut down"}));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.navigator()->depth(), 0);
    if (c.questionOpen) {
      // The question answered late changes nothing: the pages are gone already.
      std::exchange(top->pending, nullptr)(true);
      EXPECT_EQ(log.size(), 2u);
    }
  }
}

// Until the process catches the three signals (its handlers are in place), read from its status.
bool catchesQuitSignals(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const unsigned long long wanted = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1));
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigCgt:")) continue;
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      if ((caught & wanted) == wanted) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(QuitSignalsProgram, EachEndsTheProgramAsAQuitDoes) {
  const fs::path root = testing::makeTempDir();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path folder = root / std::to_string(signal);
    fs::create_directories(folder);
    const fs::path errors = root / (std::to_string(signal) + "-stderr.txt");
    testing::Program program(folder, "en_US", errors);
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(catchesQuitSignals(program.pid(), 120s)) << testing::fileContent(errors);
    ASSERT_TRUE(program.send(signal));
    const auto code = program.wait(120s);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0) << testing::fileContent(errors);
    const std::string told = testing::fileContent(errors);
    EXPECT_NE(told.find("quorvane: signal " + std::to_string(signal) + ", quitting"), std::string::npos) << told;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace quorvane
