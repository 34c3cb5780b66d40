// The recorder between its start and stop points: which frames of the raw stream reach the file,
// the ring before a trigger, the names and times of the listed record, and a write error.
#include "app/engine/record/sensor_source_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_file_names.h"
#include "app/engine/record/wav_reader.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/file_size_signal.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/exfat_mount.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/failing_folder_sync.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/small_disk.h"
#include "tests/support/unprivileged.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr int64_t kRecorderRate = 1000;
constexpr int64_t kRecorderFrames = 100;  // per block: 100 ms

// Answers `frame` at its `call`-th check (counting from 1), -1 before; a stand-in for a trigger.
class ScriptedStart : public RecordStartCondition {
 public:
  ScriptedStart(int call, int64_t frame) : call_(call), frame_(frame) {}
  RecordStartConditionType type() const override { return RecordStartConditionType::startByTrigger; }
  int64_t check(int64_t, int64_t, int64_t, int64_t, const ChannelValues&, int64_t) override {
    return ++calls_ == call_ ? frame_ : -1;
  }
  std::shared_ptr<RecordStartCondition> copy() const override { return std::make_shared<ScriptedStart>(call_, frame_); }

 private:
  int call_;
  int64_t frame_;
  int calls_ = 0;
};

class RecorderTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    testing::DataDirTest::SetUp();
    Preference::resetInstance();
    source.product = "QA-100";
    source.sn = "QV1001";
    source.manufacture = "Maker";
    source.deviceType = DeviceType::Sensor;
    for (int c = 0; c < channels; ++c) {
      InputChannel input;
      input.sensitivity.digitalInput.count = 40000;
      input.sensitivity.digitalInput.unit = "m/s^2";
      source.inputs.push_back(std::move(input));
    }
  }
  void TearDown() override {
    Preference::resetInstance();
    testing::DataDirTest::TearDown();
  }

  // Sample of frame f, channel c: distinct everywhere in the stream.
  static int32_t sampleOf(int64_t f, int c) { return static_cast<int32_t>(f * 2 + c - 5000); }

  // Blocks as the plug-in delivers them, the clock moving by step before each: 100 ms as they are
  // captured, nothing for blocks that queued up while the window was busy and now come at once.
  void sendBlocks(int count, Clock::duration step = 100ms) {
    for (int b = 0; b < count; ++b) {
      std::vector<int32_t> block;
      for (int64_t i = 0; i < kRecorderFrames; ++i) {
        for (int c = 0; c < channels; ++c) block.push_back(sampleOf(sent + i, c));
      }
      sent += kRecorderFrames;
      now += step;
      recorder.onReceive(std::make_shared<const std::vector<int32_t>>(std::move(block)), channels, kRecorderFrames,
                         ChannelValues(static_cast<size_t>(channels)), kRecorderRate);
      states.push_back(recorder.recordState());
    }
  }

  bool start() {
    return recorder.start(source, SampleParameter{SampleFormat::PCM24, kRecorderRate}, channels, records);
  }

  // The file holds exactly frames [from, to) of the stream.
  void expectFileHolds(const std::string& path, int64_t from, int64_t to) {
    WavReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    ASSERT_EQ(reader.frames(), to - from);
    std::vector<int32_t> samples(static_cast<size_t>((to - from) * channels));
    ASSERT_EQ(reader.readAsInts(samples, 0, to - from), to - from);
    for (int64_t f = from; f < to; ++f) {
      for (int c = 0; c < channels; ++c) {
        ASSERT_EQ(samples[static_cast<size_t>((f - from) * channels + c)], sampleOf(f, c)) << "frame " << f;
      }
    }
  }

  std::string recordPath(const DbRecordFile::Entry& entry) { return Preference::getRecordFilePath(entry->dataFile); }

  int channels = 2;
  Clock::time_point now = Clock::time_point(std::chrono::milliseconds(1700000000000));
  SensorSourceRecorder recorder{RecordAppMode::Vibration, [this] { return now; }};
  SensorSource source;
  DbRecordFile records;
  int64_t sent = 0;
  std::vector<RecordState> states;
};

