// The record file reader: what it refuses and why, the chunks it takes over, raw and calibrated
// reads, positioning at the end of the data, and the A-B extract.

#include "app/engine/record/wav_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/record/wav_extraction.h"
#include "app/engine/record/wav_file.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/latin_words.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using testing::Bytes;
using testing::fileBytes;
using testing::ScratchFolder;
using testing::writeBytes;

// The defaults describe an uncoupled entry in m/s^2, so most tests name only the sensitivity.
// Tests that check the text fields pass all three, as in transducer(0.25, "mV", "g").
CalibrationTransducer transducer(double sens, const std::string& left = "", const std::string& right = "m/s^2") {
  CalibrationTransducer t;
  t.sens = sens;
  t.left = left;
  t.right = right;
  return t;
}

// An RMET chunk with the given raw field bytes.
Bytes& rmet(Bytes& b, const std::string& name, const std::string& sensor = "", const std::string& id = "",
            const std::string& start = "----------------", const std::string& stop = "----------------") {
  // The declared size of 120 is the four-byte number 1 plus the fields: 4 + 36 + 24 + 24 + 16 +
  // 16. Change a field width and the size must follow, or the reader refuses the chunk. The
  // extract test also relies on this layout: the text fields begin 12 bytes after the id and the
  // two times 96 bytes after it.
  return b.text("RMET")
      .u32(120)
      .u32(1)
      .field(name, 36)
      .field(sensor, 24)
      .field(id, 24)
      .field(start, 16)
      .field(stop, 16);
}

// A 2-channel 16-bit file of four frames with whatever chunks come between fmt and data.
std::string twoChannelFile(const std::string& middle) {
  // Each sample is its own index times 1000, so a value tells where it came from: frame 3 holds
  // 6000 and 7000. With an empty middle the file has 60 bytes, with the data size at offset 40 and
  // the samples from offset 44. The tests that patch single bytes depend on those offsets.
  Bytes b;
  b.wavHead(0, 2, 48000, 16).text(middle).text("data").u32(16);
  for (int i = 0; i < 8; ++i) b.u16(static_cast<uint32_t>(i * 1000));
  return b.riffFix().str();
}

// The reason is searched for inside the error text, so a fragment such as "18" is enough. The
// label only names the case in the test output.
struct Refusal {
  const char* what;
  std::string bytes;
  const char* reason;  // part of the error text
};

// The words a Chinese reason writes as they are: format names, the unit of a rate, and the
// quoted id of a chunk it names.
std::vector<std::string> keptWords() {
  // The shared list is copied before the extra words are appended, so other users of kFormatNames
  // do not see them.
  std::vector<std::string> words = testing::kFormatNames;
  for (const char* w : {"Hz", "\"junk\"", "\"LIST\""}) words.push_back(w);
  return words;
}

// A reason for a notice that names the file itself: both languages, no path, and Chinese that
// leaves nothing untranslated.
void expectWordedReason(const WavReader& reader, const std::string& path) {
  // Call this right after a failed open, while the reason still belongs to that path. The last
  // check catches an English text that was simply copied into the Chinese field, which the other
  // checks could miss if it used kept words only.
  const UserText& why = reader.reason();
  EXPECT_FALSE(why.en.empty());
  EXPECT_EQ(why.en.find(path), std::string::npos) << why.en;
  EXPECT_EQ(why.zh.find(path), std::string::npos) << why.zh;
  EXPECT_EQ(testing::strayLatinWords(why.zh, keptWords()), std::vector<std::string>{}) << why.zh;
  EXPECT_NE(why.zh, why.en);
}

