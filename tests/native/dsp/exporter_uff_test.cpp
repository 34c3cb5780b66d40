/*
 * Checks the files ExporterUff writes, both byte by byte against a literal header and through
 * UffReader, an independent parser. The exporter is used in a strict order: Open, then for each
 * signal Begin, Data in any number of pieces and End, and finally Close or destruction. Begin
 * announces the sample count that goes into the header before the data, so the tests also cover
 * what happens when the samples do not match it, when calls come out of order and when the device
 * refuses the bytes.
 */
#include "native/dsp/exporter_uff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brelix {
namespace {

// A reader written from the dataset 58 layout by fixed columns, not from the writer.
struct ParsedSignal {
  std::string datasetLine;
  std::vector<std::string> idLines;  // ID lines 1 to 5
  int functionType = 0, responseNode = 0, responseDirection = 0;
  std::string responseEntity, referenceEntity;
  int ordinateType = 0;
  long long valueCount = 0;
  int evenSpacing = 0;
  double abscissaMin = 0, increment = 0, zValue = 0;
  std::vector<std::string> axisUnits;   // records 8 to 11
  std::vector<std::string> axisLabels;  // records 8 to 11
  long long byteCount = 0;
  // Kept as raw bits because NaN is unequal to itself and -0.0 equals 0.0, so a float comparison
  // could not prove an exact copy.
  std::vector<uint32_t> sampleBits;
  bool closed = false;  // the closing separator follows the data
};

// Walks once through the bytes with the cursor at_, which Line and Signal move forward. Calls must
// therefore follow the order of the file, and AtEnd after the last signal proves that nothing is
// left over.
class UffReader {
 public:
  explicit UffReader(std::string bytes) : bytes_(std::move(bytes)) {}

  bool AtEnd() const { return at_ == bytes_.size(); }

  // One CR LF terminated line; fails the test when there is none.
  std::string Line() {
    const size_t end = bytes_.find("\r\n", at_);
    EXPECT_NE(end, std::string::npos) << "no line end after byte " << at_;
    // Moving to the end makes later calls see an exhausted file rather than read the same bytes
    // again.
    if (end == std::string::npos) {
      at_ = bytes_.size();
      return {};
    }
    std::string line = bytes_.substr(at_, end - at_);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    at_ = end + 2;
    return line;
  }

  static std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
  }
  // Columns count from 0. stoll skips the blanks that pad the field and throws if the field holds
  // no number.
  static long long Int(const std::string& line, size_t column, size_t width) {
    return std::stoll(line.substr(column, width));
  }
  static double Real(const std::string& line, size_t column, size_t width) {
    return std::stod(line.substr(column, width));
  }