TEST_F(RecorderTest, WritesTheFramesBetweenStartAndStop) {
  auto afterSeconds = [](int64_t s) {
    auto c = std::make_shared<RecordStartConditionAfterSeconds>();
    c->delay = s;
    return c;
  };
  auto length = [](int64_t s) {
    auto c = std::make_shared<RecordStopByLength>();
    c->len = s;
    return c;
  };
  struct Case {
    const char* name;
    std::shared_ptr<RecordStartCondition> start;
    std::shared_ptr<RecordStopCondition> stop;
    int blocks;
    int64_t from, to;
    RecordState last;
  };
  const Case cases[] = {
      {"by the user", std::make_shared<RecordStartByUser>(), std::make_shared<RecordStopByUser>(), 5, 0, 500,
       RecordState::recording},
      {"after one second", afterSeconds(1), std::make_shared<RecordStopByUser>(), 15, 1000, 1500,
       RecordState::recording},
      {"fixed length", std::make_shared<RecordStartByUser>(), length(1), 15, 0, 1000, RecordState::stopped},
      {"fixed length 0 never stops", std::make_shared<RecordStartByUser>(), length(0), 15, 0, 1500,
       RecordState::recording},
      // Fired in block 6 for frame 350: from the middle of ring block 4 on, stop inside block 14.
      {"trigger behind the block, stop inside one", std::make_shared<ScriptedStart>(6, 350), length(1), 16, 350, 1350,
       RecordState::stopped},
      // The ring holds 64 blocks: a start older than them moves to the oldest frame held.
      {"start older than the ring", std::make_shared<ScriptedStart>(70, 0), std::make_shared<RecordStopByUser>(), 72,
       500, 7200, RecordState::recording},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.startCondition = c.start;
    recorder.stopCondition = c.stop;
    sent = 0;
    states.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(recorder.recordState(), RecordState::waitingStartTrigger);
    const auto firstBlockTime = now + 100ms;
    sendBlocks(c.blocks);
    EXPECT_EQ(states.back(), c.last);
    if (c.from >= kRecorderFrames) {
      EXPECT_EQ(states.front(), RecordState::waitingStartTrigger);
    }
    EXPECT_LE(recorder.preTriggerBlocks.size(), SensorSourceRecorder::kMaxPreTriggerBlocks);
    EXPECT_EQ(recorder.queuedSamples, (c.to - c.from) * channels);
    const std::string tempPath = recorder.tempPath;
    const auto stopAt = now;
    ASSERT_TRUE(recorder.stop(records, source));
    EXPECT_FALSE(std::filesystem::exists(tempPath));
    auto entry = records.records.back();
    expectFileHolds(recordPath(entry), c.from, c.to);
    // The start time is the first block's time less its length, moved by the start frame.
    const auto start = firstBlockTime - 100ms + std::chrono::milliseconds(c.from);
    EXPECT_EQ(entry->start, LocalDateTime::fromTimePoint(start));
    const auto stop = c.last == RecordState::stopped ? start + std::chrono::milliseconds(c.to - c.from) : stopAt;
    EXPECT_EQ(entry->stop, LocalDateTime::fromTimePoint(stop));
    const auto ms = [](Clock::time_point t) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    };
    EXPECT_EQ(entry->dataFile, ms(start) + "-" + ms(stop) + ".wav");
    EXPECT_EQ(entry->chs, channels);
    EXPECT_EQ(entry->freq, kRecorderRate);
    EXPECT_EQ(entry->sensorName, "QA-100-QV1001");
    EXPECT_EQ(recorder.recordState(), RecordState::ready);
  }
  // One record per recording, numbered from the list's next id.
  ASSERT_EQ(records.records.size(), std::size(cases));
  EXPECT_EQ(records.records[0]->name, "Record 1");
  EXPECT_EQ(records.records[5]->name, "Record 6");
}

TEST_F(RecorderTest, UserStopBeforeTheFixedLengthEndsWhereItsFramesEnd) {
  auto length = std::make_shared<RecordStopByLength>();
  length->len = 30;
  recorder.stopCondition = length;
  ASSERT_TRUE(start());
  const auto startAt = now;  // the first block's time less its length
  sendBlocks(3);
  EXPECT_TRUE(recorder.stopTime.has_value()) << "computed ahead";
  now += 40ms;
  ASSERT_TRUE(recorder.stop(records, source));
  auto entry = records.records.back();
  EXPECT_EQ(entry->stop, LocalDateTime::fromTimePoint(startAt + 300ms));
  expectFileHolds(recordPath(entry), 0, 300);
  WavReader reader;
  ASSERT_TRUE(reader.open(recordPath(entry)));
  auto seconds = LocalDateTime::fromTimePoint(startAt + 300ms);
  seconds.microsecond = 0;  // the file keeps whole seconds
  EXPECT_EQ(reader.stopTime, seconds);
}

TEST_F(RecorderTest, AFixedLengthRecordingLeftStoppedByADeadProgramIsListedAtTheNextLoad) {
  auto length = std::make_shared<RecordStopByLength>();
  length->len = 1;
  auto dying = std::make_unique<SensorSourceRecorder>(RecordAppMode::Vibration, [this] { return now; });
  dying->stopCondition = length;
  ASSERT_TRUE(dying->start(source, SampleParameter{SampleFormat::PCM24, kRecorderRate}, channels, records));
  const std::string temporary = dying->tempPath;
  for (int b = 0; b < 15; ++b) {
    std::vector<int32_t> block;
    for (int64_t i = 0; i < kRecorderFrames; ++i) {
      for (int c = 0; c < channels; ++c) block.push_back(sampleOf(sent + i, c));
    }
    sent += kRecorderFrames;
    dying->onReceive(std::make_shared<const std::vector<int32_t>>(std::move(block)), channels, kRecorderFrames,
                     ChannelValues(static_cast<size_t>(channels)), kRecorderRate);
  }
  ASSERT_EQ(dying->recordState(), RecordState::stopped);
  // A list loading while the recorder lives leaves its file alone.
  DbRecordFile meanwhile;
  meanwhile.makesureLoaded();
  EXPECT_TRUE(meanwhile.records.empty());
  EXPECT_TRUE(meanwhile.loadFindings().recovered.empty());
  EXPECT_TRUE(std::filesystem::exists(temporary));

  dying.reset();  // the program dies before the press: no stop
  DbRecordFile next;
  next.makesureLoaded();
  ASSERT_EQ(next.loadFindings().recovered, std::vector<std::string>{"Record 1"});
  ASSERT_EQ(next.records.size(), 1u);
  const auto& entry = next.records[0];
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(entry->recordLength()).count(), 1000);
  EXPECT_EQ(entry->transducers.size(), 2u);
  expectFileHolds(recordPath(entry), 0, 1000);
}

TEST_F(RecorderTest, TheStopNamesAndListsTheFileOnlyOnceItsSyncIsDone) {
  testing::ManualScheduler ui;
  FileWriter writer(ui);
  FileWriter::setCurrent(&writer);
  recorder.stopCondition = std::make_shared<RecordStopByUser>();
  ASSERT_TRUE(start());
  sendBlocks(3);
  const std::string unfinished = recorder.tempPath;
  testing::WriterGate gate;
  gate.hold(writer);
  std::vector<std::string> heard;
  EXPECT_TRUE(recorder.stop(records, source, [&](const FileWriteResult& r) { heard.push_back(r ? "ok" : r.error); }));
  // The file's last write and sync wait behind the gate: it keeps its unfinished name, unlisted.
  EXPECT_FALSE(recorder.isRecording);
  EXPECT_TRUE(std::filesystem::exists(unfinished));
  EXPECT_TRUE(records.records.empty());
  gate.open();
  writer.waitIdle();
  EXPECT_TRUE(std::filesystem::exists(unfinished)) << "renamed only when the sync's result is heard";
  ui.runPending();
  // Named and listed; the list's save is queued, and the stop is told when it is heard.
  ASSERT_EQ(records.records.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(unfinished));
  EXPECT_TRUE(heard.empty());
  testing::settleWriter(writer, ui);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_NE(testing::fileContent(Preference::getRecordListFile()).find(records.records[0]->dataFile),
            std::string::npos);
  expectFileHolds(Preference::getRecordFilePath(records.records[0]->dataFile), 0, 300);
  FileWriter::setCurrent(nullptr);
}

