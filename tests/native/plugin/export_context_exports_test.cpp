// The export context as the program reaches it: through the library loaded by its path.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/program/plugin_library.h"
#include "native/include/brelix_plugin.h"

namespace {

// Entry points that are looked up at run time. decltype takes each pointer's type from the
// header's declaration without evaluating the name, so this table needs no link against the
// plug-in, and a changed signature changes the types used here.
struct ExportApi {
  decltype(&CreateExportContext) create = nullptr;
  decltype(&ExportSignalBegin) begin = nullptr;
  decltype(&ExportSignalData) data = nullptr;
  decltype(&ExportSignalEnd) end = nullptr;
  decltype(&ReleaseExportContext) release = nullptr;
};

// The pointer goes out through a reference because ASSERT_NE needs a function that returns void.
// The path is set before each lookup, so it does not matter which binding runs first.
template <typename F>
void Bind(F& f, const char* symbol) {
  auto& library = host::PluginLibrary::shared();
  library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  std::string error;
  f = reinterpret_cast<F>(library.lookup(symbol, &error));
  ASSERT_NE(f, nullptr) << error;
}

class ExportContextExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bind(api_.create, "CreateExportContext");
    Bind(api_.begin, "ExportSignalBegin");
    Bind(api_.data, "ExportSignalData");
    Bind(api_.end, "ExportSignalEnd");
    Bind(api_.release, "ReleaseExportContext");
    // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/export_context_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "out.uff").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  bool Begin(ExportContext* c, uint64_t count, const char* name = "CH1") {
    return api_.begin(c, 1000.0, count, "V", name, "", 2024, 3, 5, 14, 7, 9);
  }
  // Binary mode keeps the CR LF pairs and the raw floats as they are on disk. A missing file reads
  // as an empty string.
  std::string File() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Takes at most 80 characters, since a longer text would wrap the unsigned count of spaces.
  // "CH1" gets 77 spaces and CR LF, 82 bytes together.
  static std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' ') + "\r\n"; }
  // The numbers arrive already padded: 10 characters for the count, 12 for the bytes, so 3 floats
  // are passed as a right-aligned 3 and 12. The 1.00000E-03 is 1 / 1000.0, from the rate that
  // Begin passes. Sample bytes and the closing line are left to the caller.
  static std::string HeaderOf(const char* countText, const char* bytesText, const char* name) {
    return std::string("    -1\r\n    58b     1     2          11") + bytesText +
           "     0     0           0           0\r\n" + Padded("") + Padded("NONE") + Padded("2024-03-05 14:07:09") +
           Padded(name) + Padded("NONE") +
           "    1         0    0         0 NONE               0   0 NONE               0   0\r\n"
           "         2" +
           countText +
           "         1  0.00000E+00  1.00000E-03  0.00000E+00\r\n"
           "         1    0    0    0 NONE                 s                   \r\n"
           "         1    0    0    0 NONE                 V                   \r\n"
           "         1    0    0    0 NONE                                     \r\n"
           "         1    0    0    0 NONE                                     \r\n";
  }

  ExportApi api_;
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(ExportContextExportsTest, WritesSignalsAndLeavesTheLocaleAlone) {
  // A null locale only queries. The text is copied because a later setlocale call may overwrite
  // the buffer it returns.
  const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
  ExportContext* c = api_.create(path_.c_str(), true, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore);

  const float samples[3] = {0.25f, -1.0f, 2.0f};
  ASSERT_TRUE(Begin(c, 3));
  EXPECT_FALSE(Begin(c, 3, "again"));  // a signal is open: nothing written
  EXPECT_EQ(api_.data(c, samples, 2), 2);
  EXPECT_EQ(api_.data(c, samples + 2, 1), 1);
  EXPECT_TRUE(api_.end(c));
  EXPECT_FALSE(api_.end(c));  // none open
  ASSERT_TRUE(Begin(c, 1, "CH2"));
  EXPECT_EQ(api_.data(c, samples, 1), 1);
  EXPECT_TRUE(api_.end(c));
  api_.release(c);

  std::string expected = HeaderOf("         3", "          12", "CH1");
  expected.append(reinterpret_cast<const char*>(samples), 12);
  expected += "    -1\r\n";
  expected += HeaderOf("         1", "           4", "CH2");
  expected.append(reinterpret_cast<const char*>(samples), 4);
  expected += "    -1\r\n";
  EXPECT_EQ(File(), expected);
}

