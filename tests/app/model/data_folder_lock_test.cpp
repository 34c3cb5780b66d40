// One program per data folder, between real processes: a second one is refused while the first
// lives, and a holder killed outright leaves a lock the next start takes over.
#include "app/model/data_folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A child process that takes the folder's lock, says so through a pipe and waits to be killed.
class Holder {
 public:
  // Returns once the child has answered, so the outcome of its lock attempt is settled before the
  // test goes on. A child that fails to get the lock answers 'F' and waits as well, so there is
  // still a process for kill() to end. If pipe or fork fails, pid_ stays at -1 or below zero and
  // locked() is false.
  explicit Holder(const std::string& folder) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      DataFolderLock lock;
      const char answer = lock.lock(folder) == DataFolderLock::Outcome::locked ? 'L' : 'F';
      // _exit leaves without running the exit handlers and static destructors that the child
      // copied from the test process.
      if (::write(ends[1], &answer, 1) != 1) _exit(2);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    char answer = 0;
    // The parent has closed its own write end by now, so a child that dies without answering makes
    // read return 0 instead of blocking for ever.
    locked_ = ::read(ends[0], &answer, 1) == 1 && answer == 'L';
    ::close(ends[0]);
  }
  ~Holder() { kill(); }
  // SIGKILL: the holder has no chance to release anything.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting matters: kill only sends the signal, while after waitpid the process has ended and
    // its descriptors are closed, so the next lock attempt does not race with its death.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second call, such as the destructor's after an explicit kill(), do nothing instead
    // of signalling a pid that may belong to another process by then.
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

class DataFolderLockTest : public testing::DataDirTest {};

TEST_F(DataFolderLockTest, ASecondProcessIsRefusedUntilTheHolderIsKilled) {
  const std::string folder = dataDir().string();
  Holder first(folder);
  ASSERT_TRUE(first.locked());

  DataFolderLock second;
  EXPECT_EQ(second.lock(folder), DataFolderLock::Outcome::busy);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.holder(), first.pid()) << "the refusal names the holder";
  EXPECT_EQ(second.error(), "");

  first.kill();
  // The object that was told busy is used again, so a refusal must leave it fit for another try.
  ASSERT_EQ(second.lock(folder), DataFolderLock::Outcome::locked) << second.error();
  EXPECT_TRUE(second.held());
  EXPECT_EQ(testing::fileContent(dataDir() / DataFolderLock::kFileName), std::to_string(::getpid()) + "\n");

  // Held here now: a third process is refused in turn, and takes it once this one lets go.
  Holder third(folder);
  EXPECT_FALSE(third.locked());
  third.kill();
  second.release();
  Holder fourth(folder);
  EXPECT_TRUE(fourth.locked());
}

TEST_F(DataFolderLockTest, WhatIsNoLockFileIsRefusedNeitherFollowedNorTaken) {
  const fs::path outside = dataDir() / "outside.txt";
  std::ofstream(outside) << "someone's file";
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: it cannot be made here
    const char* reason;
  };
  // Each case puts something other than a regular file where the lock file belongs. The device
  // comes last because making one needs privileges, and the skip ends the test there, after the
  // other cases have run.
  const Case cases[] = {
      {"a link to another file",
       [&](const fs::path& at) {
         fs::create_symlink(outside, at);
         return true;
       },
       "it is a symbolic link"},
      {"a link to nothing",
       [&](const fs::path& at) {
         fs::create_symlink(dataDir() / "nothing", at);
         return true;
       },
       "it is a symbolic link"},
      {"a directory", [](const fs::path& at) { return fs::create_directory(at); }, "it is a folder"},
      {"a pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; }, "it is not a regular file"},
      {"a device", [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dataDir() / c.what;
    fs::create_directories(folder);
    const fs::path at = folder / DataFolderLock::kFileName;
    if (!c.make(at)) {
      ASSERT_STREQ(c.what, "a device") << "only a device node may be refused to us";
      GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    }
    // lstat describes the link itself where stat would follow it. An unchanged inode and mode show
    // that the object was neither replaced nor given new permissions.
    struct stat before {};
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);
    DataFolderLock lock;
    EXPECT_EQ(lock.lock(folder.string()), DataFolderLock::Outcome::refused);
    EXPECT_EQ(lock.reason().en, c.reason);
    EXPECT_EQ(lock.error(), at.string() + ": " + c.reason);
    EXPECT_FALSE(lock.held());
    struct stat after {};
    ASSERT_EQ(::lstat(at.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Opening a dangling link with O_CREAT would create its target, which is what this looks for.
    EXPECT_FALSE(fs::exists(dataDir() / "nothing")) << "nothing made through the link";
  }
  EXPECT_EQ(testing::fileContent(outside), "someone's file");
}

TEST_F(DataFolderLockTest, ALockThatCannotBeTakenAtAllFailsWithItsReason) {
  DataFolderLock lock;
  // The parent folder does not exist, which counts as failed, not as refused or busy: nothing
  // stands in the way, the system call just cannot succeed. The reason carries a translation, so
  // the two languages must differ.
  EXPECT_EQ(lock.lock((dataDir() / "not there").string()), DataFolderLock::Outcome::failed);
  EXPECT_EQ(lock.reason().en, "No such file or directory");
  EXPECT_NE(lock.reason().zh, lock.reason().en);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace quorvane