TEST_F(RecorderTest, StopWhileWaitingLeavesNoFileAndNoRecord) {
  auto later = std::make_shared<RecordStartConditionAfterSeconds>();
  later->delay = 6;
  recorder.startCondition = later;
  ASSERT_TRUE(start());
  sendBlocks(10);
  EXPECT_EQ(recorder.recordState(), RecordState::waitingStartTrigger);
  EXPECT_TRUE(recorder.preTriggerBlocks.empty()) << "blocks before a known start are not kept";
  const std::string tempPath = recorder.tempPath;
  ASSERT_TRUE(recorder.stop(records, source));
  EXPECT_FALSE(std::filesystem::exists(tempPath));
  EXPECT_TRUE(records.records.empty());
  // The next recording takes the same number.
  recorder.startCondition = std::make_shared<RecordStartByUser>();
  ASSERT_TRUE(start());
  sendBlocks(1);
  ASSERT_TRUE(recorder.stop(records, source));
  ASSERT_EQ(records.records.size(), 1u);
  EXPECT_EQ(records.records[0]->name, "Record 1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Preference::getRecordDirectory()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RecorderTest, BlocksOfAnotherShapeOrBeforeTheStartAreIgnored) {
  sendBlocks(2);  // not recording
  ASSERT_TRUE(start());
  recorder.onReceive(std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>(300)), 3, 100, {},
                     kRecorderRate);
  recorder.onReceive(std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>(199)), 2, 100, {},
                     kRecorderRate);
  EXPECT_EQ(recorder.receivedFrames, 0);
  sent = 0;
  sendBlocks(2);
  ASSERT_TRUE(recorder.stop(records, source));
  expectFileHolds(recordPath(records.records.back()), 0, 200);
}

TEST_F(RecorderTest, WriteErrorEndsAsAListedRecordWithWhatWasWritten) {
  ASSERT_TRUE(start());
  sendBlocks(2);
  // The file may not grow past its current size and one more block.
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(recorder.tempPath));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = size + kRecorderFrames * channels * 3;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  sendBlocks(3);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(recorder.writeError().empty());
  EXPECT_EQ(recorder.recordState(), RecordState::stopped);
  sendBlocks(1);
  const auto result = recorder.stop(records, source);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("ended early"), std::string::npos) << result.error;
  ASSERT_EQ(records.records.size(), 1u);
  auto entry = records.records.back();
  expectFileHolds(recordPath(entry), 0, 300);
  // The record claims the 300 ms it holds.
  EXPECT_EQ(entry->stop.toTimePoint() - entry->start.toTimePoint(), 300ms);
  DbRecordFile reread;
  reread.makesureLoaded();
  EXPECT_EQ(reread.records.size(), 1u);
}