// Each table entry is a record with something wrong in it, and the expected reason shows which
// check speaks first. After the table come paths that are not regular files, then files exactly at
// the limits, which must open.
TEST(WavReaderTest, RefusesDamagedFilesWithAReason) {
  // The file the patched cases start from. In it the format tag lies at offset 20, the channels at
  // 22, the sample rate at 24, the block align at 32, the bits at 34 and the data size at 40.
  const std::string good = twoChannelFile("");
  // Overwrites bytes in a copy and leaves every other field as it was, so related fields may now
  // disagree. Numbers are given low byte first: {0x01, 0xEE, 0x02, 0x00} at offset 24 is a rate of
  // 0x2EE01, or 192001.
  auto with = [&](size_t at, std::initializer_list<int> bytes) {
    std::string s = good;
    size_t i = at;
    for (int v : bytes) s[i++] = static_cast<char>(v);
    return s;
  };
  // The one-byte LIST body brings the file to 45 bytes. At 44 it would be refused as too short,
  // and the search for a data chunk would not be what is tested.
  Bytes noData;
  noData.wavHead(0, 2, 48000, 16).text("LIST").u32(1).raw({0});
  // The usual 16 format bytes plus a two-byte extension length of zero. The fields describe
  // ordinary 16-bit PCM, so the size of the chunk is the ground for refusal.
  Bytes fmt18;
  fmt18.text("RIFF").u32(0).text("WAVE").text("fmt ").u32(18).u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16).u16(0);
  fmt18.text("data").u32(4).u32(0).riffFix();
  // The tag 0xFFFE marks the extensible format. Its 24 extra bytes after the usual 16 make the
  // chunk 40 bytes long, and the expected reason names that size rather than the tag.
  Bytes fmt40;
  fmt40.text("RIFF").u32(0).text("WAVE").text("fmt ").u32(40).u16(0xFFFE).u16(1).u32(8000).u32(16000).u16(2).u16(16);
  fmt40.text(std::string(24, '\0')).text("data").u32(4).u32(0).riffFix();
  Bytes badRmet;
  badRmet.wavHead(0, 1, 8000, 16).text("RMET").u32(12).text(std::string(12, ' ')).text("data").u32(2).u16(0);
  // Four bytes of version and 116 spaces give the correct size of 120, so this chunk gets past the
  // size check that stops badRmet and is refused for its version.
  Bytes rmetVersion;
  rmetVersion.wavHead(0, 1, 8000, 16).text("RMET").u32(120).u32(2).text(std::string(116, ' '));
  rmetVersion.text("data").u32(2).u16(0);
  // More channels than a record may hold: one frame of 65535 8-bit channels, and 65 of 16 bits.
  auto manyChannels = [](int channels, int bits) {
    // One whole frame is written, so the block align and data size agree with the channel count
    // and only the count can be at fault. For 65 channels of 16 bits that is 130 bytes. The same
    // builder makes the 64-channel file that must open.
    Bytes b;
    b.wavHead(0, channels, 8000, bits).text("data").u32(static_cast<uint32_t>(channels * bits / 8));
    b.text(std::string(static_cast<size_t>(channels * bits / 8), '\x80'));
    return b.riffFix().str();
  };
  Bytes oddTail;  // a chunk whose body runs to the end of the file
  // The chunk claims 100 bytes but 3 follow. Stepping over it leads past the end of the file, so
  // the reader reports that no data chunk was found rather than complaining about this chunk.
  oddTail.wavHead(0, 1, 8000, 16).text("junk").u32(100).raw({1, 2, 3});

  // Several entries break more than one rule, so the reasons also fix the order of the checks.
  // Zero channels and 12 bits both leave a block align of 4 that no longer fits, yet the channels
  // and the bits must be named. The data size of 17 is one byte more than the 16 that remain after
  // offset 44.
  const std::vector<Refusal> cases = {
      {"44 bytes", good.substr(0, 44), "too short"},
      {"a truncated header", good.substr(0, 30), "too short"},
      {"no RIFF", with(0, {'R', 'I', 'F', 'X'}), "not a RIFF/WAVE"},
      {"RIFF size beyond the file", with(4, {0xFF, 0x00, 0x00, 0x00}), "RIFF size 255"},
      {"an 18-byte format chunk", fmt18.riffFix().str(), "18"},
      {"a 40-byte format chunk", fmt40.riffFix().str(), "40"},
      {"zero channels", with(22, {0, 0}), "no channels"},
      {"a block align that is not channels times bytes", with(32, {1, 0}), "block align"},
      {"format tag 3", with(20, {3, 0}), "not PCM"},
      {"12 bits", with(34, {12, 0}), "12 bits"},
      {"a sample rate of 0", with(24, {0, 0, 0, 0}), "sample rate"},
      // The analysis sizes its buffers by the rate: one beyond what it takes would exhaust memory.
      {"a sample rate of 4294967295 Hz", with(24, {0xFF, 0xFF, 0xFF, 0xFF}),
       "a sample rate of 4294967295 Hz; a record has at most 192000 Hz"},
      {"a sample rate of 192001 Hz", with(24, {0x01, 0xEE, 0x02, 0x00}), "192001 Hz"},
      {"data size beyond the file", with(40, {17, 0, 0, 0}), "beyond the end"},
      {"an empty data chunk", with(40, {0, 0, 0, 0}), "no samples"},
      {"no data chunk", noData.riffFix().str(), "no data chunk"},
      {"a chunk running to the end", oddTail.riffFix().str(), "no data chunk"},
      {"an RMET chunk of 12 bytes", badRmet.riffFix().str(), "metadata chunk of 12"},
      {"an RMET chunk of version 2", rmetVersion.riffFix().str(), "version 2"},
      {"65535 channels", manyChannels(65535, 8), "65535 channels; a record holds at most 64"},
      {"65 channels", manyChannels(65, 16), "65 channels"},
      {"a chunk id that is not text", twoChannelFile(Bytes().raw({0xFF, 0xFE, 'x', 'y'}).u32(2).u16(0).str()),
       "not text"},
  };
  ScratchFolder dir;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.wav");
    writeBytes(path, c.bytes);
    // A new reader for each case, so the zero channels and the empty reads below cannot be left
    // over from an earlier one.
    WavReader reader;
    EXPECT_FALSE(reader.open(path));
    EXPECT_NE(reader.error().find(c.reason), std::string::npos) << reader.error();
    // The full error is the path, a colon and the English reason. The reason itself leaves the
    // path out, because a notice built from it names the file on its own.
    EXPECT_EQ(reader.error(), path + ": " + reader.reason().en);
    expectWordedReason(reader, path);
    EXPECT_FALSE(reader.isOpen());
    // A refusal found late, such as a bad data size, comes after the format has been parsed. The
    // fields must still be back at zero, so a caller cannot take a refused file for a usable one.
    EXPECT_EQ(reader.channels, 0);
    std::vector<int32_t> ints(16, 99);
    EXPECT_EQ(reader.readAsInts(ints, 0, 4), 0);
  }
  // One reader serves all the remaining paths. The two successful opens at the end therefore also
  // show that earlier failures do not stick to it.
  WavReader reader;
  EXPECT_FALSE(reader.open(dir.file("missing.wav")));
  EXPECT_NE(reader.error().find("missing.wav"), std::string::npos);
  expectWordedReason(reader, dir.file("missing.wav"));
  // Neither a pipe with no writer (an open that waited for one would never return) nor a
  // folder named like a record is opened.
  const std::string pipe = dir.file("x.wav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_FALSE(reader.open(pipe));
  EXPECT_EQ(reader.error(), pipe + ": not a regular file");
  expectWordedReason(reader, pipe);
  std::filesystem::create_directory(dir.file("folder.wav"));
  EXPECT_FALSE(reader.open(dir.file("folder.wav")));
  EXPECT_NE(reader.error().find("a folder"), std::string::npos) << reader.error();
  expectWordedReason(reader, dir.file("folder.wav"));
  // 64 channels are read, and so is the fastest rate.
  writeBytes(dir.file("64.wav"), manyChannels(64, 16));
  EXPECT_TRUE(reader.open(dir.file("64.wav"))) << reader.error();
  EXPECT_EQ(reader.channels, 64);
  // The bytes spell 0x2EE00, or 192000, the highest rate accepted. The byte rate in the header
  // still belongs to 48000 Hz, so this open also shows that the reader does not refuse a file over
  // that field.
  writeBytes(dir.file("fast.wav"), with(24, {0x00, 0xEE, 0x02, 0x00}));
  EXPECT_TRUE(reader.open(dir.file("fast.wav"))) << reader.error();
  EXPECT_EQ(reader.sampleRate, 192000);
}

