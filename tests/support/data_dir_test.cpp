#include "tests/support/data_dir_test.h"

#include <cstdlib>
#include <string>

namespace quorvane::testing {

std::filesystem::path makeTempDir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

void DataDirTest::SetUp() {
  dataDir_ = makeTempDir();
  setenv("QUORVANE_DATA_DIR", dataDir_.c_str(), 1);
}

void DataDirTest::TearDown() {
  unsetenv("QUORVANE_DATA_DIR");
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

}  // namespace quorvane::testing
