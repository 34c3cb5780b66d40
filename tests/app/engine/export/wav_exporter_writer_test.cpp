// The export as the program runs it: its blocks on the real writer thread, its end heard once on
// the UI thread; a cancel between two blocks and a real full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/export/wav_exporter.h"
#include "app/engine/record/wav_file.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::ScratchFolder;

constexpr int64_t kFrames = 20000;  // two CSV blocks: 16384 and 3616 frames
constexpr int kRate = 1000;

int32_t rawSample(int c, int64_t i) { return static_cast<int32_t>(((i * 7919 + c * 104729) % 2000001) - 1000000); }

// A 2-channel 24-bit record without calibrations: the CSV holds its raw integers as they are.
DbRecord makeRecord(const std::string& path) {
  WavFile wav;
  wav.channels = 2;
  wav.sampleRate = kRate;
  wav.bitsPerSample = 24;
  EXPECT_TRUE(wav.open(path).ok);
  std::vector<int32_t> samples(static_cast<size_t>(kFrames * 2));
  for (int64_t i = 0; i < kFrames; ++i)
    for (int c = 0; c < 2; ++c) samples[static_cast<size_t>(i * 2 + c)] = rawSample(c, i);
  EXPECT_TRUE(wav.writeData(samples).ok);
  EXPECT_TRUE(wav.close().ok);
  return DbRecord("rec", {}, {}, fs::path(path).filename().string(), "sensor", "id", kRate, 2, SampleFormat::PCM24, {},
                  {}, {});
}

// The threads the blocks ran on, one a block.
struct Blocks {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
};

// A real CSV format that notes each block it is handed (the format goes with the export's end).
class CountingCsv : public WavExportCsv {
 public:
  explicit CountingCsv(Blocks& blocks) : blocks_(blocks) {}
  bool writeDatas(std::span<const std::span<const double>> lists, int64_t firstFrame) override {
    {
      std::lock_guard lock(blocks_.mutex);
      blocks_.threads.push_back(std::this_thread::get_id());
    }
    return WavExportCsv::writeDatas(lists, firstFrame);
  }

 private:
  Blocks& blocks_;
};

bool noPartFileIn(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".part-") != std::string::npos) return false;
  return true;
}

class WavExporterWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { record = makeRecord(source); }
  void settle() { testing::settleWriter(writer, scheduler); }
  WavExporter::Completion hearing() {
    return [this](const WavExporter::Outcome& o) {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      heard.push_back(o);
    };
  }

  testing::ManualScheduler scheduler;
  FileWriter writer{scheduler};
  ScratchFolder folder;
  const std::string source = folder.file("rec.wav");
  DbRecord record;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<WavExporter::Outcome> heard;
};

// python's csv and wave modules: every row's time is k / rate and its values the raw samples.
TEST_F(WavExporterWriterTest, TheBlocksRunOnTheWriterAndTheFileHoldsEveryFrame) {
  const std::string target = folder.file("rec.csv");
  Blocks blocks;
  auto format = std::make_unique<CountingCsv>(blocks);
  WavExporter exporter(scheduler, &writer);
  exporter.exportFile(source, target, record, std::move(format), hearing());
  settle();
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_TRUE(heard[0].ok()) << heard[0].error;
  EXPECT_EQ(exporter.progress(), 1.0);
  ASSERT_EQ(blocks.threads.size(), 2u);
  for (std::thread::id id : blocks.threads) EXPECT_NE(id, ui) << "a block ran on the UI thread";
  EXPECT_TRUE(noPartFileIn(folder.dir()));

  const std::string script = R"(
import csv, sys, wave
w = wave.open(sys.argv[2]); n = w.getnframes(); b = w.readframes(n)
v = [int.from_bytes(b[i:i + 3], 'little', signed=True) for i in range(0, len(b), 3)]
rows = list(csv.reader(open(sys.argv[1], newline='')))
bad = [k for k, r in enumerate(rows[1:]) if float(r[0]) != k / 1000 or float(r[1]) != v[2 * k] or float(r[2]) != v[2 * k + 1]]
print(len(rows) - 1, len(bad))
)";
  const std::string scriptPath = folder.file("check.py");
  testing::writeBytes(scriptPath, script);
  const auto out = testing::commandOutput("/usr/bin/python3 " + scriptPath + " " + target + " " + source);
  ASSERT_TRUE(out) << "python3 is needed";
  EXPECT_EQ(*out, std::to_string(kFrames) + " 0\n") << "rows, rows that differ";
}

