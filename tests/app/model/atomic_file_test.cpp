/*
 * Exercises atomic writes and guarded reads of store files on a real file system: through symbolic
 * links, onto pipes, folders and devices, against permission bits, and when the folder sync or the
 * content producer fails. The file tests prepare entries in a fresh data folder, or in a folder
 * below it that links point into, and then write or read through the free functions, JsonFile or
 * Preference. Afterwards they compare content, links and directory listings, so a leftover
 * temporary shows up as an extra name. The kept-aside listener is shared state, set and cleared
 * within one test.
 */
#include "app/model/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "app/model/json_file.h"
#include "app/model/preference.h"
#include "app/model/system_error_text.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/failing_folder_sync.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A data file kept elsewhere by the user and linked into the data folder.
class LinkedFileTest : public testing::DataDirTest {
 protected:
  // The base class must set up the data folder first. own_ lies inside it, so it shows up in
  // listings of dataDir().
  void SetUp() override {
    DataDirTest::SetUp();
    own_ = dataDir() / "own";
    fs::create_directory(own_);
  }
  const fs::path& own() const { return own_; }
  static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that cannot be read gives a marker text, so it differs from an empty one.
  static std::string get(const fs::path& path) { return readWholeFile(path.string()).value_or("<none>"); }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    // Directory order is unspecified, so the names are sorted to compare with fixed lists.
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path own_;
};

TEST_F(LinkedFileTest, WritesGoToTheLinksTargetAndKeepTheLink) {
  struct Case {
    const char* what;
    bool targetExists;
    std::vector<std::string> hops;  // link names in the data folder, the first one written to
    bool relative;
  } cases[] = {
      {"absolute link", true, {"a.json"}, false},
      {"relative link", true, {"a.json"}, true},
      {"link to a link", true, {"a.json", "b.json"}, true},
      {"link to a file not there yet", false, {"a.json"}, false},
  };
  for (const auto& c : cases) {
    fs::path target = own() / (std::string("target-") + c.what + ".json");
    if (c.targetExists) put(target, "old");
    // hops[0] -> hops[1] -> ... -> target
    for (size_t i = c.hops.size(); i-- > 0;) {
      // Built from the last link backwards. For a.json and b.json, i = 1 makes b.json point to
      // own/target-link to a link.json, then i = 0 makes a.json point to b.json. Relative targets
      // are resolved from the link's folder.
      fs::path link = dataDir() / c.hops[i];
      fs::path to =
          i + 1 < c.hops.size() ? fs::path(c.hops[i + 1]) : (c.relative ? fs::path("own") / target.filename() : target);
      fs::create_symlink(to, link);
    }
    fs::path written = dataDir() / c.hops[0];
    ASSERT_TRUE(writeFileAtomically(written.string(), "new")) << c.what;
    for (const auto& hop : c.hops) EXPECT_TRUE(fs::is_symlink(dataDir() / hop)) << c.what << ": " << hop;
    EXPECT_EQ(get(target), "new") << c.what;
    // symlink_status does not follow links, so the target itself must be a plain file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
    EXPECT_EQ(names(own()), std::vector<std::string>{target.filename().string()}) << c.what;  // no temporary left
    // Later cases use a.json again, and create_symlink fails on an existing name. Removing a link
    // leaves what it points to, so the target goes separately.
    for (const auto& hop : c.hops) fs::remove(dataDir() / hop);
    fs::remove(target);
  }
}

TEST_F(LinkedFileTest, LinkLoopIsReportedAndChangesNothing) {
  fs::create_symlink("b.json", dataDir() / "a.json");
  fs::create_symlink("a.json", dataDir() / "b.json");
  auto result = writeFileAtomically((dataDir() / "a.json").string(), "new");
  EXPECT_FALSE(result);
  EXPECT_FALSE(result.error.empty());
  // is_symlink looks at the entry itself, so it can still answer for links that go round in a
  // circle.
  EXPECT_TRUE(fs::is_symlink(dataDir() / "a.json"));
  EXPECT_TRUE(fs::is_symlink(dataDir() / "b.json"));
}