  ParsedSignal Signal() {
    ParsedSignal s;
    EXPECT_EQ(Line(), "    -1");
    s.datasetLine = Line();
    // This line is split at blanks and not by columns; the zeros after the byte count are left
    // unread.
    std::istringstream fields(s.datasetLine);
    std::string type;
    int byteOrder = 0, format = 0, textLines = 0;
    fields >> type >> byteOrder >> format >> textLines >> s.byteCount;
    EXPECT_EQ(type, "58b");
    EXPECT_EQ(byteOrder, 1);
    EXPECT_EQ(format, 2);
    // The eleven text lines are the five ID lines, records 6 and 7, and the four axis records.
    EXPECT_EQ(textLines, 11);
    for (int i = 0; i < 5; ++i) {
      s.idLines.push_back(Line());
      EXPECT_EQ(s.idLines.back().size(), 80u);
    }
    const std::string r6 = Line();  // I5,I10,I5,I10,1X,A10,I10,I4,1X,A10,I10,I4
    EXPECT_EQ(r6.size(), 80u);
    s.functionType = static_cast<int>(Int(r6, 0, 5));
    // Column 31 follows from the widths before it: 5 + 10 + 5 + 10 and one blank.
    s.responseEntity = Trim(r6.substr(31, 10));
    s.responseNode = static_cast<int>(Int(r6, 41, 10));
    s.responseDirection = static_cast<int>(Int(r6, 51, 4));
    s.referenceEntity = Trim(r6.substr(56, 10));
    EXPECT_EQ(Int(r6, 66, 10), 0);
    EXPECT_EQ(Int(r6, 76, 4), 0);
    const std::string r7 = Line();  // 3I10,3E13.5
    EXPECT_EQ(r7.size(), 69u);
    s.ordinateType = static_cast<int>(Int(r7, 0, 10));
    s.valueCount = Int(r7, 10, 10);
    s.evenSpacing = static_cast<int>(Int(r7, 20, 10));
    s.abscissaMin = Real(r7, 30, 13);
    s.increment = Real(r7, 43, 13);
    s.zValue = Real(r7, 56, 13);
    for (int r = 8; r <= 11; ++r) {  // I10,3I5,2(1X,20A1)
      const std::string line = Line();
      EXPECT_EQ(line.size(), 67u);
      EXPECT_EQ(Int(line, 0, 10), 1);
      for (int e = 0; e < 3; ++e) EXPECT_EQ(Int(line, 10 + 5 * e, 5), 0);
      // The label starts after 10 + 3 * 5 digits and one blank, at column 26; the unit follows 20
      // characters and one blank later, at 47.
      s.axisLabels.push_back(Trim(line.substr(26, 20)));
      s.axisUnits.push_back(Trim(line.substr(47, 20)));
    }
    const size_t available = bytes_.size() - at_;
    // The announced byte count may exceed what is there, as when a test parses a header alone, so
    // the read is limited to the bytes available.
    const size_t take = std::min<size_t>(available, static_cast<size_t>(s.byteCount));
    for (size_t i = 0; i + 4 <= take; i += 4) {
      uint32_t bits = 0;
      // Samples are stored low byte first, so the loop begins with the highest: the bytes 00 00 C0
      // 3F become 0x3FC00000, which is 1.5f.
      for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes_[at_ + i + b]);
      s.sampleBits.push_back(bits);
    }
    at_ += take;
    s.closed = bytes_.compare(at_, 8, "    -1\r\n") == 0;
    // The separator is consumed just when it matches; otherwise the cursor stays put and AtEnd can
    // reveal the stray bytes.
    if (s.closed) at_ += 8;
    return s;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

class ExporterUffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/exporter_uff_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const char* name) const { return (dir_ / name).string(); }
  static std::string ReadAll(const std::string& path) {
    // Binary mode keeps the CR LF pairs as they are. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The description is left unset, and the fixed date lets tests compare header text literally.
  static ExportSignalHeader Header(double rate, uint64_t count, const char* unit, const char* name) {
    ExportSignalHeader h;
    h.sampleRate = rate;
    h.sampleCount = count;
    h.unit = unit;
    h.name = name;
    h.year = 2024;
    h.month = 3;
    h.day = 5;
    h.hour = 14;
    h.minute = 7;
    h.second = 9;
    return h;
  }

  std::filesystem::path dir_;
};

// The text must not be longer than width, since the unsigned subtraction would wrap round.
std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

TEST_F(ExporterUffTest, HeaderBytesOfTheReferenceSignal) {
  // Here 102400 is 25600 samples of 4 bytes, and the increment 3.90625E-05 is 1 / 25600. The first
  // ID line is blank because the header has no description.
  const std::string expected =
      "    -1\r\n"
      "    58b     1     2          11      102400     0     0           0           0\r\n" +
      std::string(80, ' ') + "\r\n" + Padded("NONE", 80) + "\r\n" + Padded("2024-03-05 14:07:09", 80) + "\r\n" +
      Padded("CH1", 80) + "\r\n" + Padded("NONE", 80) + "\r\n" +
      "    1         0    0         0 NONE               0   0 NONE               0   0\r\n"
      "         2     25600         1  0.00000E+00  3.90625E-05  0.00000E+00\r\n"
      "         1    0    0    0 NONE                 s                   \r\n"
      "         1    0    0    0 NONE                 m/s^2               \r\n"
      "         1    0    0    0 NONE                                     \r\n"
      "         1    0    0    0 NONE                                     \r\n";

  ExporterUff exporter;
  const std::string path = PathOf("reference.uff");
  ASSERT_TRUE(exporter.Open(path.c_str()));
  ASSERT_TRUE(exporter.Begin(Header(25600.0, 25600, "m/s^2", "CH1")));
  std::vector<float> samples(25600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) * 0.5f;
  // Two unequal pieces must join without a gap, and together they make up exactly the announced
  // 25600 samples.
  ASSERT_TRUE(exporter.Data(samples.data(), 10000));
  ASSERT_TRUE(exporter.Data(samples.data() + 10000, 15600));
  ASSERT_TRUE(exporter.End());
  ASSERT_TRUE(exporter.Close());

  const std::string file = ReadAll(path);
  ASSERT_EQ(file.size(), expected.size() + 102400 + 8);
  EXPECT_EQ(file.substr(0, expected.size()), expected);
  // Comparing memory directly works because a little-endian host holds floats in the same byte
  // order as the file.
  EXPECT_EQ(std::memcmp(file.data() + expected.size(), samples.data(), 102400), 0);
  EXPECT_EQ(file.substr(expected.size() + 102400), "    -1\r\n");
}

