/*
 * Makes and removes the temporary data folder around each test, and reads files back whole.
 */
#include "tests/support/data_dir_test.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::testing {

std::filesystem::path makeTempDir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

std::string fileContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void DataDirTest::SetUp() {
  dataDir_ = makeTempDir();
  setenv("QUORVANE_DATA_DIR", dataDir_.c_str(), 1);
}

void DataDirTest::TearDown() {
  unsetenv("QUORVANE_DATA_DIR");
  // With an error code, a failed removal does not throw out of TearDown.
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

}  // namespace quorvane::testing
