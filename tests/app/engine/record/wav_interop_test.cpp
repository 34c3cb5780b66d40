// Record files in the tools people already use: files cut off mid-recording open with every
// whole block in our reader, in soxi, in python3's wave module and in libsndfile; and one
// finished record per sample format is left in the build folder to open by hand.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "tests/app/engine/record/wav_test_support.h"

namespace quorvane {
namespace {

using testing::fileBytes;
using testing::ScratchFolder;
using testing::writeBytes;

CalibrationTransducer interopTransducer(double sens, const std::string& unit) {
  CalibrationTransducer t;
  t.sens = sens;
  t.left = "";
  t.right = unit;
  return t;
}

WavFile sensorRecord(int bits, int rate) {
  WavFile f;
  f.name = "Sample " + std::to_string(bits) + " bit";
  f.sensorName = "QA100-SN0001";
  f.identifier = "usb-1-2:1.0";
  f.startTime = WavReader::parseDateTime("20250314092653");
  f.channels = 2;
  f.sampleRate = rate;
  f.bitsPerSample = bits;
  f.model = "QA100";
  f.descriptor = "QA100  1SN00010100002000240315";
  const double counts = bits == 32 ? 8388608.0 : std::ldexp(1.0, bits - 1);
  f.calibrations =
      std::vector<CalibrationTransducer>{interopTransducer(counts, "m/s^2"), interopTransducer(counts / 2, "g")};
  return f;
}

int32_t topOf(int bits) { return bits == 32 ? INT32_MAX : (1 << (bits - 1)) - 1; }

// Two tones: 1 kHz at half scale on channel 1, 250 Hz at a quarter on channel 2.
std::vector<int32_t> tones(int bits, int rate, int64_t firstFrame, int64_t frames) {
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(frames) * 2);
  const double top = topOf(bits);
  for (int64_t i = firstFrame; i < firstFrame + frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    out.push_back(static_cast<int32_t>(std::lround(0.5 * top * std::sin(2 * M_PI * 1000 * t))));
    out.push_back(static_cast<int32_t>(std::lround(0.25 * top * std::sin(2 * M_PI * 250 * t))));
  }
  return out;
}

// Every reader sees the same frames, and the samples of the first ones.
void expectFramesEverywhere(const std::string& path, int64_t frames, const std::vector<int32_t>& samples) {
  WavReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  EXPECT_EQ(reader.frames(), frames);
  std::vector<int32_t> back(static_cast<size_t>(frames) * 2);
  EXPECT_EQ(reader.readAsInts(back, 0, frames), frames);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), samples.begin()));

  auto soxi = testing::readWithSoxi(path);
  ASSERT_TRUE(soxi.has_value());
  EXPECT_EQ(soxi->frames, frames);
  EXPECT_EQ(soxi->channels, 2);

  auto python = testing::readWithPythonWave(path);
  ASSERT_TRUE(python.has_value());
  EXPECT_EQ(python->frames, frames);

  auto sndfile = testing::readWithLibsndfile(path);
  ASSERT_TRUE(sndfile.has_value());
  EXPECT_EQ(sndfile->frames, frames);
  ASSERT_EQ(sndfile->samples.size(), back.size());
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(sndfile->samples[i], back[i]) << i;
}