TEST_F(ExporterUffTest, TwoSignalsReadBackFieldByFieldAndBitExact) {
  // Values that a conversion through text or arithmetic could alter: negative zero, the smallest
  // denormal, a number near the float maximum and NaN.
  const std::vector<float> first = {
      1.5f, -0.0f, std::numeric_limits<float>::denorm_min(), 3.4e38f, std::numeric_limits<float>::quiet_NaN(), -7.25f};
  std::vector<float> second(4800);
  for (size_t i = 0; i < second.size(); ++i) second[i] = std::sin(0.01f * static_cast<float>(i));

  const std::string path = PathOf("two.uff");
  {
    ExporterUff exporter;
    ASSERT_TRUE(exporter.Open(path.c_str()));
    ExportSignalHeader a = Header(48000.0, first.size(), "m/s^2", "CH1");
    a.description = "first channel";
    ASSERT_TRUE(exporter.Begin(a));
    ASSERT_TRUE(exporter.Data(first.data(), static_cast<int32_t>(first.size())));
    ASSERT_TRUE(exporter.End());
    ExportSignalHeader b = Header(12800.0, second.size(), "Pa", "CH2 mic");
    b.year = 1999;
    b.month = 12;
    b.day = 31;
    b.hour = 23;
    b.minute = 59;
    b.second = 58;
    ASSERT_TRUE(exporter.Begin(b));
    ASSERT_TRUE(exporter.Data(second.data(), 1));
    // An empty piece in the middle of a signal is accepted and must not disturb the count: 1 + 0 +
    // 4799 = 4800.
    ASSERT_TRUE(exporter.Data(second.data() + 1, 0));
    ASSERT_TRUE(exporter.Data(second.data() + 1, 4799));
    ASSERT_TRUE(exporter.End());
  }  // destruction closes the file

  UffReader reader(ReadAll(path));
  const ParsedSignal a = reader.Signal();
  const ParsedSignal b = reader.Signal();
  EXPECT_TRUE(reader.AtEnd());

  struct Expect {
    const ParsedSignal& s;
    const std::vector<float>& samples;
    const char* description;
    const char* date;
    const char* name;
    const char* unit;
    double increment;
  };
  for (const Expect& e : {Expect{a, first, "first channel", "2024-03-05 14:07:09", "CH1", "m/s^2", 1.0 / 48000},
                          Expect{b, second, "", "1999-12-31 23:59:58", "CH2 mic", "Pa", 1.0 / 12800}}) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.s.byteCount, static_cast<long long>(4 * e.samples.size()));
    EXPECT_EQ(UffReader::Trim(e.s.idLines[0]), e.description);
    EXPECT_EQ(UffReader::Trim(e.s.idLines[1]), "NONE");
    EXPECT_EQ(UffReader::Trim(e.s.idLines[2]), e.date);
    EXPECT_EQ(UffReader::Trim(e.s.idLines[3]), e.name);
    EXPECT_EQ(UffReader::Trim(e.s.idLines[4]), "NONE");
    EXPECT_EQ(e.s.functionType, 1);
    EXPECT_EQ(e.s.responseEntity, "NONE");
    EXPECT_EQ(e.s.responseNode, 0);
    EXPECT_EQ(e.s.responseDirection, 0);
    EXPECT_EQ(e.s.referenceEntity, "NONE");
    EXPECT_EQ(e.s.ordinateType, 2);
    EXPECT_EQ(e.s.valueCount, static_cast<long long>(e.samples.size()));
    EXPECT_EQ(e.s.evenSpacing, 1);
    EXPECT_EQ(e.s.abscissaMin, 0.0);
    // The field carries six significant digits, so 1 / 48000 is stored as 2.08333E-05, about
    // 1.6e-6 off in relative terms.
    EXPECT_NEAR(e.s.increment, e.increment, e.increment * 1e-5);
    EXPECT_EQ(e.s.zValue, 0.0);
    EXPECT_EQ(e.s.axisLabels, (std::vector<std::string>{"NONE", "NONE", "NONE", "NONE"}));
    EXPECT_EQ(e.s.axisUnits, (std::vector<std::string>{"s", e.unit, "", ""}));
    ASSERT_EQ(e.s.sampleBits.size(), e.samples.size());
    for (size_t i = 0; i < e.samples.size(); ++i) {
      EXPECT_EQ(e.s.sampleBits[i], std::bit_cast<uint32_t>(e.samples[i])) << i;
    }
    EXPECT_TRUE(e.s.closed);
  }
}