// All three files must give the same four frames, wherever the extra chunk stands.
TEST(WavReaderTest, SkipsOtherChunksAndOddSizedOnesWithTheirPadByte) {
  struct Case {
    const char* what;
    std::string file;
  };
  Bytes list;
  list.text("LIST").u32(10).text("INFOIART").u16(0);
  // The size says 3 but the chunk takes up 4 bytes, since RIFF chunks start at even offsets. A
  // reader that moved on by 3 would take the pad byte as the start of the next id and miss the
  // data chunk.
  Bytes odd;
  odd.text("junk").u32(3).raw({1, 2, 3, 0});  // 3 bytes and the pad byte
  std::string trailing = twoChannelFile("");
  Bytes tail;
  tail.text("LIST").u32(6).text("INFOab");
  trailing += tail.str();
  // The RIFF size was set before the tail was added, so it is patched here. The file is now 60 +
  // 14 = 74 bytes and the size 66, which fits in the lowest byte; the three bytes above it are
  // already zero. A longer tail would need more than this one byte.
  trailing[4] = static_cast<char>(trailing.size() - 8);
  const std::vector<Case> cases = {
      {"LIST between fmt and data", twoChannelFile(list.str())},
      {"odd-sized chunk", twoChannelFile(odd.str())},
      {"trailing LIST after data", trailing},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("ok.wav");
    writeBytes(path, c.file);
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_EQ(reader.frames(), 4);
    // There is room for ten frames, so the data has to stop the read, not the buffer. The -7 in
    // the first unused place shows that nothing was written past the fourth frame, such as bytes
    // of the trailing LIST taken for samples.
    std::vector<int32_t> ints(2 * 10, -7);
    // Asking for more than there is stops at the end of the data, not at the end of the file.
    ASSERT_EQ(reader.readAsInts(ints, 0, 10), 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ints[i], i * 1000);
    EXPECT_EQ(ints[8], -7);
    EXPECT_EQ(reader.readAsInts(ints, 3, 10), 1);
    EXPECT_EQ(reader.readAsInts(ints, 4, 10), 0);
    // python3's wave module agrees on the frames and samples.
    auto python = testing::readWithPythonWave(path);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(python->frames, 4);
    EXPECT_EQ(python->samples, std::vector<int64_t>({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}));
  }
}

// Files written by another writer (python3's wave module) decode by the width conventions:
// 8 bits unsigned around 128, the wider ones signed little-endian.
TEST(WavReaderTest, DecodesFilesOfAnotherWriter) {
  ScratchFolder dir;
  const std::string script = R"(
import sys, wave
base = sys.argv[1]
values = {1: [255, 128, 0, 127], 2: [32767, -32768, -1, 2], 3: [8388607, -8388608, -1, 0x12345], 4: [2147483647, -2147483648, -1, 5]}
for width, vs in values.items():
    with wave.open(base + str(width * 8) + '.wav', 'wb') as w:
        w.setnchannels(2); w.setsampwidth(width); w.setframerate(44100)
        w.writeframes(b''.join(v.to_bytes(width, 'little', signed=width > 1) for v in vs))
)";
  // The script adds the width and the extension to the base path, giving py8.wav to py32.wav, the
  // names opened below.
  ASSERT_TRUE(testing::runPython(script, dir.file("py")).has_value());
  // The 8-bit bytes 255, 128, 0 and 127 lose 128 each and become 127, 0, -128 and -1. The wider
  // lists hold both ends of their range to test the sign, and 0x12345 would come out differently
  // if the bytes were read in the wrong order.
  const std::vector<std::pair<int, std::vector<int32_t>>> expected = {
      {8, {127, 0, -128, -1}},
      {16, {32767, -32768, -1, 2}},
      {24, {8388607, -8388608, -1, 0x12345}},
      {32, {INT32_MAX, INT32_MIN, -1, 5}},
  };
  for (const auto& [bits, values] : expected) {
    SCOPED_TRACE(bits);
    WavReader reader;
    ASSERT_TRUE(reader.open(dir.file("py" + std::to_string(bits) + ".wav"))) << reader.error();
    EXPECT_EQ(reader.bitsPerSample, bits);
    EXPECT_EQ(reader.sampleRate, 44100);
    EXPECT_EQ(reader.frames(), 2);
    EXPECT_FALSE(reader.calibrations.has_value());
    std::vector<int32_t> ints(4);
    ASSERT_EQ(reader.readAsInts(ints, 0, 2), 2);
    EXPECT_EQ(ints, values);
    // Without calibrations the values are the raw samples.
    std::vector<double> v(2);
    ASSERT_EQ(reader.readAsValue(1, v, 0, 2, {}), 2);
    // Samples are interleaved, so channel 1 of frame 0 is values[1] and of frame 1 is values[3].
    EXPECT_EQ(v[0], values[1]);
    EXPECT_EQ(v[1], values[3]);
  }
}