// The file as a crash would leave it: after an append, inside the write of the next block's
// samples, and after those samples but before their sizes.
TEST(WavInteropTest, FileCutOffMidRecordingOpensEverywhere) {
  ScratchFolder dir;
  constexpr int kBits = 24, kRate = 8000, kBlock = 600;
  const std::string path = dir.file("live.wav");
  WavFile f = sensorRecord(kBits, kRate);
  ASSERT_TRUE(f.open(path));
  const std::vector<int32_t> all = tones(kBits, kRate, 0, 4 * kBlock);
  std::vector<std::string> snapshots;  // after 0, 1, 2, 3, 4 blocks
  snapshots.push_back(fileBytes(path));
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(f.writeData(std::span<const int32_t>(all).subspan(static_cast<size_t>(k) * kBlock * 2, kBlock * 2)));
    snapshots.push_back(fileBytes(path));
  }
  const size_t blockBytes = kBlock * 2 * 3;
  struct Cut {
    const char* what;
    int blocks;         // whole appends before the cut
    size_t extraBytes;  // bytes of the next block already on disk
  };
  for (Cut c : {Cut{"between appends", 1, 0}, Cut{"between appends", 3, 0}, Cut{"inside a sample write", 1, 1001},
                Cut{"inside a sample write", 2, 17}, Cut{"before the sizes of a block", 3, blockBytes}}) {
    SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(c.blocks));
    std::string bytes = snapshots[static_cast<size_t>(c.blocks)];
    bytes += snapshots[4].substr(bytes.size(), c.extraBytes);
    const std::string cut = dir.file("cut.wav");
    writeBytes(cut, bytes);
    expectFramesEverywhere(cut, static_cast<int64_t>(c.blocks) * kBlock, all);
  }
  // A file without any block declares no samples and is not a record.
  writeBytes(dir.file("empty.wav"), snapshots[0]);
  WavReader reader;
  EXPECT_FALSE(reader.open(dir.file("empty.wav")));
}

// A real kill -9 of a process in the middle of its appends.
TEST(WavInteropTest, FileOfAKilledWriterOpensEverywhere) {
  ScratchFolder dir;
  constexpr int kBits = 16, kRate = 8000, kBlock = 80, kAppendsSeen = 20;
  const std::string path = dir.file("killed.wav");
  const std::vector<int32_t> all = tones(kBits, kRate, 0, 4000 * kBlock);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    WavFile f = sensorRecord(kBits, kRate);
    if (!f.open(path)) _exit(2);
    for (int k = 0; k < 4000; ++k) {  // bounded, should the parent never kill
      if (!f.writeData(std::span<const int32_t>(all).subspan(static_cast<size_t>(k) * kBlock * 2, kBlock * 2)))
        _exit(3);
      if (write(pipeFds[1], "x", 1) != 1) _exit(4);
    }
    _exit(0);
  }
  ::close(pipeFds[1]);
  char c;
  int seen = 0;
  while (seen < kAppendsSeen && read(pipeFds[0], &c, 1) == 1) ++seen;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ::close(pipeFds[0]);
  ASSERT_EQ(seen, kAppendsSeen);

  WavReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  const int64_t frames = reader.frames();
  EXPECT_GE(frames, kAppendsSeen * kBlock);
  EXPECT_EQ(frames % kBlock, 0);
  reader.close();
  expectFramesEverywhere(path, frames, all);
}

// One finished record per sample format, with CAL1, CALS and RMET, left in the build folder.
TEST(WavInteropTest, SampleRecordsForOtherPrograms) {
  const std::filesystem::path folder = std::filesystem::path(QUORVANE_TEST_BINARY_DIR) / "wav_samples";
  std::filesystem::create_directories(folder);
  constexpr int kRate = 48000, kFrames = 24000;
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const std::string path = (folder / ("record_" + std::to_string(bits) + "bit.wav")).string();
    std::filesystem::remove(path);
    WavFile f = sensorRecord(bits, kRate);
    ASSERT_TRUE(f.open(path));
    const std::vector<int32_t> samples = tones(bits, kRate, 0, kFrames);
    for (int at = 0; at < kFrames; at += 6000) {
      ASSERT_TRUE(f.writeData(std::span<const int32_t>(samples).subspan(static_cast<size_t>(at) * 2, 6000 * 2)));
    }
    f.stopTime = WavReader::parseDateTime("20250314092654");
    ASSERT_TRUE(f.close());

    auto soxi = testing::readWithSoxi(path);
    ASSERT_TRUE(soxi.has_value());
    EXPECT_EQ(soxi->frames, kFrames);
    EXPECT_EQ(soxi->channels, 2);
    EXPECT_EQ(soxi->rate, kRate);
    EXPECT_EQ(soxi->bits, bits);
    auto python = testing::readWithPythonWave(path);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(python->bits, bits);
    EXPECT_EQ(python->rate, kRate);
    ASSERT_EQ(python->samples.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(python->samples[i], samples[i]) << i;
    expectFramesEverywhere(path, kFrames, samples);
  }
}

}  // namespace
}  // namespace quorvane