TEST_F(LinkedFileTest, UnreadableTargetIsKeptAsideBesideItselfAndTheLinkStays) {
  fs::path target = own() / "list.json";
  put(target, "{torn");
  fs::path link = dataDir() / "list.json";
  fs::create_symlink(target, link);
  JsonFile f(link.string());
  ASSERT_EQ(f.read().status, JsonFile::ReadStatus::unreadable);
  ASSERT_TRUE(f.write(Json{{"a", 1}}));
  EXPECT_TRUE(fs::is_symlink(link));
  ASSERT_TRUE(f.keptAside().has_value());
  // The kept copy goes beside the target, not beside the link, so own holds two names at the end:
  // the new list.json and the old bytes.
  EXPECT_EQ(fs::path(*f.keptAside()).parent_path(), own());
  EXPECT_EQ(get(*f.keptAside()), "{torn");
  EXPECT_EQ(parseJson(get(target)), (Json{{"a", 1}}));
  EXPECT_EQ(names(own()).size(), 2u);
}

// A store linked to a pipe, a folder or a device: nothing reads it, moves it or replaces it,
// wherever it lies; the read is told once, and every write fails with the reason.
TEST_F(LinkedFileTest, ALinkToWhatIsNoRegularFileIsNeitherReadMovedNorReplaced) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: it cannot be made here
    const char* reason;
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; },
       "it links to something that is not a regular file"},
      {"folder", [](const fs::path& at) { return fs::create_directory(at); }, "it links to a folder"},
      // The node of /dev/zero: a device that any read would take bytes from.
      {"device", [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
       "it links to a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = own() / c.what;
    if (!c.make(target)) {
      // Making a device node usually needs privileges, so only that case may be refused. It is the
      // last one, so the pipe and folder cases have run by the time the test is skipped.
      ASSERT_STREQ(c.what, "device") << "only a device node may be refused to us";
      GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    const fs::path link = dataDir() / (std::string(c.what) + ".json");
    fs::create_symlink(target, link);
    std::vector<std::string> told;
    // The parts are joined by bars; with nothing kept the middle is empty, giving the link path,
    // two bars and the reason. The callback holds told by reference, so it is taken off again
    // before told goes away.
    setKeptAsideListener([&](const std::string& path, const std::string& keptAs, const UserText& why) {
      told.push_back(path + "|" + keptAs + "|" + why.en);
    });
    {
      JsonFile f(link.string());
      const auto read = f.read();
      EXPECT_EQ(read.status, JsonFile::ReadStatus::unreadable);
      EXPECT_EQ(read.reason.en, c.reason);
      EXPECT_EQ(f.keepUnreadableAside(true), std::nullopt);
      const FileWriteResult written = f.write(Json{{"a", 1}});
      EXPECT_FALSE(written);
      EXPECT_EQ(written.reason.en, c.reason);
      EXPECT_EQ(f.read().status, JsonFile::ReadStatus::unreadable);
    }
    setKeptAsideListener(nullptr);
    EXPECT_EQ(told, std::vector<std::string>{link.string() + "||" + c.reason}) << "told once, nothing kept";
    EXPECT_EQ(keepFileAside(link.string(), std::chrono::system_clock::now()), std::nullopt);
    const FileWriteResult direct = writeFileAtomically(link.string(), "new");
    EXPECT_FALSE(direct);
    EXPECT_NE(direct.error.find(c.reason), std::string::npos) << direct.error;
    UserText why;
    EXPECT_LT(openRegularFileForReading(link.string(), why), 0);
    EXPECT_EQ(why.en, c.reason);

    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    // The same inode means no rename replaced the target. For the folder, an unchanged
    // modification time also speaks against an entry made inside it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(fs::is_symlink(link));
    // Nothing beside either: no kept copy, no temporary.
    for (const fs::path& folder : {dataDir(), own()}) {
      for (const std::string& name : names(folder)) {
        EXPECT_TRUE(name.find(".bad-") == std::string::npos && name.find(".tmp-") == std::string::npos) << name;
      }
    }
    // Targets pile up in own from case to case, so the expected count is the case's index plus
    // one: 1 for the pipe, 2 with the folder, 3 with the device.
    EXPECT_EQ(names(own()).size(), static_cast<size_t>(&c - cases + 1)) << "only the targets";
  }
}

// Only the program's own stores' temporaries have the form a crash's leftovers are removed by.
TEST(StoreTemporaryNames, OnlyTheSixStoresTemporariesHaveTheForm) {
  for (const char* store :
       {"preference.json", "analysis.json", "sensors.json", "transducers.json", "records.json", "schedules.json"}) {
    // The function that makes the names and the one that recognises them must agree. The literal
    // below pins the form itself: a dot, the store name, .tmp- and two numbers.
    EXPECT_TRUE(isAtomicTemporaryName(atomicTemporaryName(store, 4242, 7))) << store;
    EXPECT_TRUE(isAtomicTemporaryName(std::string(".") + store + ".tmp-1-2")) << store;
  }
  // Near misses: an unknown or missing store name, wrong case, an extra dot or prefix, a kept
  // copy's name, a doubled suffix, no leading dot, a number missing or text after the last one.
  // Accepting one would put a foreign file among the leftovers to remove.
  for (const char* other : {".notes.json.tmp-1-2", ".json.tmp-1-2", "..records.json.tmp-1-2", ".Records.json.tmp-1-2",
                            ".records.json.bad-1.tmp-1-2", ".x.records.json.tmp-1-2", ".records.json.tmp-1-2.tmp-3-4",
                            "records.json.tmp-1-2", ".records.json.tmp-1", ".records.json.tmp-1-2x"}) {
    EXPECT_FALSE(isAtomicTemporaryName(other)) << other;
  }
}

TEST_F(LinkedFileTest, SettingsSavedThroughALinkKeepIt) {
  fs::path target = own() / "preference.json";
  // The link's target does not exist yet, so the save has to create it through the link.
  fs::create_symlink(target, Preference::getPreferenceFile());
  Preference p;
  p.digits = 6;
  ASSERT_TRUE(p.save());
  EXPECT_TRUE(fs::is_symlink(Preference::getPreferenceFile()));
  Preference back;
  ASSERT_TRUE(back.load());
  EXPECT_EQ(back.digits, 6);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

class StoreModeTest : public testing::DataDirTest {};

// Replacing by rename needs write permission on the folder, not on the file, so the file system
// alone would let a read-only store be replaced; the refusal has to come from the writer's own
// check.
TEST_F(StoreModeTest, AReadOnlyStoreIsNotReplacedAndOthersKeepTheirPermissions) {
  struct Case {
    fs::perms mode;
    bool replaced;
  };
  using P = fs::perms;
  const Case cases[] = {
      {P::owner_read | P::group_read | P::others_read, false},
      {P::owner_read, false},
      {P::owner_read | P::owner_write, true},
      {P::owner_read | P::owner_write | P::group_read, true},
      {P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const fs::path path = dataDir() / "store.json";
    // A read-only file left by the case before might not open for writing; removing it needs only
    // the folder's permission.
    fs::remove(path);
    std::ofstream(path) << "old";
    fs::permissions(path, c.mode);
    const FileWriteResult written = writeFileAtomically(path.string(), "new");
    EXPECT_EQ(static_cast<bool>(written), c.replaced) << written.error;
    EXPECT_EQ(readWholeFile(path.string()).value_or(""), c.replaced ? "new" : "old");
    // A replaced store is a new file, so the old mode has to be carried over to it exactly,
    // whatever the umask is.
    EXPECT_EQ(fs::status(path).permissions(), c.mode);
    if (!c.replaced) {
      EXPECT_NE(written.error.find("read-only"), std::string::npos) << written.error;
    }
    // Nothing is left behind beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dataDir())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
  }
}

TEST_F(StoreModeTest, OnlyARegularFileIsOpenedForReadingAndNeverWaitedFor) {
  const fs::path file = dataDir() / "a.wav";
  std::ofstream(file) << "RIFF";
  const fs::path pipe = dataDir() / "x.wav";
  // A plain open for reading on a pipe with no writer waits for one, so a blocking open would hang
  // the test on this entry.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    fs::path path;
    const char* error;
  };
  const Case cases[] = {
      {file, ""},
      {pipe, "it is not a regular file"},
      {dataDir(), "it is a folder"},
      {dataDir() / "missing.wav", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    UserText error;
    const int fd = openRegularFileForReading(c.path.string(), error);
    EXPECT_EQ(error.en, c.error);
    EXPECT_EQ(fd >= 0, std::string(c.error).empty());
    if (fd >= 0) {
      // A non-blocking flag used while opening must be gone from the descriptor that the caller
      // gets and has to close.
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
      ::close(fd);
    }
  }
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

class StoreWriteTest : public testing::DataDirTest {
 protected:
  // The names in the data folder.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dataDir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A folder sync that fails after the rename: an error that says the disk may not keep the new
// name fails the write, with the system's reason in both languages; one that says the folder
// cannot be synced there does not.
TEST_F(StoreWriteTest, AFolderSyncFailsTheWriteOnlyWhenTheNameMayBeLost) {
  struct Case {
    int error;
    bool fails;
  };
  const Case cases[] = {{EIO, true},     {ENOSPC, true},   {EDQUOT, true}, {EROFS, true},
                        {EINVAL, false}, {ENOTSUP, false}, {ENOSYS, false}};
  const std::string path = (dataDir() / "preference.json").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    FileWriteResult written;
    {
      testing::FailingFolderSyncs failing(c.error, dataDir().string());
      written = writeFileAtomically(path, "{\"n\":1}");
      EXPECT_EQ(failing.refused(), 1) << "the folder's sync was asked for once";
    }
    EXPECT_EQ(static_cast<bool>(written), !c.fails) << written.error;
    if (c.fails) {
      EXPECT_EQ(written.reason.en, systemErrorText(c.error).en);
      EXPECT_EQ(written.reason.zh, systemErrorText(c.error).zh);
      EXPECT_NE(written.error.find(path), std::string::npos) << written.error;
    }
    // The rename comes before the folder sync, so the new name is there even after a write
    // reported as failed.
    EXPECT_EQ(names(), std::vector<std::string>{"preference.json"}) << "no temporary is left";
  }
}

// A producer that throws part way: the exception reaches the caller, the old file stays, and
// neither the temporary nor its descriptor is left (the next descriptor opened is the one a leak
// would have taken).
TEST_F(StoreWriteTest, AThrowingProducerLeavesNoTemporaryAndNoDescriptor) {
  const std::string path = (dataDir() / "records.json").string();
  ASSERT_TRUE(writeFileAtomically(path, "old"));
  // open returns the lowest free number. Taking and freeing it here tells which number comes next,
  // and a leaked descriptor would push the second open to a higher one.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  // The return type is written out because the body only throws; without it the lambda would be
  // deduced as returning void.
  EXPECT_THROW(writeFileAtomically(path,
                                   [](FileSink& sink) -> FileWriteResult {
                                     sink.write(std::string(300000, 'x'));  // past the sink's gathering
                                     throw std::runtime_error("the list changed shape");
                                   }),
               std::runtime_error);
  const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(next, lowest) << "the temporary's descriptor is closed";
  ::close(next);
  EXPECT_EQ(names(), std::vector<std::string>{"records.json"});
  EXPECT_EQ(readWholeFile(path).value_or(""), "old");
}

}  // namespace
}  // namespace quorvane