TEST_F(ExporterUffTest, TextsAreCutToTheirFieldsAndKeptPrintable) {
  ExportSignalHeader h = Header(1000.0, 0, "a-unit-longer-than-twenty", "");
  // The tab and both bytes of the accented letter become one underscore each, so five characters
  // are used and 75 of the x fit into the 80 columns.
  h.name = std::string("A\tB\xC3\xA9") + std::string(100, 'x');
  // A CR LF let through here would split the ID line and shift every record after it. Eleven
  // characters remain, which leaves room for 69 of the d.
  h.description = std::string("line\r\nbreak") + std::string(90, 'd');
  const std::string text = ExporterUff::FormatHeader(h);
  UffReader reader(text + "    -1\r\n");
  const ParsedSignal s = reader.Signal();
  EXPECT_EQ(s.idLines[3], "A_B__" + std::string(75, 'x'));
  EXPECT_EQ(s.idLines[0], "line__break" + std::string(69, 'd'));
  EXPECT_EQ(s.axisUnits[1], "a-unit-longer-than-t");
  EXPECT_TRUE(s.closed);
}

TEST_F(ExporterUffTest, LargeCountsUseTheWholeWidthOfTheirFields) {
  // The largest count is 999999999, and its 3999999996 bytes no longer fit a signed 32-bit
  // integer. Only the header is formatted, so no such file is needed.
  ExportSignalHeader h = Header(48000.0, ExporterUff::kMaxSampleCount, "V", "big");
  UffReader reader(ExporterUff::FormatHeader(h));
  const ParsedSignal s = reader.Signal();
  EXPECT_EQ(s.byteCount, 3999999996LL);
  EXPECT_EQ(s.valueCount, 999999999LL);

  ExporterUff exporter;
  const std::string path = PathOf("big.uff");
  ASSERT_TRUE(exporter.Open(path.c_str()));
  h.sampleCount = ExporterUff::kMaxSampleCount + 1;
  // One sample more is refused before anything is written, which is why the file is still empty
  // after Close.
  EXPECT_FALSE(exporter.Begin(h));
  exporter.Close();
  EXPECT_EQ(ReadAll(path), "");
}

TEST_F(ExporterUffTest, RefusesWhatWouldMakeTheFileLie) {
  const std::string path = PathOf("refused.uff");
  ExporterUff exporter;
  ASSERT_TRUE(exporter.Open(path.c_str()));
  const float samples[4] = {1, 2, 3, 4};
  EXPECT_FALSE(exporter.Data(samples, 1));  // no signal begun

  // The last rate is positive but so small that its reciprocal, the sample spacing, overflows to
  // infinity.
  for (double rate : {0.0, -48000.0, std::nan(""), 1e-320}) {
    EXPECT_FALSE(exporter.Begin(Header(rate, 4, "V", "x"))) << rate;
  }
  // The refused headers must leave the exporter ready, so a valid Begin still succeeds on the same
  // object.
  ASSERT_TRUE(exporter.Begin(Header(1000.0, 3, "V", "x")));
  EXPECT_FALSE(exporter.Data(samples, -1));
  EXPECT_FALSE(exporter.Data(nullptr, 2));
  EXPECT_FALSE(exporter.Data(samples, 4));  // more than announced: nothing written
  // The refused calls before this one did not use up any of the three announced samples, so two
  // still fit.
  EXPECT_TRUE(exporter.Data(samples, 2));
  // End reports the shortfall but still writes the separator and ends the signal, so the Data call
  // after it has no signal to add to.
  EXPECT_FALSE(exporter.End());  // two of three samples
  EXPECT_FALSE(exporter.Data(samples, 1));
  ASSERT_TRUE(exporter.Close());

  // The header, the two accepted samples and the separator, nothing else.
  const std::string file = ReadAll(path);
  const std::string header = ExporterUff::FormatHeader(Header(1000.0, 3, "V", "x"));
  // The first 8 bytes are the two floats, the other 8 the separator line with its CR LF.
  ASSERT_EQ(file.size(), header.size() + 8 + 8);
  EXPECT_EQ(file.substr(0, header.size()), header);
  EXPECT_EQ(std::memcmp(file.data() + header.size(), samples, 8), 0);
  EXPECT_EQ(file.substr(header.size() + 8), "    -1\r\n");
}