TEST_F(RecorderTest, AListThatCannotBeSavedAtTheStopLosesNoRecord) {
  const std::filesystem::path data = dataDir();
  const std::string complaint = testing::runUnprivileged(data, [&]() -> std::string {
    if (!start()) return "not started";
    sendBlocks(10);
    // The data folder turns read only: records.json cannot be replaced, as on a full disk.
    if (::chmod(data.c_str(), 0555) != 0) return "chmod";
    now += 50ms;
    const auto stopped = recorder.stop(records, source);
    ::chmod(data.c_str(), 0755);
    if (stopped) return "the stop answered success";
    if (records.records.size() != 1) return "not listed for the rest of the run";
    return "";
  });
  ASSERT_EQ(complaint, "");

  // The next start lists it from its file, with the times the recorder gave it.
  DbRecordFile next;
  next.makesureLoaded();
  ASSERT_EQ(next.loadFindings().recovered, std::vector<std::string>{"Record 1"});
  ASSERT_EQ(next.records.size(), 1u);
  const auto& entry = next.records[0];
  EXPECT_EQ(entry->dataFile, "1700000000000-1700000001000.wav");
  EXPECT_EQ(entry->start, LocalDateTime::fromTimePoint(Clock::time_point(std::chrono::milliseconds(1700000000000))));
  EXPECT_EQ(entry->stop, LocalDateTime::fromTimePoint(Clock::time_point(std::chrono::milliseconds(1700000001000))));
  expectFileHolds(recordPath(entry), 0, 1000);
  EXPECT_EQ(next.nextId, 2);
}

// The finished name is given while the record folder's syncs fail as a failing disk fails them:
// no list naming the file is written, the stop tells that the list could not be saved and why, and
// the next start lists the file from its own chunks.
TEST_F(RecorderTest, AFinishedNameTheDiskMayNotKeepIsListedOnlyByTheNextStart) {
  ASSERT_TRUE(start());
  sendBlocks(10);
  now += 50ms;
  std::optional<RecordStopOutcome> stopped;
  {
    testing::FailingFolderSyncs failing(EIO, Preference::getRecordDirectory());
    recorder.stop(records, source, [&](const RecordStopOutcome& outcome) { stopped = outcome; });
    EXPECT_GT(failing.refused(), 0);
  }
  ASSERT_TRUE(stopped.has_value()) << "no writer: told at once";
  EXPECT_FALSE(stopped->ok);
  EXPECT_EQ(stopped->listSaveError.en, "Input/output error");
  EXPECT_EQ(stopped->listSaveError.zh, "输入/输出错误");
  EXPECT_FALSE(std::filesystem::exists(Preference::getRecordListFile())) << "no list names the file";
  DbRecordFile next;
  next.makesureLoaded();
  EXPECT_EQ(next.loadFindings().recovered, std::vector<std::string>{"Record 1"});
  ASSERT_EQ(next.records.size(), 1u);
  EXPECT_EQ(next.records[0]->dataFile, "1700000000000-1700000001000.wav");
  expectFileHolds(recordPath(next.records[0]), 0, 1000);
}

TEST_F(RecorderTest, ATriggeredRecordingCutByAKillKeepsTheTimeItStarted) {
  const Clock::time_point armed = now;
  // Fires in block 600 at its first frame: 59.9 s after the file was named.
  recorder.startCondition = std::make_shared<ScriptedStart>(600, 59900);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (start()) sendBlocks(650);
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  DbRecordFile next;
  next.makesureLoaded();
  ASSERT_EQ(next.records.size(), 1u);
  const auto& entry = next.records[0];
  // The file keeps whole seconds of the start.
  const Clock::time_point started = armed + 59s;
  EXPECT_EQ(entry->start, LocalDateTime::fromTimePoint(started));
  EXPECT_EQ(entry->stop, LocalDateTime::fromTimePoint(started + 5100ms));
  EXPECT_EQ(
      entry->dataFile,
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count()) + "-" +
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>((started + 5100ms).time_since_epoch()).count()) +
          ".wav");
  expectFileHolds(recordPath(entry), 59900, 65000);
}

