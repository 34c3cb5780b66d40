#include "app/model/file_size_signal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

// The signal masks a program started by this process reports of itself ("SigIgn", "SigCgt").
std::string statusOfAChildProgram() {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl("/bin/cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

uint64_t maskOf(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::strtoull(line.c_str() + name.size() + 1, nullptr, 16);
  }
  ADD_FAILURE() << name << " not found in\n" << status;
  return 0;
}

// In a child process of its own, so that the test binary keeps the system's disposition.
TEST(FileSizeSignal, AWritePastTheLimitFailsAndProgramsStartedLaterKeepTheDefault) {
  const auto folder = testing::makeTempDir();
  const std::string path = (folder / "limited").string();
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    catchFileSizeSignal();
    // A program the desktop starts (the file manager) neither ignores nor catches the signal.
    const std::string status = statusOfAChildProgram();
    const uint64_t bit = uint64_t{1} << (SIGXFSZ - 1);
    if (status.empty()) _exit(10);
    if (maskOf(status, "SigIgn") & bit) _exit(11);
    if (maskOf(status, "SigCgt") & bit) _exit(12);
    // This program lives on: the write past the limit fails with EFBIG.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(77);
    limit.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(77);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char block[4096] = {};
    if (fd < 0 || ::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) _exit(13);
    errno = 0;
    if (::write(fd, block, sizeof block) != -1 || errno != EFBIG) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the file size limit cannot be set";
  // 11: ignored in the started program; 12: caught there; 14: the write did not fail with EFBIG.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvane
