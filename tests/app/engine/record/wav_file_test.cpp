// The record file writer: the header byte for byte, the optional chunks, the text fields, the
// sample encoding, sizes that stay valid while the file grows, and the write errors.

#include "app/engine/record/wav_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/number_text.h"
#include "tests/app/engine/record/wav_test_support.h"

namespace quorvane {
namespace {

using testing::Bytes;
using testing::fileBytes;
using testing::ScratchFolder;
using testing::u32At;

constexpr const char* kDescriptor30 = "QA100  1SN00010100002000240315";

CalibrationTransducer twoUnitTransducer(double sens, const std::string& left, const std::string& right) {
  CalibrationTransducer t;
  t.sens = sens;
  t.left = left;
  t.right = right;
  return t;
}

LocalDateTime dateTime(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
  LocalDateTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

WavFile twoChannelRecord() {
  WavFile f;
  f.name = "Bearing run 7";
  f.sensorName = "QA100-SN0001";
  f.identifier = "usb-1-2";
  f.startTime = dateTime(2024, 3, 5, 14, 7, 9);
  f.channels = 2;
  f.sampleRate = 48000;
  f.bitsPerSample = 24;
  f.model = "QA100";
  f.descriptor = kDescriptor30;
  f.calibrations =
      std::vector<CalibrationTransducer>{twoUnitTransducer(8388608.0, "", "m/s^2"), twoUnitTransducer(0.5, "mV", "g")};
  return f;
}

// The header of twoChannelRecord as laid out field by field.
std::string expectedHeader(uint32_t dataBytes, const std::string& stopText) {
  Bytes b;
  b.text("RIFF").u32(276 + dataBytes).text("WAVE");
  b.text("fmt ").u32(16).u16(1).u16(2).u32(48000).u32(288000).u16(6).u16(24);
  b.text("CAL1").u32(40).field("QA100", 8).field(kDescriptor30, 32);
  b.text("CALS").u32(56);
  b.u32(1).text("8388608.").field("", 8).field("m/s^2", 8);
  b.u32(1).text("0.500000").field("mV", 8).field("g", 8);
  b.text("RMET").u32(120).u32(1).field("Bearing run 7", 36).field("QA100-SN0001", 24).field("usb-1-2", 24);
  b.text("20240305140709  ").text(stopText);
  b.text("data").u32(dataBytes);
  return b.str();
}

TEST(WavFileTest, HeaderIsByteExactAfterOpenAndAfterClose) {
  ScratchFolder dir;
  WavFile f = twoChannelRecord();
  const std::string path = dir.file("r.wav");
  EXPECT_EQ(f.headerSize(), 284u);
  ASSERT_TRUE(f.open(path));
  EXPECT_EQ(f.path, path);
  EXPECT_EQ(fileBytes(path), expectedHeader(0, "----------------"));

  const std::vector<int32_t> samples = {1, -1, 8388607, -8388608, 256, -2};
  ASSERT_TRUE(f.writeData(samples));
  f.stopTime = dateTime(2024, 3, 5, 14, 7, 12);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(f.dataSize, 18);
  EXPECT_EQ(f.writtenBytes, 18);
  Bytes data;
  data.raw({0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0x80, 0, 0x01, 0, 0xFE, 0xFF, 0xFF});
  const std::string bytes = fileBytes(path);
  EXPECT_EQ(bytes, expectedHeader(18, "20240305140712  ") + data.str());
  EXPECT_EQ(bytes.substr(276, 4), "data");
  EXPECT_EQ(bytes.size(), 284u + 18u);
}

// Which optional chunks a header carries, and where RMET lands.
TEST(WavFileTest, OptionalChunksFollowDescriptorAndCalibrationCount) {
  struct Case {
    const char* what;
    std::string descriptor;
    int calibrationCount;  // -1: none
    size_t headerSize;
    size_t rmetAt;
    uint32_t cal1Size;  // 0: no CAL1
  };
  const std::vector<Case> cases = {
      {"nothing of the sensor", "", -1, 172, 36, 0},
      {"model without descriptor, calibrations of another count", "", 1, 172, 36, 0},
      {"descriptor of 29 characters padded to 32", std::string(29, 'D'), -1, 172 + 48, 84, 40},
      {"descriptor of 32 characters unpadded", std::string(32, 'D'), -1, 172 + 48, 84, 40},
      {"descriptor of 25 characters padded to 28", std::string(25, 'D'), 2, 172 + 44 + 64, 36 + 44 + 64, 36},
  };
  ScratchFolder dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavFile f;
    f.channels = 2;
    f.model = "LONGMODELNAME";
    f.descriptor = c.descriptor;
    if (c.calibrationCount >= 0) {
      f.calibrations = std::vector<CalibrationTransducer>(static_cast<size_t>(c.calibrationCount));
    }
    const std::string path = dir.file("c" + std::to_string(n++) + ".wav");
    ASSERT_TRUE(f.open(path));
    const std::string bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), c.headerSize);
    EXPECT_EQ(bytes.substr(c.rmetAt, 4), "RMET");
    EXPECT_EQ(bytes.substr(c.headerSize - 8, 4), "data");
    EXPECT_EQ(u32At(bytes, 4), c.headerSize - 8);
    if (c.cal1Size) {
      EXPECT_EQ(bytes.substr(36, 4), "CAL1");
      EXPECT_EQ(u32At(bytes, 40), c.cal1Size);
      EXPECT_EQ(bytes.substr(44, 8), "LONGMODE");  // the model cut to 8
      EXPECT_EQ(bytes.substr(52, c.cal1Size - 8),
                c.descriptor + std::string(c.cal1Size - 8 - c.descriptor.size(), ' '));
    }
    EXPECT_EQ(bytes.find("CALS") != std::string::npos, c.calibrationCount == 2);
    f.close();
  }
}

TEST(WavFileTest, TextFieldsAreCutAtCharacterBoundaries) {
  struct Case {
    std::string text;
    size_t width;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"Bearing", 8, "Bearing "},
      {std::string(40, 'n'), 36, std::string(36, 'n')},
      // "ü" is two bytes; the one that does not fit whole is left out, never half of it.
      {std::string(35, 'a') + "\xC3\xBC", 36, std::string(35, 'a') + " "},
      {"\xE6\xB5\x8B\xE9\x87\x8F", 4, "\xE6\xB5\x8B "},
      {"ab\xFF", 5, "ab\xEF\xBF\xBD"},  // an ill-formed byte stored as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(wav::fitField(c.text, c.width), c.stored) << c.text;
}

// The sensitivity text of a CALS entry: the "%8f" text cut to 8 characters where that keeps the
// value, and a form that fits where cutting would change its magnitude.
TEST(WavFileTest, SensitivityTextFitsEightCharactersWithoutChangingTheValue) {
  struct Case {
    double sens;
    const char* exact;  // the expected text, or null where only the read-back value is checked
  };
  const std::vector<Case> cases = {
      {8388608.0, "8388608."}, {0.5, "0.500000"},        {256000.0, "256000.0"}, {1000.123456, "1000.123"},
      {-3.25, "-3.25000"},     {12345678.0, "12345678"}, {123456789.0, nullptr}, {4.5e12, nullptr},
      {1.234567e-7, nullptr},  {-2.5e-9, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = wav::formatSensitivity(c.sens);
    SCOPED_TRACE(text);
    EXPECT_LE(text.size(), 8u);
    if (c.exact) {
      EXPECT_EQ(text, c.exact);
    }
    // At least four significant digits survive in every form.
    std::optional<double> back = parseNumber(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, c.sens, std::fabs(c.sens) * 5e-4);
  }
}

TEST(WavFileTest, SamplesAreEncodedByTheirWidth) {
  struct Case {
    int bits;
    std::vector<int32_t> values;
    std::vector<int> bytes;
  };
  const std::vector<Case> cases = {
      {8, {-1, 0, 127, -128}, {0x7F, 0x80, 0xFF, 0x00}},
      {16, {-2, 32767, -32768, 1}, {0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00}},
      {24, {-2, 8388607, -8388608, 0x123456}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x56, 0x34, 0x12}},
      {32,
       {-2, INT32_MAX, INT32_MIN, 0x12345678},
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 0x78, 0x56, 0x34, 0x12}},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    WavFile f;
    f.channels = 2;
    f.bitsPerSample = c.bits;
    const std::string path = dir.file(std::to_string(c.bits) + ".wav");
    ASSERT_TRUE(f.open(path));
    ASSERT_TRUE(f.writeData(c.values));
    ASSERT_TRUE(f.close());
    std::string expected;
    for (int b : c.bytes) expected.push_back(static_cast<char>(b));
    EXPECT_EQ(fileBytes(path).substr(172), expected);
  }
}

// After every append the file on disk declares exactly what it holds, so a file cut off at any
// moment reads with every whole block written so far.
TEST(WavFileTest, SizesAreCurrentAfterEveryAppend) {
  ScratchFolder dir;
  WavFile f;
  f.channels = 1;
  f.bitsPerSample = 8;
  const std::string path = dir.file("grow.wav");
  ASSERT_TRUE(f.open(path));
  const std::vector<int32_t> block = {1, 2, 3};
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(f.writeData(block));
    const std::string bytes = fileBytes(path);
    EXPECT_EQ(bytes.size(), 172u + 3u * k);
    EXPECT_EQ(u32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32At(bytes, 168), 3u * k);
    EXPECT_EQ(f.dataSize, 3 * k);
  }
  // Nine bytes of data: the finished file has the pad byte, which the RIFF size counts.
  ASSERT_TRUE(f.close());
  const std::string bytes = fileBytes(path);
  ASSERT_EQ(bytes.size(), 172u + 9u + 1u);
  EXPECT_EQ(bytes.back(), '\0');
  EXPECT_EQ(u32At(bytes, 4), 172u + 9u + 1u - 8u);
  EXPECT_EQ(u32At(bytes, 168), 9u);
  auto python = testing::readWithPythonWave(path);
  ASSERT_TRUE(python.has_value());
  EXPECT_EQ(python->frames, 9);
}