TEST(WavReaderTest, CalibrationEntries) {
  // An entry is 28 bytes: a four-byte number and three text fields of 8. The sensitivity is passed
  // as text so that a test can put something there that is not a number.
  auto cals = [](int entries, const std::string& secondSens = "256000.0") {
    Bytes b;
    b.text("CALS").u32(static_cast<uint32_t>(28 * entries));
    b.u32(1).field("1000.000", 8).field("", 8).field("m/s^2", 8);
    if (entries > 1) b.u32(1).field(secondSens, 8).field("mV", 8).field("g", 8);
    return b.str();
  };
  ScratchFolder dir;
  const std::string path = dir.file("c.wav");
  {
    writeBytes(path, twoChannelFile(cals(2)));
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    ASSERT_TRUE(reader.calibrations.has_value());
    ASSERT_EQ(reader.calibrations->size(), 2u);
    EXPECT_EQ((*reader.calibrations)[0].sens, 1000.0);
    EXPECT_EQ((*reader.calibrations)[0].left, "");
    EXPECT_EQ((*reader.calibrations)[0].right, "m/s^2");
    EXPECT_EQ((*reader.calibrations)[1].sens, 256000.0);
    EXPECT_EQ((*reader.calibrations)[1].left, "mV");
    EXPECT_FALSE((*reader.calibrations)[1].linked());
  }
  {
    // A second entry that is no number ends the entries: too few for the channels.
    writeBytes(path, twoChannelFile(cals(2, "abc")));
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_FALSE(reader.calibrations.has_value());
    std::vector<double> v(4);
    // The caller's list does not bring calibration back once the file's own entries were dropped.
    // With a sensitivity of 1.0 the sample would scale to 1000 * 256 = 256000, but it must stay
    // 1000.
    ASSERT_EQ(reader.readAsValue(1, v, 0, 4, {transducer(1.0), transducer(1.0)}), 4);
    EXPECT_EQ(v[0], 1000.0);  // raw
  }
  {
    // A 56-byte CALS chunk in a 1-channel file is skipped.
    Bytes b;
    b.wavHead(0, 1, 48000, 16).text(cals(2)).text("data").u32(2).u16(5);
    writeBytes(path, b.riffFix().str());
    WavReader reader;
    // A CALS chunk of the wrong size costs only the calibrations and the file still opens, whereas
    // a wrong RMET size refuses the whole file.
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_FALSE(reader.calibrations.has_value());
  }
}

// The value is raw * 2^(24 - bits) / sensitivity / rate correction. For 16 bits, 1000 * 256 /
// 256000 = 1.0. For 8 bits, 100 * 65536 / 6553600 = 1.0. For 32 bits the factor is 1/256, so
// 1024000 becomes 4000 and then 1.0.
TEST(WavReaderTest, CalibratedValuesScaleToTheTwentyFourBitRange) {
  struct Case {
    int bits;
    int32_t raw;
    int rate;
    double sens;
    double expected;
  };
  // 48000 Hz has the correction 1.0; 44100 Hz the measured 1.00329051.
  const std::vector<Case> cases = {
      {16, 1000, 48000, 256000.0, 1.0},
      {8, 100, 48000, 6553600.0, 1.0},
      {24, -8388, 48000, 8388.0, -1.0},
      {32, 256 * 4000, 48000, 4000.0, 1.0},
      {16, 1000, 44100, 256000.0, 1.0 / 1.00329051},
  };
  ScratchFolder dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    WavFile f;
    f.channels = 2;
    f.bitsPerSample = c.bits;
    f.sampleRate = c.rate;
    // The file does need calibrations, or the values would come back raw. Their sensitivity of 1.0
    // is far from the caller's, so using the wrong list would give 256000 instead of 1.0 in the
    // first case.
    f.calibrations = std::vector<CalibrationTransducer>{transducer(1.0), transducer(1.0)};
    const std::string path = dir.file("v" + std::to_string(n++) + ".wav");
    ASSERT_TRUE(f.open(path));
    // Two frames. Channel 0 holds raw and -raw, which checks the sign of the scaling; channel 1
    // holds raw and 7, which are read back unscaled below.
    ASSERT_TRUE(f.writeData(std::vector<int32_t>{c.raw, c.raw, -c.raw, 7}));
    ASSERT_TRUE(f.close());
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    // The sensitivities come from the caller's list, not from the file.
    const std::vector<CalibrationTransducer> mine = {transducer(c.sens), transducer(c.sens)};
    std::vector<double> v(2, 0.0);
    ASSERT_EQ(reader.readAsValue(0, v, 0, 2, mine), 2);
    EXPECT_NEAR(v[0], c.expected, 1e-12);
    EXPECT_NEAR(v[1], -c.expected, 1e-12);

    // Every channel at once; a channel the list has no transducer for reads unscaled.
    std::vector<double> a(2), b(2);
    // The read needs one destination per channel of the file. The next test shows that one list
    // for two channels gives 0 frames.
    std::vector<std::span<double>> both = {a, b};
    ASSERT_EQ(reader.readAsValues(both, 0, 2, {transducer(c.sens)}), 2);
    EXPECT_NEAR(a[0], c.expected, 1e-12);
    EXPECT_EQ(b[0], c.raw);
    EXPECT_EQ(b[1], 7);
  }
}

TEST(WavReaderTest, ReadsStopAtTheEndAndAtTheDestination) {
  ScratchFolder dir;
  WavFile f;
  f.channels = 2;
  const std::string path = dir.file("p.wav");
  ASSERT_TRUE(f.open(path));
  std::vector<int32_t> samples(2 * 100);
  // Sample i has the value i, so frame f of channel c reads as 2 * f + c. Frame 90 begins with
  // 180, and frames 98 and 99 of channel 1 are 197 and 199.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i);
  ASSERT_TRUE(f.writeData(samples));
  ASSERT_TRUE(f.close());
  WavReader reader;
  ASSERT_TRUE(reader.open(path));
  std::vector<int32_t> ints(2 * 1000);
  EXPECT_EQ(reader.readAsInts(ints, 90, 1000), 10);
  EXPECT_EQ(ints[0], 180);
  EXPECT_EQ(reader.readAsInts(ints, 100, 1), 0);
  EXPECT_EQ(reader.readAsInts(ints, -1, 1), 0);
  // Start plus count does not fit in 64 bits here. The read must give 0 all the same, so a range
  // check must not rely on that sum.
  EXPECT_EQ(reader.readAsInts(ints, INT64_MAX, 1), 0);
  std::vector<int32_t> small(3);  // room for one frame
  EXPECT_EQ(reader.readAsInts(small, 0, 50), 1);
  // The -1.0 filling shows that a read with a bad channel number leaves the destination untouched
  // as well as returning 0.
  std::vector<double> v(5, -1.0);
  EXPECT_EQ(reader.readAsValue(2, v, 0, 5, {}), 0);  // channel == channels
  EXPECT_EQ(reader.readAsValue(-1, v, 0, 5, {}), 0);
  EXPECT_EQ(v, std::vector<double>(5, -1.0));
  std::vector<std::span<double>> one = {v};
  EXPECT_EQ(reader.readAsValues(one, 0, 5, {}), 0);  // one list for two channels
  EXPECT_EQ(reader.readAsValue(1, v, 98, 5, {}), 2);
  EXPECT_EQ(v[0], 197);
  EXPECT_EQ(v[1], 199);
  reader.close();
  // Reading after close is allowed and gives no frames.
  EXPECT_EQ(reader.readAsValue(0, v, 0, 5, {}), 0);
}

TEST(WavReaderTest, MetadataFieldsDecodeEachOnTheirOwn) {
  ScratchFolder dir;
  const std::string path = dir.file("m.wav");
  Bytes middle;
  // The name as single Latin-1 bytes (not UTF-8); the sensor name in UTF-8.
  rmet(middle,
       "Pr\xFC"
       "fstand 3",
       "\xE6\xB5\x8B\xE9\x87\x8F", "id-7", "20240305140709  ", "2024130514070   ");
  writeBytes(path, twoChannelFile(middle.str()));
  WavReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  // The single byte FC comes back as the UTF-8 pair C3 BC, while the sensor name, already valid
  // UTF-8, is kept as it is. The literal is split because the f after the escape would otherwise
  // be read as another hex digit.
  EXPECT_EQ(reader.name,
            "Pr\xC3\xBC"
            "fstand 3");
  EXPECT_EQ(reader.sensorName, "\xE6\xB5\x8B\xE9\x87\x8F");
  EXPECT_EQ(reader.identifier, "id-7");
  // The field is 16 bytes wide and the time has 14 digits, so the padding spaces have to go before
  // parsing, which accepts exactly 14 characters.
  ASSERT_TRUE(reader.startTime.has_value());
  EXPECT_EQ(reader.startTime->year, 2024);
  EXPECT_EQ(reader.startTime->month, 3);
  EXPECT_EQ(reader.startTime->second, 9);
  // The stop text has 13 digits and a month of 13. It costs only this one field; the names and the
  // start time above are still delivered.
  EXPECT_FALSE(reader.stopTime.has_value());
}

TEST(WavReaderTest, ParseDateTime) {
  struct Case {
    const char* text;
    bool parses;
  };
  // The list covers lengths of 13 and 15, a month of 13, an hour of 24 with minute 60, and
  // February 29 in a leap year and in an ordinary one. Years are limited too: 2200 parses, 2201
  // and 1899 do not. The row of dashes is what a time field holds when no time is known, so it
  // must give no value.
  for (Case c : {Case{"20240305140709", true}, Case{"20240229235959", true}, Case{"20230229000000", false},
                 Case{"2024030514070", false}, Case{"202403051407090", false}, Case{"20241305140709", false},
                 Case{"2024030514070x", false}, Case{"----------------", false}, Case{"2024-3-05140709", false},
                 Case{"20240305246000", false}, Case{"22001231235959", true}, Case{"22010101000000", false},
                 Case{"18991231235959", false}, Case{"40500628185306", false}}) {  // outside the clock's range
    EXPECT_EQ(WavReader::parseDateTime(c.text).has_value(), c.parses) << c.text;
  }
  // All six parts differ from each other, so two of them swapped would show.
  auto t = WavReader::parseDateTime("19991231235958");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->year, 1999);
  EXPECT_EQ(t->month, 12);
  EXPECT_EQ(t->day, 31);
  EXPECT_EQ(t->hour, 23);
  EXPECT_EQ(t->minute, 59);
  EXPECT_EQ(t->second, 58);
}

// A descriptor that cannot be used never refuses the file. Its text and the model are still
// reported, and only the list of digital inputs stays empty.
TEST(WavReaderTest, DescriptorGivesTheDigitalInputsOfATwoChannelFile) {
  ScratchFolder dir;
  struct Case {
    int channels;
    std::string descriptor;
    size_t inputs;
  };
  const std::vector<Case> cases = {
      {2, "QA100  1SN00010100002000240315", 2},
      {1, "QA100  1SN00010100002000240315", 0},  // the descriptor's two channels do not fit
      {2, "not a descriptor", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    WavFile f;
    f.channels = c.channels;
    f.model = "QA100";
    f.descriptor = c.descriptor;
    const std::string path = dir.file("d" + std::to_string(n++) + ".wav");
    ASSERT_TRUE(f.open(path));
    // One frame is written because a record without samples would be refused on opening.
    ASSERT_TRUE(f.writeData(std::vector<int32_t>(static_cast<size_t>(c.channels), 1)));
    ASSERT_TRUE(f.close());
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_EQ(reader.model, "QA100");
    EXPECT_EQ(reader.descriptor, c.descriptor);
    ASSERT_EQ(reader.digitalInputs.size(), c.inputs);
    if (c.inputs) {
      EXPECT_EQ(reader.digitalInputs[0].count, 1000);
      EXPECT_EQ(reader.digitalInputs[1].count, 2000);
      EXPECT_EQ(reader.digitalInputs[0].value, 1.0);
      EXPECT_EQ(reader.digitalInputs[0].unit, "m/s^2");
    }
  }
}

// A whole record with every chunk, in each sample format, back through the reader.
TEST(WavReaderTest, RoundTripOfEveryFormatWithCalibrationAndMetadata) {
  ScratchFolder dir;
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    // 32 bits has its own branch because 1 << 31 does not fit in an int. The others give 127,
    // 32767 and 8388607.
    const int32_t top = bits == 32 ? INT32_MAX : (1 << (bits - 1)) - 1;
    WavFile f;
    f.name = "Run \xC3\xBC " + std::to_string(bits);
    f.sensorName = "QA100-SN0001";
    f.identifier = "usb-3";
    LocalDateTime start;
    start.year = 2025, start.month = 11, start.day = 2, start.hour = 8, start.minute = 30, start.second = 1;
    f.startTime = start;
    f.channels = 2;
    f.sampleRate = 44100;
    f.bitsPerSample = bits;
    f.model = "QA100";
    f.descriptor = "QA100  1SN00010100002000240315";
    f.calibrations = std::vector<CalibrationTransducer>{transducer(1000.0), transducer(0.25, "mV", "g")};
    const std::string path = dir.file(std::to_string(bits) + ".wav");
    ASSERT_TRUE(f.open(path));
    std::vector<int32_t> samples;
    for (int i = 0; i < 300; ++i) {
      samples.push_back(static_cast<int32_t>(std::lround(top * std::sin(0.05 * i))));
      // Channel 1 jumps between the two ends of the range, 127 and -128 for 8 bits, to catch
      // clipping and lost sign bits. Written as -top - 1 it reaches INT32_MIN without overflow.
      samples.push_back(i % 2 ? -top - 1 : top);
    }
    // Two appends of unequal size, 100 frames and then 200, so the comparison below also covers
    // the seam between blocks.
    ASSERT_TRUE(f.writeData(std::span<const int32_t>(samples).subspan(0, 200)));
    ASSERT_TRUE(f.writeData(std::span<const int32_t>(samples).subspan(200)));
    LocalDateTime stop = start;
    stop.second = 2;
    // The stop time is set after open and the appends, when the header is already on disk. That it
    // is read back below shows that close writes it.
    f.stopTime = stop;
    ASSERT_TRUE(f.close());

    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_EQ(reader.channels, 2);
    EXPECT_EQ(reader.sampleRate, 44100);
    EXPECT_EQ(reader.bitsPerSample, bits);
    EXPECT_EQ(reader.blockAlign, 2 * bits / 8);
    EXPECT_EQ(reader.frames(), 300);
    EXPECT_EQ(reader.name, f.name);
    EXPECT_EQ(reader.sensorName, "QA100-SN0001");
    EXPECT_EQ(reader.identifier, "usb-3");
    EXPECT_EQ(reader.startTime, start);
    EXPECT_EQ(reader.stopTime, stop);
    EXPECT_EQ(reader.model, "QA100");
    EXPECT_EQ(reader.digitalInputs.size(), 2u);
    ASSERT_TRUE(reader.calibrations.has_value());
    EXPECT_EQ((*reader.calibrations)[0].sens, 1000.0);
    EXPECT_EQ((*reader.calibrations)[1].sens, 0.25);
    EXPECT_EQ((*reader.calibrations)[1].left, "mV");
    EXPECT_EQ((*reader.calibrations)[1].right, "g");
    std::vector<int32_t> back(samples.size());
    ASSERT_EQ(reader.readAsInts(back, 0, 300), 300);
    EXPECT_EQ(back, samples);

    // libsndfile reads the same samples.
    auto other = testing::readWithLibsndfile(path);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->frames, 300);
    ASSERT_EQ(other->samples.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(other->samples[i], samples[i]) << i;
  }
}

// A source of 100000 two-channel frames with every chunk.
std::string writeSource(const ScratchFolder& dir, std::vector<int32_t>& samples) {
  const std::string path = dir.file("source.wav");
  WavFile f;
  f.name = "Source";
  f.sensorName = "Sensor";
  f.identifier = "id";
  f.startTime = WavReader::parseDateTime("20240101120000");
  f.stopTime = WavReader::parseDateTime("20240101120005");
  f.channels = 2;
  f.sampleRate = 8000;
  f.bitsPerSample = 16;
  f.model = "QA100";
  f.descriptor = "QA100  1SN00010100002000240315";
  f.calibrations = std::vector<CalibrationTransducer>{transducer(1000.0), transducer(2000.0)};
  samples.resize(2 * 100000);
  // The multiplier is odd, so the samples run through all 65536 values of 16 bits before they
  // repeat. They start at -32768, then -24849.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>((i * 7919) % 65536) - 32768;
  // These are EXPECT because ASSERT returns without a value, which does not compile in a function
  // that returns a string. The tests go on after a failure here and then fail on the source file.
  EXPECT_TRUE(f.open(path));
  EXPECT_TRUE(f.writeData(samples));
  EXPECT_TRUE(f.close());
  return path;
}

TEST(WavReaderTest, ExtractCopiesTheRangeInBlocksWithTheSensorChunks) {
  ScratchFolder dir;
  std::vector<int32_t> samples;
  const std::string source = writeSource(dir, samples);
  const std::string target = dir.file("part.wav");
  // The callback is asked before each block of up to 65536 frames, so the count gives the number
  // of blocks.
  int asked = 0;
  FileWriteResult r = WavReader::extract(source, target, 0, 100000, [&] {
    ++asked;
    return false;
  });
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(asked, 2);  // 65536 frames, then 34464
  WavReader reader;
  ASSERT_TRUE(reader.open(target)) << reader.error();
  EXPECT_EQ(reader.frames(), 100000);
  EXPECT_EQ(reader.model, "QA100");
  EXPECT_EQ(reader.descriptor, "QA100  1SN00010100002000240315");
  ASSERT_TRUE(reader.calibrations.has_value());
  EXPECT_EQ((*reader.calibrations)[1].sens, 2000.0);
  // What describes the sensor is carried over: model, descriptor and calibrations. What describes
  // the recording is not: name, sensor name and both times come out empty.
  EXPECT_EQ(reader.name, "");
  EXPECT_EQ(reader.sensorName, "");
  EXPECT_FALSE(reader.startTime.has_value());
  EXPECT_FALSE(reader.stopTime.has_value());
  std::vector<int32_t> back(samples.size());
  ASSERT_EQ(reader.readAsInts(back, 0, 100000), 100000);
  EXPECT_EQ(back, samples);
  const std::string bytes = fileBytes(target);
  // From the id, 12 bytes of id, size and version come first, then 36 + 24 + 24 = 84 bytes of text
  // fields. The two times follow at 12 + 84 = 96 and take 32 bytes. Empty text is written as
  // spaces and a missing time as dashes.
  EXPECT_EQ(bytes.substr(bytes.find("RMET") + 12, 84), std::string(84, ' '));
  EXPECT_EQ(bytes.substr(bytes.find("RMET") + 96, 32), std::string(32, '-'));

  // A range inside, as python3's wave module sees it.
  const std::string middle = dir.file("middle.wav");
  // The end is not included: 70000 to 70003 is three frames, which are samples 140000 to 140005 of
  // the interleaved list.
  ASSERT_TRUE(WavReader::extract(source, middle, 70000, 70003));
  auto python = testing::readWithPythonWave(middle);
  ASSERT_TRUE(python.has_value());
  EXPECT_EQ(python->frames, 3);
  EXPECT_EQ(python->samples, std::vector<int64_t>(samples.begin() + 140000, samples.begin() + 140006));
}

TEST(WavReaderTest, CancelledExtractLeavesAValidShorterFile) {
  ScratchFolder dir;
  std::vector<int32_t> samples;
  const std::string source = writeSource(dir, samples);
  const std::string target = dir.file("cut.wav");
  int asked = 0;
  // The first question is answered with no and the second with yes, so the copy stops with exactly
  // one block of 65536 frames written. The result is a failure even though the file that remains
  // can be opened.
  FileWriteResult r = WavReader::extract(source, target, 0, 100000, [&] { return ++asked > 1; });
  EXPECT_FALSE(r);
  WavReader reader;
  ASSERT_TRUE(reader.open(target)) << reader.error();
  EXPECT_EQ(reader.frames(), 65536);
}

TEST(WavReaderTest, ExtractNeverWritesOverAFile) {
  ScratchFolder dir;
  std::vector<int32_t> samples;
  const std::string source = writeSource(dir, samples);
  const std::string before = fileBytes(source);
  // The folder must exist for "sub/../source.wav" to lead back to the source. That name differs as
  // text but means the same file, so comparing the two strings would not protect the source.
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    const char* what;
    std::string target;
  };
  writeBytes(dir.file("other.wav"), "other");
  for (const Case& c :
       {Case{"the source itself", source}, Case{"the source by another name", dir.file("sub/../source.wav")},
        Case{"an existing file", dir.file("other.wav")}}) {
    SCOPED_TRACE(c.what);
    FileWriteResult r = WavReader::extract(source, c.target, 0, 10);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(fileBytes(source), before);
  EXPECT_EQ(fileBytes(dir.file("other.wav")), "other");
  // An empty range fails before the target is created, so no file with only a header is left.
  EXPECT_FALSE(WavReader::extract(source, dir.file("empty.wav"), 10, 10));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.wav")));
  // A range past the end is cut to the frames there are.
  ASSERT_TRUE(WavReader::extract(source, dir.file("end.wav"), 99990, 1LL << 40));
  WavReader reader;
  ASSERT_TRUE(reader.open(dir.file("end.wav")));
  EXPECT_EQ(reader.frames(), 10);
}