TEST_F(RecorderTest, ListLoadsInAnotherProgramNeverTakeARecordingBeingStarted) {
  constexpr int kStarts = 4000;
  constexpr int kStopEvery = 50;  // the others end while still held, without the stop's syncs
  // Another program on the same folder loads the record list again and again.
  const pid_t loader = ::fork();
  ASSERT_GE(loader, 0);
  if (loader == 0) {
    for (;;) {
      DbRecordFile other;
      other.makesureLoaded();
    }
  }
  records.makesureLoaded();
  int lost = 0;
  std::string firstLoss;
  for (int i = 0; i < kStarts; ++i) {
    now += 1s;  // a name of its own for every start
    SensorSourceRecorder probe(RecordAppMode::Vibration, [this] { return now; });
    std::string why;
    try {
      if (!probe.start(source, SampleParameter{SampleFormat::PCM24, kRecorderRate}, channels, records))
        why = "not started";
      for (int b = 0; b < 2 && why.empty(); ++b) {
        auto block =
            std::make_shared<const std::vector<int32_t>>(static_cast<size_t>(kRecorderFrames * channels), b + 1);
        probe.onReceive(block, channels, kRecorderFrames, ChannelValues(static_cast<size_t>(channels)), kRecorderRate);
      }
    } catch (const RecordError& e) {
      why = e.what();
    }
    WavReader reader;
    if (!why.empty()) {
    } else if (!probe.writeError().empty()) {
      why = probe.writeError();
    } else if (!reader.open(probe.tempPath)) {
      why = reader.error();
    } else if (reader.frames() != 2 * kRecorderFrames) {
      why = "holds " + std::to_string(reader.frames()) + " frames";
    }
    reader.close();
    if (why.empty() && i % kStopEvery == 0) {
      const auto stopped = probe.stop(records, source);
      if (!stopped) why = stopped.error;
      if (!reader.open(recordPath(records.records.back())) || reader.frames() != 2 * kRecorderFrames)
        why = "listed short";
      reader.close();
    }
    if (!why.empty() && lost++ == 0) firstLoss = "start " + std::to_string(i) + ": " + why;
    // Leaves the folder and the list as they were for the next start.
    if (probe.isRecording) ::unlink(probe.tempPath.c_str());
    if (!records.records.empty()) {
      const auto entry = records.records.back();
      std::filesystem::remove(recordPath(entry));
      records.deleteRecord(entry);
    }
  }
  ::kill(loader, SIGKILL);
  ::waitpid(loader, nullptr, 0);
  EXPECT_EQ(lost, 0) << firstLoss;
}

TEST_F(RecorderTest, ARecordFolderOnAnExfatStickTakesTheFinishedName) {
  // exFAT has no hard links, and its user-space mount no rename that refuses a target.
  testing::ExfatMount stick(Preference::getRecordDirectory());
  if (!stick.mounted()) GTEST_SKIP() << "no exFAT file system can be mounted here";
  for (int take = 0; take < 2; ++take) {
    SCOPED_TRACE(take);
    ASSERT_TRUE(start());
    const std::string unfinished = recorder.tempPath;
    sendBlocks(3);
    now += 50ms;
    const auto result = recorder.stop(records, source);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(std::filesystem::exists(unfinished));
    const auto entry = records.records.back();
    EXPECT_EQ(entry->dataFile, std::to_string(recordEpochMillis(*recorder.startTime)) + "-" +
                                   std::to_string(recordEpochMillis(*recorder.startTime + 300ms)) + ".wav");
    expectFileHolds(recordPath(entry), sent - 300, sent);
  }
}