TEST_F(ExportContextExportsTest, RefusesDataThatDoesNotFitTheOpenSignal) {
  ExportContext* c = api_.create(path_.c_str(), true, 0);
  ASSERT_NE(c, nullptr);
  const float samples[4] = {1, 2, 3, 4};
  EXPECT_EQ(api_.data(c, samples, 1), 0);  // no signal open
  EXPECT_FALSE(api_.end(c));
  ASSERT_TRUE(Begin(c, 2));
  EXPECT_EQ(api_.data(c, samples, -1), 0);
  EXPECT_EQ(api_.data(c, nullptr, 2), 0);
  // Three samples against two announced are refused whole, not cut to fit: the expected file holds
  // just the one float that the next call delivers.
  EXPECT_EQ(api_.data(c, samples, 3), 0);  // more than announced
  EXPECT_EQ(api_.data(c, samples, 1), 1);
  // A short signal makes end return false, yet its closing line is still written. The header keeps
  // the announced 8 bytes although 4 follow.
  EXPECT_FALSE(api_.end(c));                                               // one of two samples
  EXPECT_FALSE(api_.begin(c, 0.0, 2, "V", "x", "", 2024, 1, 1, 0, 0, 0));  // no sample spacing
  api_.release(c);

  std::string expected = HeaderOf("         2", "           8", "CH1");
  expected.append(reinterpret_cast<const char*>(samples), 4);
  expected += "    -1\r\n";
  EXPECT_EQ(File(), expected);
}

// The data is complete here and end is the one call left out, which shows that the closing line
// comes from end and not from release.
TEST_F(ExportContextExportsTest, ReleaseWithAnOpenSignalWritesNoClosingLine) {
  ExportContext* c = api_.create(path_.c_str(), true, 0);
  ASSERT_NE(c, nullptr);
  const float samples[1] = {5.0f};
  ASSERT_TRUE(Begin(c, 1));
  EXPECT_EQ(api_.data(c, samples, 1), 1);
  api_.release(c);
  std::string expected = HeaderOf("         1", "           4", "CH1");
  expected.append(reinterpret_cast<const char*>(samples), 4);
  EXPECT_EQ(File(), expected);
}

TEST_F(ExportContextExportsTest, NullWhenTheFileCannotBeCreated) {
  EXPECT_EQ(api_.create((dir_ / "no-such-folder" / "x.uff").c_str(), true, 0), nullptr);
  EXPECT_EQ(api_.create(dir_.c_str(), true, 0), nullptr);
  EXPECT_EQ(api_.create(nullptr, true, 0), nullptr);
}

// /dev/full can be opened like a file but fails writes for lack of space, so the error has to
// surface after create has succeeded.
TEST_F(ExportContextExportsTest, AFullDiskIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ExportContext* c = api_.create("/dev/full", true, 0);
  ASSERT_NE(c, nullptr);
  // 400,000 bytes are more than a usual stream buffer holds, so the failure shows within the data
  // call and not at a later flush.
  std::vector<float> samples(100000, 1.0f);
  // The result is left unchecked because the short header may still fit a buffer. If Begin does
  // fail, no signal is open and the two checks below hold as well.
  Begin(c, samples.size());
  EXPECT_EQ(api_.data(c, samples.data(), static_cast<int32_t>(samples.size())), 0);
  EXPECT_FALSE(api_.end(c));
  api_.release(c);
}

}  // namespace