TEST_F(ExporterUffTest, OpenFailsForAPathThatCannotBeCreated) {
  ExporterUff exporter;
  EXPECT_FALSE(exporter.Open(PathOf("missing-folder/file.uff").c_str()));
  // A directory exists but cannot be opened for writing.
  EXPECT_FALSE(exporter.Open(dir_.c_str()));
  EXPECT_FALSE(exporter.Open(nullptr));
  // After failed opens there is no file, so even a valid header is refused.
  EXPECT_FALSE(exporter.Begin(Header(1000.0, 1, "V", "x")));
}

// The program exports into an empty temporary file: it is written as it is, never truncated on
// open (ext4 writes a file truncated on open all out when it is closed, which held the end of a
// long export). A file that holds bytes is emptied, a missing one created. An empty file's
// modification time tells whether it was truncated.
TEST_F(ExporterUffTest, OpenTruncatesOnlyAFileThatHoldsBytes) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    bool timeKept;
  };
  const Case cases[] = {{"empty", "", true}, {"holds bytes", "an earlier export", false}, {"missing", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(c.name);
    if (c.before) {
      // The temporary stream is destroyed at the end of this statement, so the file is closed
      // before its time is set back; a later write would renew the time. Writing the empty text
      // still creates the file.
      std::ofstream(path, std::ios::binary) << c.before;
      const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }
    ExporterUff exporter;
    ASSERT_TRUE(exporter.Open(path.c_str()));
    struct stat opened {};
    // Checked before Begin, so the size and time show the effect of Open alone.
    ASSERT_EQ(stat(path.c_str(), &opened), 0);
    EXPECT_EQ(opened.st_size, 0);
    if (c.timeKept) {
      EXPECT_EQ(opened.st_mtim.tv_sec, 1000000000);
    }
    ASSERT_TRUE(exporter.Begin(Header(1000.0, 1, "V", "x")));
    const float sample = 1.0f;
    ASSERT_TRUE(exporter.Data(&sample, 1));
    ASSERT_TRUE(exporter.End());
    ASSERT_TRUE(exporter.Close());
    EXPECT_EQ(ReadAll(path).substr(0, 8), "    -1\r\n");
    // The new export is written over the same path, and no text of the earlier content may remain
    // in it.
    EXPECT_EQ(ReadAll(path).find("an earlier"), std::string::npos);
  }
}

TEST_F(ExporterUffTest, WriteErrorsAreReported) {
  // On Linux every write to this device fails with "no space left", which gives a write error
  // without filling a disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::vector<float> samples(100000, 1.0f);
  {
    ExporterUff exporter;  // large data goes straight to the device and fails at once
    ASSERT_TRUE(exporter.Open("/dev/full"));
    // The result is not checked: the short header may still sit in a buffer, so the error need not
    // show yet.
    exporter.Begin(Header(1000.0, samples.size(), "V", "x"));
    EXPECT_FALSE(exporter.Data(samples.data(), static_cast<int32_t>(samples.size())));
    EXPECT_FALSE(exporter.End());
    // The error persists: after Data failed, both End and Close have to report it too.
    EXPECT_FALSE(exporter.Close());
  }
  {
    ExporterUff exporter;  // small data stays buffered; the end's flush finds the error
    ASSERT_TRUE(exporter.Open("/dev/full"));
    exporter.Begin(Header(1000.0, 10, "V", "x"));
    exporter.Data(samples.data(), 10);
    EXPECT_FALSE(exporter.End());
    // A signal after a failed write is refused, as its header would follow data that never reached
    // the device.
    EXPECT_FALSE(exporter.Begin(Header(1000.0, 10, "V", "y")));
  }
}

}  // namespace
}  // namespace brelix
