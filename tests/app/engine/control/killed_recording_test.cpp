// A recording process killed outright (SIGKILL, no chance to finish anything) 5 s and 60 s into
// a recording (of the simulated clock, which runs 20 times faster than real time) leaves a record
// file that our reader and sox read up to the last block it wrote, and a record list that still
// loads with what was listed before; that load finishes the cut-off recording and lists it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/json.h"
#include "app/model/preference.h"
#include "tests/app/engine/control/live_test_support.h"
#include "tests/app/engine/record/wav_test_support.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The driver's standard output, line by line, with a limit on the whole wait.
class ChildLines {
 public:
  explicit ChildLines(int fd) : fd_(fd) {}
  // The next line, or false at the end of the output or when the limit passed.
  bool next(std::string& line, std::chrono::steady_clock::time_point limit) {
    while (true) {
      if (auto at = buffer_.find('\n'); at != std::string::npos) {
        line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

class KilledRecording : public testing::DataDirTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    ::unsetenv("QUORVANE_DEVICES");
    testing::DataDirTest::TearDown();
  }
};

TEST_P(KilledRecording, LeavesAReadableFileThatTheNextLoadLists) {
  Json setup = Json::object();
  setup["pacing"] = "lockstep";
  setup["speed"] = 20.0;
  setup["devices"] = testing::shippedDevices();
  const auto devicesFile = dataDir() / "devices.json";
  std::ofstream(devicesFile) << dumpJson(setup);
  ::setenv("QUORVANE_DEVICES", ("sim:" + devicesFile.string()).c_str(), 1);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(QUORVANE_LIVE_RECORD_DRIVER, QUORVANE_LIVE_RECORD_DRIVER, "sim-accelerometer", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ChildLines lines(out[0]);

  // Kill it once that many seconds of two channels at 48000 Hz are in the file.
  const int64_t enough = int64_t{GetParam()} * 2 * 48000;
  int64_t listed = -1, reported = 0;
  std::string tempPath, line;
  bool killed = false;
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (lines.next(line, killed ? std::chrono::steady_clock::now() + 5s : limit)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "listed") in >> listed;
    if (word == "recording") in >> tempPath;
    if (word == "written") in >> reported;
    if (!killed && reported >= enough) {
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
      killed = true;
    }
  }
  ::close(out[0]);
  if (!killed) ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(killed) << "the driver stopped reporting at " << reported << " samples";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(listed, 1);
  ASSERT_FALSE(tempPath.empty());

  // Every block reported written is declared by the header; what lies beyond it on disk is at
  // most the one block being appended (6000 frames of 6 bytes at 48000 Hz).
  WavReader reader;
  ASSERT_TRUE(reader.open(tempPath)) << reader.error();
  EXPECT_EQ(reader.channels, 2);
  EXPECT_EQ(reader.sampleRate, 48000);
  EXPECT_EQ(reader.bitsPerSample, 24);
  EXPECT_GE(reader.frames() * 2, reported);
  const auto onDisk = static_cast<int64_t>(std::filesystem::file_size(tempPath));
  EXPECT_LE(onDisk - (reader.dataOffset + reader.dataSize), 6000 * 6);
  std::vector<int32_t> raw(static_cast<size_t>(reader.frames() * 2));
  ASSERT_EQ(reader.readAsInts(raw, 0, reader.frames()), reader.frames());
  // It holds the tone: 9.81 m/s^2 peak on channel 1.
  ASSERT_TRUE(reader.calibrations);
  std::vector<double> values(static_cast<size_t>(reader.frames()));
  reader.readAsValue(0, values, 0, reader.frames(), *reader.calibrations);
  double peak = 0;
  for (double v : values) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 9.81, 0.02);

  // sox agrees on the shape and on every sample.
  const auto soxi = testing::readWithSoxi(tempPath);
  ASSERT_TRUE(soxi.has_value()) << "soxi refused the file";
  EXPECT_EQ(soxi->frames, reader.frames());
  EXPECT_EQ(soxi->channels, 2);
  EXPECT_EQ(soxi->bits, 24);
  const std::string rawPath = (dataDir() / "sox.raw").string();
  ASSERT_EQ(std::system(("sox -V1 " + testing::quoted(tempPath) + " -t raw -e signed-integer -b 32 -L " +
                         testing::quoted(rawPath))
                            .c_str()),
            0);
  const std::string bytes = testing::fileBytes(rawPath);
  ASSERT_EQ(bytes.size(), raw.size() * 4);
  size_t differ = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto word = static_cast<int32_t>(testing::u32At(bytes, 4 * i));
    if (word / 256 != raw[i]) ++differ;
  }
  EXPECT_EQ(differ, 0u);

  // The record list holds the finished first recording and loads, in our reader and in python's.
  const std::string listFile = Preference::getAppDirectory() + "/records.json";
  ASSERT_TRUE(testing::commandOutput("/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " +
                                     testing::quoted(listFile))
                  .has_value())
      << testing::fileBytes(listFile);
  // The kill may land after a block's samples and before the sizes that declare them: the
  // recovery lists every whole frame on disk, which may be one block more than the header said.
  const int64_t frames = (onDisk - reader.dataOffset) / reader.blockAlign;
  EXPECT_GE(frames, reader.frames());
  reader.close();
  DbRecordFile records;
  ASSERT_TRUE(records.loadFromFile(listFile));
  WavReader first;
  ASSERT_GE(records.records.size(), 1u);
  ASSERT_TRUE(first.open(Preference::getRecordDirectory() + "/" + records.records[0]->dataFile)) << first.error();
  EXPECT_GE(first.frames(), 48000 / 4);
  EXPECT_TRUE(first.stopTime.has_value());

  // The load listed the cut-off recording as the next record, with every frame its file held.
  EXPECT_EQ(records.loadFindings().recovered, std::vector<std::string>{"Record 2"});
  EXPECT_TRUE(records.loadFindings().unreadable.empty());
  ASSERT_EQ(records.records.size(), 2u);
  EXPECT_EQ(records.nextId, 3);
  const DbRecord& lost = *records.records[1];
  EXPECT_EQ(lost.name, "Record 2");
  EXPECT_EQ(lost.chs, 2);
  EXPECT_EQ(lost.freq, 48000);
  EXPECT_EQ(lost.transducers.size(), 2u);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(lost.recordLength()).count(), frames * 1000 / 48000);
  EXPECT_FALSE(std::filesystem::exists(tempPath));
  const std::string recovered = Preference::getRecordFilePath(lost.dataFile);
  WavReader again;
  ASSERT_TRUE(again.open(recovered)) << again.error();
  EXPECT_EQ(again.frames(), frames);
  EXPECT_EQ(again.name, "Record 2");
  EXPECT_TRUE(again.stopTime.has_value());
  const auto soxiAfter = testing::readWithSoxi(recovered);
  ASSERT_TRUE(soxiAfter.has_value());
  EXPECT_EQ(soxiAfter->frames, frames);
  const auto numpy = testing::commandOutput(
      "/usr/bin/python3 -c 'import numpy, sys, wave; w = wave.open(sys.argv[1]); "
      "b = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.uint8); print(b.size // 6)' " +
      testing::quoted(recovered));
  EXPECT_EQ(numpy.value_or(""), std::to_string(frames) + "\n");
  std::printf("killed at %d s: %lld frames recovered\n", GetParam(), static_cast<long long>(frames));
}

INSTANTIATE_TEST_SUITE_P(AtFiveAndSixtySeconds, KilledRecording, ::testing::Values(5, 60),
                         [](const auto& info) { return std::to_string(info.param) + "s"; });

}  // namespace
}  // namespace quorvane