// The extraction a screen runs: one block per task, so a cancel pressed while it copies is seen
// before the next block.
TEST(WavExtractionTest, CopiesABlockPerTaskAndStopsBetweenThem) {
  // All three runs share the first block and part ways only between the two tasks.
  enum class Then { run, cancel, destroy };
  for (Then then : {Then::run, Then::cancel, Then::destroy}) {
    SCOPED_TRACE(static_cast<int>(then));
    ScratchFolder dir;
    std::vector<int32_t> samples;
    const std::string source = writeSource(dir, samples);
    const std::string target = dir.file("part.wav");
    // Tasks run only when the test asks for it, which lets it look at the state between two
    // blocks.
    testing::ManualScheduler scheduler;
    // Held by pointer so that the destroy run can end its life while the next task is still
    // waiting in the scheduler.
    auto extraction = std::make_unique<WavExtraction>(scheduler);
    std::optional<WavExtraction::Outcome> outcome;
    extraction->start(source, target, 0, 100000, [&](const WavExtraction::Outcome& o) { outcome = o; });
    EXPECT_FALSE(outcome) << "the completion never runs inside the call";
    EXPECT_TRUE(extraction->running());
    EXPECT_EQ(extraction->progress(), 0.0);
    ASSERT_TRUE(scheduler.runOne());
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(extraction->running());
    EXPECT_DOUBLE_EQ(extraction->progress(), 65536.0 / 100000);
    EXPECT_TRUE(std::filesystem::exists(target));

    if (then == Then::cancel) extraction->cancel();
    if (then == Then::destroy) extraction.reset();
    // In the destroy run the waiting task outlives the extraction. Running the queue now shows
    // that it neither touches the gone object nor calls back. In the cancel run the outcome is
    // delivered here.
    scheduler.runPending();
    // A stopped copy keeps the block copied before it stopped, as a whole record file of it.
    auto expectFirstBlockKept = [&] {
      // An ASSERT that fails inside the lambda leaves only the lambda, so the test itself goes on.
      auto python = testing::readWithPythonWave(target);
      ASSERT_TRUE(python.has_value()) << "the part copied is a file other tools read";
      EXPECT_EQ(python->frames, 65536);
      EXPECT_EQ(python->samples, std::vector<int64_t>(samples.begin(), samples.begin() + 2 * 65536));
    };
    if (then == Then::destroy) {
      EXPECT_FALSE(outcome) << "an abandoned extraction does not call back";
      expectFirstBlockKept();
      continue;
    }
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(extraction->running());
    if (then == Then::cancel) {
      EXPECT_FALSE(outcome->ok);
      EXPECT_TRUE(outcome->cancelled);
      // A cancel is not an error: ok is false, but the text stays empty, and cancelled is what
      // tells it from a real failure.
      EXPECT_EQ(outcome->error, "");
      expectFirstBlockKept();
      continue;
    }
    EXPECT_TRUE(outcome->ok) << outcome->error;
    EXPECT_DOUBLE_EQ(extraction->progress(), 1.0);
    auto python = testing::readWithPythonWave(target);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(python->frames, 100000);
    EXPECT_EQ(python->samples, std::vector<int64_t>(samples.begin(), samples.end()));
  }
}

// Failures before the first frame is copied leave no file behind (a header alone holds nothing).
TEST(WavExtractionTest, FailuresBeforeAnyFrameAreToldAndLeaveNoFile) {
  ScratchFolder dir;
  std::vector<int32_t> samples;
  const std::string source = writeSource(dir, samples);
  writeBytes(dir.file("other.wav"), "other");
  struct Case {
    const char* what;
    std::string source;
    std::string target;
    int64_t from, to;
    bool fullDisk;
  };
  // The two existing targets must keep their contents, while a.wav, b.wav and c.wav must not exist
  // afterwards.
  const Case cases[] = {
      {"a missing source", dir.file("none.wav"), dir.file("a.wav"), 0, 10, false},
      {"an existing target", source, dir.file("other.wav"), 0, 10, false},
      {"the source itself", source, source, 0, 10, false},
      {"no frames in the range", source, dir.file("b.wav"), 10, 10, false},
      {"a full disk", source, dir.file("c.wav"), 0, 100000, true},
  };
  const std::string before = fileBytes(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ManualScheduler scheduler;
    WavExtraction extraction(scheduler);
    std::optional<WavExtraction::Outcome> outcome;
    {
      // The limit stands in for a full disk. The first block needs 65536 * 4 = 262144 bytes, more
      // than the 200000 allowed, so the copy fails before a whole block is written. The braces end
      // the limit before the checks, and the source was written before it began.
      testing::FileSizeLimit limit(c.fullDisk ? 200000 : RLIM_INFINITY);
      if (!limit.active()) GTEST_SKIP() << "no file size limit can be set";
      extraction.start(c.source, c.target, c.from, c.to, [&](const WavExtraction::Outcome& o) { outcome = o; });
      scheduler.runPending();
    }
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_FALSE(outcome->cancelled);
    EXPECT_NE(outcome->error, "");
    EXPECT_FALSE(extraction.running());
    // Two cases aim at files that were there before. They are left out here and compared byte for
    // byte after the loop instead.
    if (c.target != source && c.target != dir.file("other.wav")) {
      EXPECT_FALSE(std::filesystem::exists(c.target));
    }
  }
  EXPECT_EQ(fileBytes(source), before);
  EXPECT_EQ(fileBytes(dir.file("other.wav")), "other");
}

}  // namespace
}  // namespace quorvane