// The writer has run the open and the first block when the UI thread cancels: the export stops
// there, the earlier export under the target's name stays, and the end is heard once.
TEST_F(WavExporterWriterTest, ACancelBetweenBlocksStopsBeforeTheNext) {
  const std::string target = folder.file("rec.csv");
  testing::writeBytes(target, "an earlier export\r\n");
  Blocks blocks;
  auto format = std::make_unique<CountingCsv>(blocks);
  WavExporter exporter(scheduler, &writer);
  exporter.exportFile(source, target, record, std::move(format), hearing());
  writer.waitIdle();
  exporter.cancel();
  EXPECT_FALSE(exporter.running());
  settle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].cancelled);
  EXPECT_EQ(heard[0].error, "");
  EXPECT_EQ(blocks.threads.size(), 1u) << "blocks written";
  EXPECT_EQ(fileBytes(target), "an earlier export\r\n");
  EXPECT_TRUE(noPartFileIn(folder.dir()));
}

// A second export asked while a cancelled one has not stopped yet is refused; the first one's
// end is still heard, once. The refusal is posted at once and the first one's end once the writer
// has stopped it, so either may be heard first.
TEST_F(WavExporterWriterTest, ASecondExportWhileOneStopsIsRefused) {
  WavExporter exporter(scheduler, &writer);
  exporter.exportFile(source, folder.file("rec.csv"), record, WavExportFormatFactory::create("csv"), hearing());
  exporter.cancel();
  exporter.exportFile(source, folder.file("again.csv"), record, WavExportFormatFactory::create("csv"), hearing());
  settle();
  ASSERT_EQ(heard.size(), 2u);
  const bool refusalFirst = !heard[0].error.empty();
  const WavExporter::Outcome& refusal = heard[refusalFirst ? 0 : 1];
  const WavExporter::Outcome& first = heard[refusalFirst ? 1 : 0];
  EXPECT_EQ(refusal.error, "An export is already running");
  EXPECT_FALSE(refusal.cancelled);
  EXPECT_TRUE(first.cancelled);
  EXPECT_EQ(first.error, "");
  EXPECT_FALSE(fs::exists(folder.file("again.csv")));
  EXPECT_TRUE(noPartFileIn(folder.dir()));
}

// The export fills a small tmpfs in its last block. The failure is heard once with the system's
// reason; the target keeps the earlier export, the temporary file's name is gone when the end is
// heard, and its space is given back once the writer has closed it.
// No fixture: the body forks, and no writer thread may run in this process then.
TEST(WavExporterFullDiskTest, AFullDiskFailsTheExportAndGivesItsSpaceBack) {
  ScratchFolder folder;
  const std::string source = folder.file("rec.wav");
  const DbRecord record = makeRecord(source);
  const std::string disk = folder.file("disk");
  fs::create_directories(disk);
  const int answer = testing::inMountNamespace([&]() -> int {
    // The first block's 450 KB of rows fit, the second's do not.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0) return 77;
    int failures = 0;
    auto check = [&](bool held, const std::string& what) {
      if (!held) {
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        ++failures;
      }
    };
    const std::string target = disk + "/rec.csv";
    testing::writeBytes(target, "an earlier export\r\n");
    auto freeBlocks = [&] {
      struct statvfs s {};
      ::statvfs(disk.c_str(), &s);
      return s.f_bfree;
    };
    const auto freeBefore = freeBlocks();
    testing::ManualScheduler ui;
    FileWriter full(ui);
    std::vector<WavExporter::Outcome> outcomes;
    WavExporter exporter(ui, &full);
    exporter.exportFile(source, target, record, WavExportFormatFactory::create("csv"),
                        [&](const WavExporter::Outcome& o) {
                          outcomes.push_back(o);
                          check(noPartFileIn(disk), "the temporary's name is gone when the end is heard");
                        });
    testing::settleWriter(full, ui);
    check(outcomes.size() == 1, "heard once: " + std::to_string(outcomes.size()));
    if (outcomes.size() != 1) return failures + 1;
    check(!outcomes[0].ok() && !outcomes[0].cancelled, "failed");
    check(outcomes[0].error.find("No space left on device") != std::string::npos, outcomes[0].error);
    check(outcomes[0].error.find(".part-") == std::string::npos, "named by the target: " + outcomes[0].error);
    check(fileBytes(target) == "an earlier export\r\n", "the earlier export stays");
    check(freeBlocks() == freeBefore, "the space is given back");
    return failures;
  });
  if (answer == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

// The screen goes after the writer has run the first block: no end is heard, and the temporary
// file is gone once the writer is done.
TEST_F(WavExporterWriterTest, AnExporterDestroyedMidwayLeavesNothing) {
  testing::WriterGate gate;
  auto exporter = std::make_unique<WavExporter>(scheduler, &writer);
  exporter->exportFile(source, folder.file("rec.csv"), record, WavExportFormatFactory::create("csv"), hearing());
  gate.hold(writer);  // after the open and the first block
  exporter.reset();
  gate.open();
  settle();
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(noPartFileIn(folder.dir()));
  EXPECT_FALSE(fs::exists(folder.file("rec.csv")));
}

}  // namespace
}  // namespace quorvane
