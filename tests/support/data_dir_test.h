#pragma once
// Gives each test a fresh, empty data folder through QUORVANE_DATA_DIR, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorvane::testing {

std::filesystem::path makeTempDir(const char* prefix = "quorvane-test-");

// The bytes of a file, or nothing when it cannot be read.
std::string fileContent(const std::filesystem::path& path);

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& dataDir() const { return dataDir_; }

 private:
  std::filesystem::path dataDir_;
};

}  // namespace quorvane::testing
