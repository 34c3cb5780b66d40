// Finishing a record file's name: the move never replaces a file, on every kind of file system the
// data folder may lie on, whichever of rename-without-replace, hard link or plain rename it has.
#include "app/engine/record/record_file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// What the seam's calls met; each either fails with its errno or goes to the system.
struct Seam {
  static inline int renameError = 0;
  static inline int linkError = 0;
  static inline int renameCalls = 0, linkCalls = 0, plainRenameCalls = 0;

  static int renameNoReplace(const char* from, const char* to) {
    ++renameCalls;
    if (renameError != 0) {
      errno = renameError;
      return -1;
    }
    return systemRecordFileMoveCalls().renameNoReplace(from, to);
  }
  static int link(const char* from, const char* to) {
    ++linkCalls;
    if (linkError != 0) {
      errno = linkError;
      return -1;
    }
    return systemRecordFileMoveCalls().link(from, to);
  }
  static int rename(const char* from, const char* to) {
    ++plainRenameCalls;
    return systemRecordFileMoveCalls().rename(from, to);
  }
  static RecordFileMoveCalls calls(int renameFails, int linkFails) {
    renameError = renameFails;
    linkError = linkFails;
    renameCalls = linkCalls = plainRenameCalls = 0;
    return {renameNoReplace, link, systemRecordFileMoveCalls().unlink, rename};
  }
};

class RecordFileMove : public testing::DataDirTest {
 protected:
  void SetUp() override {
    testing::DataDirTest::SetUp();
    folder = dataDir() / "records";
    fs::create_directories(folder);
    writeFile(folder / "1700000000000-.wav", "the new recording");
  }
  fs::path folder;
};

TEST_F(RecordFileMove, EachFallbackTakesTheNextFreeNameAndLeavesTheOthersAlone) {
  struct Case {
    const char* what;
    int renameFails, linkFails;        // 0: the system's own call
    int renames, links, plainRenames;  // the calls of each way: a way that is lacking is tried once
  };
  const Case cases[] = {
      {"rename without replacing", 0, 0, 3, 0, 0},
      {"a file system without it: hard link", EINVAL, 0, 1, 3, 0},
      {"a kernel without it: hard link", ENOSYS, 0, 1, 3, 0},
      {"no hard links either (FAT): checked rename", EINVAL, EPERM, 1, 1, 1},
      {"links not supported: checked rename", ENOSYS, EOPNOTSUPP, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(folder / "1700000000000-.wav", "the new recording");
    writeFile(folder / "a-b.wav", "an older record");
    writeFile(folder / "a-b-2.wav", "another older record");
    const auto calls = Seam::calls(c.renameFails, c.linkFails);
    std::string error;
    const auto moved =
        moveRecordFileWithoutReplacing((folder / "1700000000000-.wav").string(), folder.string(), "a-b", error, calls);
    ASSERT_EQ(moved, std::optional<std::string>("a-b-3.wav")) << error;
    EXPECT_EQ(testing::fileContent(folder / "a-b.wav"), "an older record");
    EXPECT_EQ(testing::fileContent(folder / "a-b-2.wav"), "another older record");
    EXPECT_EQ(testing::fileContent(folder / "a-b-3.wav"), "the new recording");
    EXPECT_FALSE(fs::exists(folder / "1700000000000-.wav"));
    EXPECT_EQ(Seam::renameCalls, c.renames);
    EXPECT_EQ(Seam::linkCalls, c.links);
    EXPECT_EQ(Seam::plainRenameCalls, c.plainRenames);
    fs::remove(folder / "a-b-3.wav");
  }
}

TEST_F(RecordFileMove, AnotherFailureIsReportedAndTheFileStays) {
  struct Case {
    const char* what;
    int renameFails, linkFails;
  };
  const Case cases[] = {{"rename", EACCES, 0}, {"link", ENOSYS, EROFS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto moved = moveRecordFileWithoutReplacing((folder / "1700000000000-.wav").string(), folder.string(), "a-b",
                                                      error, Seam::calls(c.renameFails, c.linkFails));
    EXPECT_FALSE(moved);
    EXPECT_NE(error.find("Cannot rename"), std::string::npos) << error;
    EXPECT_NE(error.find(std::generic_category().message(c.linkFails ? c.linkFails : c.renameFails)), std::string::npos)
        << error;
    EXPECT_EQ(testing::fileContent(folder / "1700000000000-.wav"), "the new recording");
    EXPECT_FALSE(fs::exists(folder / "a-b.wav"));
  }
}

TEST_F(RecordFileMove, ALinkOrDirectoryInTheWayIsNeverReplaced) {
  // The checked rename looks at the name itself: a dangling link still takes it.
  fs::create_symlink(dataDir() / "elsewhere.wav", folder / "a-b.wav");
  fs::create_directory(folder / "a-b-2.wav");
  std::string error;
  const auto moved = moveRecordFileWithoutReplacing((folder / "1700000000000-.wav").string(), folder.string(), "a-b",
                                                    error, Seam::calls(EINVAL, EPERM));
  ASSERT_EQ(moved, std::optional<std::string>("a-b-3.wav")) << error;
  EXPECT_TRUE(fs::is_symlink(folder / "a-b.wav"));
  EXPECT_FALSE(fs::exists(dataDir() / "elsewhere.wav"));
  EXPECT_TRUE(fs::is_directory(folder / "a-b-2.wav"));
  EXPECT_EQ(testing::fileContent(folder / "a-b-3.wav"), "the new recording");
}

// Makes a folder immutable for as long as it lives (root with CAP_LINUX_IMMUTABLE, on a file
// system that has the flag): nothing in it can be removed, but its files can still be linked to
// from elsewhere.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~ImmutableFolder() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

TEST_F(RecordFileMove, AnOldNameThatCannotBeRemovedLeavesTheFileUnderItAlone) {
  // The file lies in a folder whose names cannot change; the move falls back to a hard link.
  const fs::path held = dataDir() / "held";
  fs::create_directories(held);
  writeFile(held / "1700000000000-.wav", "the new recording");
  ImmutableFolder immutable(held);
  if (!immutable.set()) GTEST_SKIP() << "no folder can be made immutable here (needs root on ext4, xfs or tmpfs)";
  ASSERT_NE(::unlink((held / "1700000000000-.wav").c_str()), 0) << "the folder was not made immutable";

  std::string error;
  const auto moved = moveRecordFileWithoutReplacing((held / "1700000000000-.wav").string(), folder.string(), "a-b",
                                                    error, Seam::calls(EINVAL, 0));
  const int failure = errno;
  EXPECT_FALSE(moved) << "moved to " << moved.value_or("");
  EXPECT_EQ(Seam::linkCalls, 1);
  EXPECT_EQ(failure, EPERM);
  EXPECT_NE(error.find("Cannot rename"), std::string::npos) << error;
  EXPECT_NE(error.find(std::generic_category().message(EPERM)), std::string::npos) << error;
  EXPECT_NE(error.find("old name cannot be removed"), std::string::npos) << error;
  // One name, the old one: nothing lists it twice, nothing deletes it through another name.
  EXPECT_FALSE(fs::exists(folder / "a-b.wav"));
  struct stat seen {};
  ASSERT_EQ(::stat((held / "1700000000000-.wav").c_str(), &seen), 0);
  EXPECT_EQ(seen.st_nlink, 1u);
  EXPECT_EQ(testing::fileContent(held / "1700000000000-.wav"), "the new recording");
}

}  // namespace
}  // namespace quorvane