TEST(WavFileTest, NeverOverwritesAnExistingFile) {
  ScratchFolder dir;
  const std::string path = dir.file("taken.wav");
  testing::writeBytes(path, "keep me");
  WavFile f;
  FileWriteResult r = f.open(path);
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("taken.wav"), std::string::npos) << r.error;
  EXPECT_EQ(fileBytes(path), "keep me");
  EXPECT_FALSE(f.writeData(std::vector<int32_t>{1}));
}

TEST(WavFileTest, RefusesFormatsItCannotWriteAndPartialFrames) {
  ScratchFolder dir;
  struct Case {
    int channels, rate, bits;
  };
  for (Case c : {Case{0, 48000, 16}, Case{2, 48000, 12}, Case{2, 0, 16}, Case{70000, 48000, 16}, Case{1, 192001, 16}}) {
    WavFile f;
    f.channels = c.channels, f.sampleRate = c.rate, f.bitsPerSample = c.bits;
    EXPECT_FALSE(f.open(dir.file("bad.wav"))) << c.channels << " " << c.rate << " " << c.bits;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.wav")));
  }
  WavFile f;
  f.channels = 2;
  const std::string path = dir.file("frames.wav");
  ASSERT_TRUE(f.open(path));
  FileWriteResult r = f.writeData(std::vector<int32_t>{1, 2, 3});
  EXPECT_FALSE(r);
  EXPECT_EQ(fileBytes(path).size(), 172u);
  EXPECT_TRUE(f.writeData(std::vector<int32_t>{1, 2}));  // not latched: the next whole block goes in
  EXPECT_TRUE(f.close());
}

// A write that fails half-way (here the file size limit, as a full disk would) is latched: the
// file is cut back to the last whole append, keeps valid sizes, and nothing more goes in.
TEST(WavFileTest, WriteErrorIsLatchedAndTheFileStaysValid) {
  ScratchFolder dir;
  const std::string path = dir.file("full.wav");
  WavFile f;
  f.channels = 2;
  f.bitsPerSample = 16;
  ASSERT_TRUE(f.open(path));
  const std::vector<int32_t> block(2 * 100, 7);  // 400 bytes
  ASSERT_TRUE(f.writeData(block));

  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit limit{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = 172 + 400 + 250;  // room for part of the next block only
  setrlimit(RLIMIT_FSIZE, &limit);
  FileWriteResult failed = f.writeData(block);
  FileWriteResult after = f.writeData(block);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(failed);
  EXPECT_NE(failed.error.find("full.wav"), std::string::npos) << failed.error;
  EXPECT_FALSE(after);
  EXPECT_EQ(after.error, failed.error);
  EXPECT_EQ(f.error(), failed.error);
  EXPECT_EQ(f.writtenBytes, 400);
  EXPECT_FALSE(f.close());  // finished, but the caller learns the recording is incomplete

  const std::string bytes = fileBytes(path);
  EXPECT_EQ(bytes.size(), 172u + 400u);
  WavReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  EXPECT_EQ(reader.frames(), 100);
}

TEST(WavFileTest, VanishedFolderIsLatched) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir.file("gone"));
  WavFile f;
  ASSERT_TRUE(f.open(dir.file("gone/r.wav")));
  ASSERT_TRUE(f.writeData(std::vector<int32_t>{1, 2}));
  std::filesystem::remove_all(dir.file("gone"));
  FileWriteResult r = f.writeData(std::vector<int32_t>{3, 4});
  EXPECT_FALSE(r);
  std::filesystem::create_directory(dir.file("gone"));
  EXPECT_FALSE(f.writeData(std::vector<int32_t>{5, 6}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone/r.wav")));
  EXPECT_FALSE(f.close());
}

TEST(WavFileTest, AppendBeyondTheRiffLimitIsRefused) {
  ScratchFolder dir;
  const std::string path = dir.file("big.wav");
  WavFile f;
  f.channels = 2;
  f.bitsPerSample = 16;
  ASSERT_TRUE(f.open(path));
  // As if almost 4 GiB were already written.
  f.writtenBytes = static_cast<int64_t>(wav::kMaxRiffSize) - 164 - 4;
  EXPECT_TRUE(f.writeData(std::vector<int32_t>{}));
  FileWriteResult r = f.writeData(std::vector<int32_t>{1, 2, 3, 4});
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("4 GiB"), std::string::npos) << r.error;
  EXPECT_EQ(fileBytes(path).size(), 172u);  // nothing was appended
  EXPECT_FALSE(f.writeData(std::vector<int32_t>{1, 2}));
}

TEST(WavFileTest, FormatDate) {
  EXPECT_EQ(WavFile::formatDate(dateTime(2024, 3, 5, 4, 7, 9)), "20240305040709");
  EXPECT_EQ(WavFile::formatDate(std::nullopt), "----------------");
}

}  // namespace
}  // namespace quorvane
