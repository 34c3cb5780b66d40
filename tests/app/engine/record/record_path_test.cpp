// Where a record's file may be read, written beside and deleted: inside the record folder once
// every link of the folders on the way is resolved, a link in the folder itself being a file of
// the folder; and an older version's absolute path found again after the data folder moved.
#include "app/engine/record/record_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

void writeTextFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The file's digest by the system's own tool, so a change the program made cannot hide.
std::string sha256(const fs::path& path) {
  std::FILE* pipe = ::popen(("sha256sum '" + path.string() + "' 2>&1").c_str(), "r");
  if (!pipe) return "no sha256sum";
  char buffer[256];
  std::string out;
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  return out.substr(0, out.find(' '));
}

DbRecordFile::Entry entryFor(const std::string& dataFile) {
  return std::make_shared<DbRecord>("r", LocalDateTime{2024, 5, 1, 10, 0, 0}, LocalDateTime{2024, 5, 1, 10, 0, 1},
                                    dataFile, "", "", 48000, 1, SampleFormat::PCM16,
                                    std::vector<CalibrationDigitalInput>{}, std::vector<CalibrationTransducer>{},
                                    std::vector<DbRecord::Segment>{});
}

class RecordPath : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    records = Preference::getRecordDirectory();
    outside = dataDir() / "outside";
    writeTextFile(outside / "t.wav", "the user's own file, not a record");
    fs::create_directories(records);
  }
  fs::path records, outside;
};

TEST_F(RecordPath, FoldersOnTheWayAreComparedResolved) {
  fs::create_symlink(outside, records / "sub");  // a folder linked to elsewhere
  fs::create_directories(records / "real");      // a folder of the record folder
  writeTextFile(records / "real" / "t.wav", "RIFF");
  fs::create_symlink(records / "real", records / "alias");      // linked to a folder inside
  fs::create_symlink(outside / "t.wav", records / "link.wav");  // a linked file in the folder
  struct Case {
    const char* dataFile;
    bool inside;
  };
  for (const Case& c :
       {Case{"sub/t.wav", false}, Case{"sub/../sub/t.wav", false}, Case{"real/t.wav", true}, Case{"alias/t.wav", true},
        Case{"link.wav", true}, Case{"t.wav", true}, Case{"sub", true}, Case{".", false}, Case{"real/..", false}}) {
    SCOPED_TRACE(c.dataFile);
    EXPECT_EQ(insideRecordFolder((records / c.dataFile).string()), c.inside);
  }
  const RecordFilePath linked = resolveRecordFile("sub/t.wav");
  EXPECT_FALSE(linked.ok());
  EXPECT_EQ(linked.error, "The record's file sub/t.wav leads out of the record folder");
  EXPECT_TRUE(resolveRecordFile("real/t.wav").ok());
  EXPECT_EQ(resolveRecordFile(".").error, "The record's file . names no file");
}

// The record folder itself reached through a link (a data folder on another disk) is no
// different.
TEST_F(RecordPath, ARecordFolderReachedThroughALinkHoldsItsFiles) {
  const fs::path real = dataDir() / "disk";
  fs::create_directories(real);
  const fs::path linked = dataDir() / "linked";
  fs::create_symlink(real, linked);
  ::setenv("QUORVANE_DATA_DIR", linked.c_str(), 1);
  const fs::path folder = Preference::getRecordDirectory();
  writeTextFile(folder / "a.wav", "RIFF");
  EXPECT_TRUE(insideRecordFolder((folder / "a.wav").string()));
  EXPECT_TRUE(insideRecordFolder((real / "records" / "a.wav").string()));
  EXPECT_FALSE(insideRecordFolder((real / "a.wav").string()));
}

TEST_F(RecordPath, DeleteNeverReachesThroughALinkedFolder) {
  fs::create_symlink(outside, records / "sub");
  const std::string before = sha256(outside / "t.wav");
  ASSERT_EQ(before.size(), 64u) << before;
  DbRecordFile db;
  auto entry = entryFor("sub/t.wav");
  ASSERT_TRUE(db.addRecord(entry));
  const FileWriteResult result = db.deleteRecord(entry, true);
  EXPECT_FALSE(result);
  EXPECT_NE(result.error.find("leads out of the record folder"), std::string::npos) << result.error;
  EXPECT_EQ(sha256(outside / "t.wav"), before);
  EXPECT_EQ(db.records.size(), 1u);
}

TEST_F(RecordPath, DeleteOfALinkedFileRemovesTheLinkOnly) {
  fs::create_symlink(outside / "t.wav", records / "link.wav");
  const std::string before = sha256(outside / "t.wav");
  DbRecordFile db;
  auto entry = entryFor("link.wav");
  ASSERT_TRUE(db.addRecord(entry));
  ASSERT_TRUE(db.deleteRecord(entry, true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(records / "link.wav")));
  EXPECT_EQ(sha256(outside / "t.wav"), before);
  EXPECT_TRUE(db.records.empty());
}

// Older versions stored an extract by its absolute path in their record folder: once the data
// folder is moved the file is found in today's record folder by its name, and only there.
TEST_F(RecordPath, AnAbsolutePathOfAMovedDataFolderIsFoundByItsName) {
  writeTextFile(records / "1714558000000.wav", "RIFF");
  const fs::path gone = dataDir() / "before-the-move" / "records";
  struct Case {
    const char* what;
    std::string dataFile;
    std::string found;
  };
  const std::string here = (records / "1714558000000.wav").string();
  const Case cases[] = {
      {"moved", (gone / "1714558000000.wav").string(), here},
      {"moved, no such file here", (gone / "1714558000001.wav").string(), (gone / "1714558000001.wav").string()},
      {"not from a record folder", (dataDir() / "elsewhere" / "1714558000000.wav").string(),
       (dataDir() / "elsewhere" / "1714558000000.wav").string()},
      {"still there", (outside / "t.wav").string(), (outside / "t.wav").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordFilePath file = resolveRecordFile(c.dataFile);
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.path, c.found);
  }
  // Found there, it is a file of the folder: renamed and deleted as one.
  DbRecordFile db;
  auto entry = entryFor((gone / "1714558000000.wav").string());
  ASSERT_TRUE(db.addRecord(entry));
  ASSERT_TRUE(db.rename(entry, "Renamed"));
  EXPECT_EQ(entry->dataFile, "Renamed.wav");
  EXPECT_TRUE(fs::exists(records / "Renamed.wav"));
  ASSERT_TRUE(db.deleteRecord(entry, true));
  EXPECT_FALSE(fs::exists(records / "Renamed.wav"));
}

}  // namespace
}  // namespace quorvane
