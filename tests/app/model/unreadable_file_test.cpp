// Files that exist but cannot be read are never taken for missing ones: they are reported and kept
// aside before anything replaces them. The permission cases run without root's rights in a child
// process, so they hold (and run) where the tests run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/model/db_transducers.h"
#include "app/model/json_file.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/unprivileged.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class UnreadableFileTest : public testing::DataDirTest {
 protected:
  // Drops the shared Preference before the base class tears down, so that settings from one test
  // do not reach the next.
  void TearDown() override {
    Preference::resetInstance();
    DataDirTest::TearDown();
  }
  // The mode is set after the text is written and replaces the old one, so the umask plays no
  // part. Passing owner_write alone gives mode 0200, a file its owner may write but not read.
  static void put(const fs::path& path, const std::string& text,
                  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
  }
  // Reads the bytes unchanged. A file that cannot be opened gives an empty string rather than an
  // error.
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The files kept aside for that name (read here, with the test runner's own rights).
  std::vector<std::string> keptAside(const std::string& name) const {
    std::vector<std::string> contents;
    for (const auto& e : fs::directory_iterator(dataDir())) {
      // rfind at position 0 is a prefix test: a name starting with "a.json.bad-" matches and
      // "a.json" itself does not. Collecting contents instead of names frees the tests from
      // knowing the rest of the suffix.
      if (e.path().filename().string().rfind(name + ".bad-", 0) == 0) contents.push_back(get(e.path()));
    }
    return contents;
  }
};

// Collects the checks made in the child; an empty text means they all held.
struct Checks {
  std::string failed;
  // Gathers one line per failed check instead of using EXPECT, because a gtest failure recorded in
  // the child process would not reach the parent. The text is what the parent compares with "".
  void expect(bool ok, const std::string& what) {
    if (!ok) failed += what + "\n";
  }
};

// Guards the permission tests below: if the child could still read a file of mode 0200, they would
// not be testing an unreadable file.
TEST_F(UnreadableFileTest, TheChildReallyHasNoRootRights) {
  fs::path secret = dataDir() / "secret";
  put(secret, "x", fs::perms::owner_write);
  EXPECT_EQ(testing::runUnprivileged(dataDir(),
                                     [&] {
                                       Checks c;
                                       c.expect(::geteuid() != 0, "the child still runs as root");
                                       // access() judges by the real user id and geteuid() gives
                                       // the effective one, so the two checks cover both.
                                       c.expect(::access(secret.c_str(), R_OK) != 0, "a file of mode 0200 is readable");
                                       return c.failed;
                                     }),
            "");
}

TEST_F(UnreadableFileTest, AFileWithoutReadPermissionIsUnreadableAndKeptAsideBeforeTheWrite) {
  fs::path path = dataDir() / "a.json";
  put(path, R"({"kept": 1})", fs::perms::owner_write);
  EXPECT_EQ(testing::runUnprivileged(
                dataDir(),
                [&] {
                  Checks c;
                  JsonFile f(path.string());
                  // The read comes first, so the write below acts on a file already reported as
                  // unreadable.
                  auto read = f.read();
                  c.expect(read.status == JsonFile::ReadStatus::unreadable, "not reported as unreadable");
                  c.expect(read.error.find("Permission denied") != std::string::npos, "error text: " + read.error);
                  c.expect(static_cast<bool>(f.write(Json{{"new", 2}})), "the write failed");
                  c.expect(f.keptAside().has_value(), "nothing was kept aside");
                  return c.failed;
                }),
            "");
  // Checked in the parent after the child has ended: the old bytes lie in exactly one file set
  // aside, and the original name holds the new JSON.
  EXPECT_EQ(keptAside("a.json"), std::vector<std::string>{R"({"kept": 1})"});
  EXPECT_EQ(parseJson(get(path)), (Json{{"new", 2}}));
}