TEST_F(RecorderTest, AFileSizeLimitEndsTheRecordingWithTheNoticeNotTheProgram) {
  // A real child process under `ulimit -f`; the signal's disposition is what the program's
  // start gives it, or the system's default.
  struct Case {
    const char* what;
    bool programStart;
    int status;  // the child's exit code; 128 + signal when a signal ended it
  };
  const Case cases[] = {{"the default kills", false, 128 + SIGXFSZ}, {"as the program starts", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the killed child left is no part of the next case.
    std::filesystem::remove_all(Preference::getRecordDirectory());
    std::filesystem::remove(Preference::getRecordListFile());
    const pid_t child = ::fork();
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_DFL);
      if (c.programStart) catchFileSizeSignal();
      if (!start()) _exit(1);
      rlimit limit{};
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
      limit.rlim_cur = 20000;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(77);
      for (int b = 0; b < 100 && recorder.writeError().empty(); ++b) sendBlocks(1);
      const auto result = recorder.stop(records, source);
      // The notice the bar shows: the recording ended early, with the system's reason.
      const bool told = !result.ok && result.error.find("The recording ended early") != std::string::npos &&
                        result.error.find("File too large") != std::string::npos;
      _exit(told && records.records.size() == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 77) GTEST_SKIP() << "the file size limit cannot be set";
    EXPECT_EQ(code, c.status);
  }
  // The child that lived listed its record: the file holds whole blocks below the limit.
  DbRecordFile reread;
  reread.makesureLoaded();
  ASSERT_EQ(reread.records.size(), 1u);
  WavReader reader;
  ASSERT_TRUE(reader.open(recordPath(reread.records[0]))) << reader.error();
  EXPECT_GT(reader.frames(), 0);
  EXPECT_EQ(reader.frames() % kRecorderFrames, 0);
  EXPECT_LT(std::filesystem::file_size(recordPath(reread.records[0])), 20000u);
}

