#pragma once
// A fresh data folder (DataDirTest) whose settings are read anew before and after each test, with
// the record folder and record list they name there.

#include <filesystem>

#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

namespace quorvane::testing {

class RecordFolderTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
  }
  void TearDown() override {
    Preference::resetInstance();
    DataDirTest::TearDown();
  }
  static std::filesystem::path recordDir() { return Preference::getRecordDirectory(); }
  static std::filesystem::path listFile() { return Preference::getRecordListFile(); }
};

}  // namespace quorvane::testing