TEST_F(UnreadableFileTest, AFolderInPlaceOfTheFileIsUnreadableAndNeitherMovedNorReplaced) {
  fs::path path = dataDir() / "a.json";
  fs::create_directory(path);
  // The file inside shows later that the folder was left alone: had it been moved or replaced,
  // this path would no longer give "x".
  put(path / "inside", "x");
  JsonFile f(path.string());
  auto read = f.read();
  EXPECT_EQ(read.status, JsonFile::ReadStatus::unreadable);
  EXPECT_EQ(read.reason.en, "it is a folder");
  // Here the write must fail and give the same reason as the read, unlike for a file without read
  // permission, which is set aside and replaced.
  const FileWriteResult written = f.write(Json{{"new", 2}});
  EXPECT_FALSE(written);
  EXPECT_EQ(written.reason.en, "it is a folder");
  EXPECT_FALSE(f.keptAside().has_value());
  EXPECT_EQ(get(path / "inside"), "x");
  EXPECT_TRUE(keptAside("a.json").empty());
}

TEST_F(UnreadableFileTest, AnUnreadableFileMadeReadableLaterIsStillKeptAside) {
  // What the program never read goes aside even when it could be read by the time of the save.
  fs::path path = dataDir() / "a.json";
  put(path, R"({"kept": 1})", fs::perms::owner_write);
  EXPECT_EQ(testing::runUnprivileged(dataDir(),
                                     [&] {
                                       Checks c;
                                       // One object makes both calls, because the result of its
                                       // read has to carry over to its write.
                                       JsonFile f(path.string());
                                       c.expect(f.read().status == JsonFile::ReadStatus::unreadable,
                                                "not reported as unreadable");
                                       ::chmod(path.c_str(), 0600);
                                       // The file can be read by now, so a write that judged only
                                       // its present state could replace it without keeping a
                                       // copy.
                                       c.expect(static_cast<bool>(f.write(Json{{"new", 2}})), "the write failed");
                                       c.expect(f.keptAside().has_value(), "nothing was kept aside");
                                       return c.failed;
                                     }),
            "");
  EXPECT_EQ(keptAside("a.json"), std::vector<std::string>{R"({"kept": 1})"});
}

TEST_F(UnreadableFileTest, TheTransducerListIsNotOverwritten) {
  // The list holds one entry, so an empty result from queryAll below means that nothing was read.
  // The line break in the raw string is part of the text and must survive in the kept file.
  const std::string text = R"({"nextId": 2, "transducers": [{"name": "", "manu": "m", "model": "A1", "sn": "1",
      "mark": "", "sensitivity": 10.0, "input": "mV", "measure": "g", "id": 1, "calibrate": null}]})";
  put(Preference::getTransducerListFile(), text, fs::perms::owner_write);
  EXPECT_EQ(testing::runUnprivileged(dataDir(),
                                     [&] {
                                       Checks c;
                                       DbTransducers db;
                                       c.expect(db.queryAll().empty(), "entries from an unreadable file");
                                       auto entry = std::make_shared<Transducer>();
                                       entry->model = "B1";
                                       // Adding saves the list, and that save has to set the
                                       // unreadable file aside first.
                                       c.expect(static_cast<bool>(db.add(entry)), "the add failed");
                                       return c.failed;
                                     }),
            "");
  // The name is written out here, so the check also depends on getTransducerListFile ending in
  // transducers.json.
  EXPECT_EQ(keptAside("transducers.json"), std::vector<std::string>{text});
}

TEST_F(UnreadableFileTest, TheSettingsAreNotOverwritten) {
  // 6 differs from the default of 4, so digits == 4 after the failed load shows that nothing from
  // this file was taken over.
  const std::string text = R"({"digits": 6})";
  put(Preference::getPreferenceFile(), text, fs::perms::owner_write);
  EXPECT_EQ(testing::runUnprivileged(dataDir(),
                                     [&] {
                                       Checks c;
                                       Preference p;
                                       c.expect(!p.load(), "an unreadable file loaded");
                                       c.expect(p.digits == 4, "not the defaults");
                                       // Saves the defaults after the failed load, the moment at
                                       // which the user's settings could be lost.
                                       c.expect(static_cast<bool>(p.save()), "the save failed");
                                       return c.failed;
                                     }),
            "");
  EXPECT_EQ(keptAside("preference.json"), std::vector<std::string>{text});
}

}  // namespace
}  // namespace quorvane