TEST_F(RecorderTest, ALostSensorEndsTheRecordWithItsLastFrame) {
  auto length = [](int64_t s) {
    auto c = std::make_shared<RecordStopByLength>();
    c->len = s;
    return c;
  };
  struct Case {
    const char* name;
    std::shared_ptr<RecordStopCondition> stop;
  };
  const Case cases[] = {{"stopped by the user", std::make_shared<RecordStopByUser>()},
                        {"a fixed length not reached", length(30)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.stopCondition = c.stop;
    sent = 0;
    ASSERT_TRUE(start());
    const auto startAt = now;  // the first block's time less its length
    sendBlocks(5);
    // The loss is noticed a while after the last block, and the stop runs later still.
    now += 1250ms;
    ASSERT_TRUE(recorder.stop(records, source));
    const auto entry = records.records.back();
    const auto stop = startAt + 500ms;
    EXPECT_EQ(entry->start, LocalDateTime::fromTimePoint(startAt));
    EXPECT_EQ(entry->stop, LocalDateTime::fromTimePoint(stop));
    EXPECT_EQ(entry->dataFile,
              std::to_string(recordEpochMillis(startAt)) + "-" + std::to_string(recordEpochMillis(stop)) + ".wav");
    expectFileHolds(recordPath(entry), 0, 500);
    WavReader reader;
    ASSERT_TRUE(reader.open(recordPath(entry))) << reader.error();
    auto seconds = LocalDateTime::fromTimePoint(stop);
    seconds.microsecond = 0;  // the file keeps whole seconds
    EXPECT_EQ(reader.stopTime, seconds);
  }
}

TEST_F(RecorderTest, ABusyWindowDatesNoRecordShorterOrLongerThanItsFrames) {
  // The window's thread is busy (a long list loaded at the start, a slow screen): the plug-in's
  // blocks wait in its queue and then come at once, and the stop may run late.
  auto length = [](int64_t s) {
    auto c = std::make_shared<RecordStopByLength>();
    c->len = s;
    return c;
  };
  struct Phase {
    Clock::duration stall;  // the window busy before these blocks
    int blocks;
    Clock::duration step;  // between them: 100 ms as captured, 0 for queued ones
  };
  struct Case {
    const char* what;
    std::shared_ptr<RecordStopCondition> stop;
    std::vector<Phase> phases;
    Clock::duration stopLate;  // from the last block to the stop
    int64_t frames;
  };
  const Case cases[] = {
      {"a list load at the start",
       std::make_shared<RecordStopByUser>(),
       {{1400ms, 14, 0ms}, {0ms, 10, 100ms}},
       0ms,
       2400},
      {"busy in the middle", std::make_shared<RecordStopByUser>(), {{0ms, 5, 100ms}, {2000ms, 20, 0ms}}, 0ms, 2500},
      {"the stop runs late", std::make_shared<RecordStopByUser>(), {{0ms, 10, 100ms}}, 900ms, 1000},
      {"a fixed length reached in a burst", length(2), {{700ms, 12, 0ms}, {0ms, 15, 100ms}}, 300ms, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.stopCondition = c.stop;
    sent = 0;
    ASSERT_TRUE(start());
    std::optional<Clock::time_point> firstBlock;
    for (const Phase& p : c.phases) {
      now += p.stall;
      if (!firstBlock) firstBlock = now + p.step;
      sendBlocks(p.blocks, p.step);
    }
    now += c.stopLate;
    ASSERT_TRUE(recorder.stop(records, source));
    const auto entry = records.records.back();
    // The frames as another reader counts them.
    const auto other = testing::readWithPythonWave(recordPath(entry));
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(other->frames, c.frames);
    // The start keeps its stamp, the first block's time less its length; the stop follows from the
    // frames, in the entry, the file name and the file's own chunk.
    const Clock::time_point startAt = *firstBlock - 100ms;
    const Clock::time_point stopAt = startAt + std::chrono::milliseconds(other->frames * 1000 / kRecorderRate);
    EXPECT_EQ(entry->start, LocalDateTime::fromTimePoint(startAt));
    EXPECT_EQ(entry->stop, LocalDateTime::fromTimePoint(stopAt));
    EXPECT_EQ(entry->dataFile,
              std::to_string(recordEpochMillis(startAt)) + "-" + std::to_string(recordEpochMillis(stopAt)) + ".wav");
    WavReader reader;
    ASSERT_TRUE(reader.open(recordPath(entry))) << reader.error();
    auto seconds = LocalDateTime::fromTimePoint(stopAt);
    seconds.microsecond = 0;  // the file keeps whole seconds
    EXPECT_EQ(reader.stopTime, seconds);
  }
}

TEST_F(RecorderTest, AFullDiskAtTheStopKeepsTheFileAndSaysTheListWasNotSaved) {
  // The data folder is a small tmpfs that the recording fills: the samples still fit, the list's
  // save at the stop does not.
  const std::string folder = dataDir().string();
  const int answer = testing::onSmallDisk(folder, "64k", [&](testing::ChildChecks& check) {
    DbRecordFile list;
    SensorSourceRecorder full{RecordAppMode::Vibration, [this] { return now; }};
    if (!check(full.start(source, SampleParameter{SampleFormat::PCM16, kRecorderRate}, channels, list), "started"))
      return;
    // Blocks until the file system is full to its last block.
    for (int b = 0; b < 200 && full.writeError().empty(); ++b) {
      std::vector<int32_t> block(static_cast<size_t>(kRecorderFrames * channels), 1234);
      full.onReceive(std::make_shared<const std::vector<int32_t>>(std::move(block)), channels, kRecorderFrames,
                     ChannelValues(static_cast<size_t>(channels)), kRecorderRate);
    }
    check(full.writeError().find("No space left") != std::string::npos, "the disk filled: " + full.writeError());
    const int64_t frames = full.writtenSamples / channels;
    const auto result = full.stop(list, source);
    check(!result.ok, "the stop failed");
    check(result.error.find("The record list could not be saved") != std::string::npos, result.error);
    check(full.listSaveError().en == "No space left on device", "list: " + full.listSaveError().en);
    check(full.listSaveError().zh == "设备上没有空间", "list: " + full.listSaveError().zh);
    // The file is finished under its own name, with every frame written.
    if (!check(list.records.size() == 1, "listed in memory")) return;
    WavReader reader;
    check(reader.open(Preference::getRecordFilePath(list.records[0]->dataFile)), "opens: " + reader.error());
    check(reader.frames() == frames, "frames " + std::to_string(reader.frames()) + " of " + std::to_string(frames));
    check(!std::filesystem::exists(Preference::getRecordListFile()), "no list was written");
  });
  if (answer == testing::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace quorvane
