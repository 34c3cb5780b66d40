// The A-B extract as the program runs it: its blocks, its header's last rewrite and its sync on
// the real writer thread, its end heard once on the UI thread; a cancel between two blocks and a
// real full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/record/wav_extraction.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using testing::ScratchFolder;

constexpr int64_t kExtractFrames = 3 * WavExtractCopy::kBlockFrames;  // three blocks

// A 2-channel 16-bit source with distinct samples.
std::string writeSource(const std::string& path, std::vector<int32_t>& samples) {
  WavFile f;
  f.channels = 2;
  f.sampleRate = 8000;
  f.bitsPerSample = 16;
  samples.resize(static_cast<size_t>(2 * kExtractFrames));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>((i * 7919) % 65536) - 32768;
  EXPECT_TRUE(f.open(path));
  EXPECT_TRUE(f.writeData(samples));
  EXPECT_TRUE(f.close());
  return path;
}

class WavExtractionWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { writeSource(source, samples); }
  WavExtraction::Completion hearing() {
    return [this](const WavExtraction::Outcome& o) {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      heard.push_back(o);
    };
  }
  // python's wave module reads the target as the first `frames` frames of the source.
  void expectFirstFrames(const std::string& target, int64_t frames) {
    auto python = testing::readWithPythonWave(target);
    ASSERT_TRUE(python) << "python3 reads the file";
    EXPECT_EQ(python->frames, frames);
    EXPECT_TRUE(python->samples == std::vector<int64_t>(samples.begin(), samples.begin() + 2 * frames));
  }

  testing::ManualScheduler scheduler;
  FileWriter writer{scheduler};
  ScratchFolder folder;
  const std::string source = folder.file("source.wav");
  std::vector<int32_t> samples;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<WavExtraction::Outcome> heard;
};

// The UI thread runs none of it: the writer has created the target and copied the two blocks
// queued ahead before the UI thread ran a single task.
TEST_F(WavExtractionWriterTest, TheCopyRunsOnTheWriterToItsEnd) {
  const std::string target = folder.file("part.wav");
  WavExtraction extraction(scheduler, &writer);
  extraction.start(source, target, 0, kExtractFrames, hearing());
  writer.waitIdle();
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_DOUBLE_EQ(extraction.progress(), 2.0 / 3);
  testing::settleWriter(writer, scheduler);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].ok) << heard[0].error;
  EXPECT_DOUBLE_EQ(extraction.progress(), 1.0);
  expectFirstFrames(target, kExtractFrames);
}

// Cancelled after the two blocks queued ahead have run (or abandoned there, as when the screen
// goes): the third is never copied, the target keeps those two as a whole record file; the end is
// heard once, and not at all when abandoned.
TEST_F(WavExtractionWriterTest, ACancelBetweenBlocksKeepsTheBlocksCopied) {
  for (bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "abandoned" : "cancelled");
    heard.clear();
    const std::string target = folder.file(abandon ? "abandoned.wav" : "cancelled.wav");
    auto extraction = std::make_unique<WavExtraction>(scheduler, &writer);
    extraction->start(source, target, 0, kExtractFrames, hearing());
    writer.waitIdle();
    if (abandon) {
      extraction.reset();
    } else {
      extraction->cancel();
      EXPECT_FALSE(extraction->running());
    }
    testing::settleWriter(writer, scheduler);
    if (abandon) {
      EXPECT_TRUE(heard.empty());
    } else {
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_TRUE(heard[0].cancelled);
      EXPECT_FALSE(heard[0].ok);
    }
    expectFirstFrames(target, 2 * WavExtractCopy::kBlockFrames);
  }
}

// The target's disk fills in the second block: the failure is heard once with its reason in both
// languages, and the target is a valid record file of the first block.
// No fixture: the body forks, and no writer thread may run in this process then.
TEST(WavExtractionFullDiskTest, AFullDiskKeepsTheWholeBlocksAndTellsWhy) {
  ScratchFolder folder;
  const std::string source = folder.file("source.wav");
  std::vector<int32_t> samples;
  writeSource(source, samples);
  const std::string disk = folder.file("disk");
  std::filesystem::create_directories(disk);
  const int answer = testing::inMountNamespace([&]() -> int {
    // A block is 256 KiB: the first fits, the second does not.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0) return 77;
    int failures = 0;
    auto check = [&](bool held, const std::string& what) {
      if (!held) {
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        ++failures;
      }
    };
    const std::string target = disk + "/part.wav";
    testing::ManualScheduler ui;
    FileWriter full(ui);
    std::vector<WavExtraction::Outcome> outcomes;
    WavExtraction extraction(ui, &full);
    extraction.start(source, target, 0, kExtractFrames,
                     [&](const WavExtraction::Outcome& o) { outcomes.push_back(o); });
    testing::settleWriter(full, ui);
    check(outcomes.size() == 1, "heard once: " + std::to_string(outcomes.size()));
    if (outcomes.size() != 1) return failures + 1;
    check(!outcomes[0].ok && !outcomes[0].cancelled, "failed");
    check(outcomes[0].reason.en == "No space left on device", "reason: " + outcomes[0].reason.en);
    check(outcomes[0].reason.zh == "设备上没有空间", "reason: " + outcomes[0].reason.zh);
    auto python = testing::readWithPythonWave(target);
    check(python && python->frames == WavExtractCopy::kBlockFrames, "the first block stays readable");
    return failures;
  });
  if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace quorvane
