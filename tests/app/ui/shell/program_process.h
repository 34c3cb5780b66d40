#pragma once
// The program itself, started as a child process on a data folder with the simulated devices,
// its standard error going to a file; the scripted user of tests/support/window_driver_plugin
// may press its buttons.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvane::testing {

// One run of the program on the folder, its standard error going to a file. With driverSteps (the
// steps of tests/support/window_driver_plugin, separated by ";"), the scripted user runs them.
class Program {
 public:
  Program(const std::filesystem::path& folder, const std::string& language, const std::filesystem::path& errors,
          const std::string& driverSteps = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("LANG") || entry.starts_with("LC_") || entry.starts_with("QUORVANE_DATA_DIR=") ||
          entry.starts_with("QUORVANE_DEVICES=") || entry.starts_with("QT_QPA_PLATFORM=") ||
          entry.starts_with("QT_PLUGIN_PATH=") || entry.starts_with("QT_QPA_GENERIC_PLUGINS=") ||
          entry.starts_with("QUORVANE_DRIVER_STEPS=")) {
        continue;
      }
      env.push_back(entry);
    }
    if (!driverSteps.empty()) {
      env.push_back(std::string("QT_PLUGIN_PATH=") + QUORVANE_TEST_PLUGIN_DIR);
      env.push_back("QT_QPA_GENERIC_PLUGINS=windowdriver");
      env.push_back("QUORVANE_DRIVER_STEPS=" + driverSteps);
    }
    env.push_back("QUORVANE_DATA_DIR=" + folder.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back(std::string("QUORVANE_DEVICES=sim:") + QUORVANE_TEST_SOURCE_DIR +
                  "/sim/accelerometer_and_microphone.json");
    env.push_back("LANGUAGE=" + language);
    env.push_back("LC_ALL=" + language + ".UTF-8");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUORVANE_PROGRAM_FILE;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() { kill(); }
  pid_t pid() const { return pid_; }
  // The exit code (128 + the signal for one that ended it), or nothing while it still runs at
  // the end of the wait.
  std::optional<int> wait(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // Until the scripted user has said `text` (its step "say <text>") into errors, or the limit has
  // passed: whether it said it.
  bool said(const std::filesystem::path& errors, const std::string& text, std::chrono::seconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::ifstream in(errors);
      const std::string told((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (told.find("driver: " + text + "\n") != std::string::npos) return true;
      if (pid_ <= 0 || std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Sends a signal (SIGTERM, say); false when there is no process.
  bool send(int signal) const { return pid_ > 0 && ::kill(pid_, signal) == 0; }
  // SIGKILL, as a crash or a power cut ends a program: nothing of it runs after.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace quorvane::testing
