// The program itself, started twice on one data folder: the second start is refused in the
// user's language and exits non-zero while the first lives; a first one killed outright leaves a
// lock that the next start takes over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/model/data_folder_lock.h"
#include "app/ui/shell/data_folder_claim.h"
#include "tests/app/ui/shell/program_process.h"
#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;

// Until the lock file names the process as its holder.
bool holdsTheFolder(const fs::path& folder, pid_t pid, std::chrono::seconds limit = 120s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (testing::fileContent(folder / DataFolderLock::kFileName) == std::to_string(pid) + "\n") return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(SecondStart, IsRefusedWhileTheFirstLivesAndTakesOverFromAKilledOne) {
  const fs::path folder = testing::makeTempDir();
  // Each start has a file of its own: the first, still running, writes on at its own offset and
  // would overwrite what a later start wrote into a shared one.
  auto errorsOf = [&](const std::string& start) {
    return folder.parent_path() / (folder.filename().string() + "-" + start + "-stderr.txt");
  };
  const fs::path errors = errorsOf("first");

  Program first(folder, "en_US", errors);
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(holdsTheFolder(folder, first.pid()));

  struct Case {
    const char* language;
    std::string told;
  };
  const Case cases[] = {
      {"en_US", "Another copy of the program is already using the data folder " + folder.string() + " (process " +
                    std::to_string(first.pid()) + ")."},
      {"zh_CN",
       "另一个程序副本正在使用数据文件夹 " + folder.string() + "（进程 " + std::to_string(first.pid()) + "）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const fs::path secondErrors = errorsOf(std::string("second-") + c.language);
    Program second(folder, c.language, secondErrors);
    ASSERT_GT(second.pid(), 0);
    const auto code = second.wait(120s);
    ASSERT_TRUE(code.has_value()) << "the second start did not end";
    EXPECT_EQ(*code, 1);
    const std::string told = testing::fileContent(secondErrors);
    std::error_code removed;
    fs::remove(secondErrors, removed);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_TRUE(holdsTheFolder(folder, first.pid(), 0s)) << "the first keeps the folder";
  }

  first.kill();
  const fs::path nextErrors = errorsOf("next");
  Program next(folder, "en_US", nextErrors);
  ASSERT_GT(next.pid(), 0);
  EXPECT_TRUE(holdsTheFolder(folder, next.pid()));
  EXPECT_FALSE(next.wait(0s).has_value()) << "it runs";
  next.kill();

  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(errors, ec);
  fs::remove(nextErrors, ec);
}

// A lock file's name that holds no regular file keeps no second program out: the start is refused
// with the reason, in the user's language, and what is there stays as it was.
TEST(SecondStart, ALockFileThatIsNoRegularFileIsRefused) {
  const fs::path root = testing::makeTempDir();
  const fs::path outside = root / "outside.txt";
  std::ofstream(outside) << "someone's file";
  struct Case {
    const char* what;
    const char* language;
    std::function<void(const fs::path&)> make;
    std::string told;
  };
  const Case cases[] = {
      {"folder", "en_US", [](const fs::path& at) { fs::create_directory(at); },
       "its lock file %1 is no regular file (it is a folder), so a second copy of the program could use the folder"},
      {"link", "en_US", [&](const fs::path& at) { fs::create_symlink(outside, at); },
       "its lock file %1 is no regular file (it is a symbolic link)"},
      {"folder", "zh_CN", [](const fs::path& at) { fs::create_directory(at); },
       "其锁文件 %1 不是普通文件（它是一个文件夹），另一个程序副本可能同时使用该文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.language);
    const fs::path folder = root / (std::string(c.what) + "-" + c.language);
    fs::create_directories(folder);
    const fs::path lockFile = folder / DataFolderLock::kFileName;
    c.make(lockFile);
    const fs::path errors = root / (std::string(c.what) + "-" + c.language + "-stderr.txt");
    Program start(folder, c.language, errors);
    ASSERT_GT(start.pid(), 0);
    const auto code = start.wait(120s);
    ASSERT_TRUE(code.has_value()) << "the start did not end";
    EXPECT_EQ(*code, 1);
    std::string expected = c.told;
    expected.replace(expected.find("%1"), 2, lockFile.string());
    const std::string told = testing::fileContent(errors);
    EXPECT_NE(told.find(expected), std::string::npos) << told;
    EXPECT_EQ(told.find("running without the lock"), std::string::npos) << told;
  }
  EXPECT_EQ(testing::fileContent(outside), "someone's file");
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A lock that cannot be taken at all lets the program run, and the window says so.
TEST(SecondStart, ALockThatCannotBeTakenIsToldForTheWindow) {
  const fs::path root = testing::makeTempDir();
  const std::string missing = (root / "not there").string();
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    AppLocalizations::setActive(lang);
    DataFolderLock lock;
    const DataFolderClaim claim = claimDataFolder(lock, missing);
    EXPECT_TRUE(claim.run);
    EXPECT_FALSE(lock.held());
    const std::string lockFile = missing + "/" + DataFolderLock::kFileName;
    const std::string expected =
        lang == std::string("zh")
            ? "无法锁定数据文件夹（" + lockFile + "：没有那个文件或目录）：无法阻止另一个程序副本同时使用它。"
            : "The data folder could not be locked (" + lockFile +
                  ": No such file or directory): nothing keeps a second copy of the program from using it at the same "
                  "time.";
    EXPECT_EQ(claim.notice.toStdString(), expected);
  }
  AppLocalizations::setActive("en");
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace quorvane
