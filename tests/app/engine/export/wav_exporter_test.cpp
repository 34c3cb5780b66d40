#include "app/engine/export/wav_exporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/wav_file.h"
#include "app/model/bx_frequency_corrections.h"
#include "tests/app/engine/analysis/native_library_test.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::fileBytes;
using testing::ManualScheduler;
using testing::ScratchFolder;

constexpr int64_t kFrames = 20000;
constexpr int kRate = 1000;
const LocalDateTime kStart{2024, 3, 5, 14, 7, 9, 0};

// Sample i of channel c: distinct, signed, within 24 bits.
int32_t rawSample(int c, int64_t i) { return static_cast<int32_t>(((i * 7919 + c * 104729) % 2000001) - 1000000); }

struct Fixture {
  std::string wavPath;
  DbRecord record;
};

// A 2-channel 24-bit record; with calibrations each channel has its own transducer sensitivity.
Fixture makeRecord(const ScratchFolder& folder, const std::string& name, bool calibrated, int64_t frames = kFrames) {
  WavFile wav;
  wav.channels = 2;
  wav.sampleRate = kRate;
  wav.bitsPerSample = 24;
  wav.startTime = kStart;
  wav.stopTime = kStart;
  std::vector<CalibrationTransducer> transducers(2);
  transducers[0].sens = 8388.607;
  transducers[0].left = "";
  transducers[0].right = "m/s^2";
  transducers[1].sens = 1000.5;
  transducers[1].left = "";
  transducers[1].right = "g";
  if (calibrated) wav.calibrations = transducers;
  Fixture f;
  f.wavPath = folder.file(name);
  EXPECT_TRUE(wav.open(f.wavPath).ok);
  std::vector<int32_t> samples(static_cast<size_t>(frames * 2));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) samples[static_cast<size_t>(i * 2 + c)] = rawSample(c, i);
  EXPECT_TRUE(wav.writeData(samples).ok);
  EXPECT_TRUE(wav.close().ok);
  std::vector<CalibrationDigitalInput> inputs(2);
  inputs[0].unit = "m/s^2";
  inputs[1].unit = "g";
  f.record = DbRecord("rec", kStart, kStart, name, "sensor", "id", kRate, 2, SampleFormat::PCM24,
                      calibrated ? inputs : std::vector<CalibrationDigitalInput>{}, transducers, {});
  return f;
}

// Passes everything to a real format and runs a hook before every block it is handed.
class SpyFormat : public WavExportFormat {
 public:
  SpyFormat(std::unique_ptr<WavExportFormat> inner, std::function<void()> beforeBlock)
      : inner_(std::move(inner)), beforeBlock_(std::move(beforeBlock)) {}
  bool signalWise() const override { return inner_->signalWise(); }
  bool open(const std::string& path) override { return relay(inner_->open(path)); }
  bool begin(int channel, int64_t frames) override {
    inner_->record = record;
    return relay(inner_->begin(channel, frames));
  }
  bool writeDatas(std::span<const std::span<const double>> lists, int64_t firstFrame) override {
    if (beforeBlock_) beforeBlock_();
    return relay(inner_->writeDatas(lists, firstFrame));
  }
  bool end(int channel) override { return relay(inner_->end(channel)); }
  bool close() override { return relay(inner_->close()); }

 private:
  bool relay(bool ok) {
    error_ = inner_->error();
    return ok;
  }
  std::unique_ptr<WavExportFormat> inner_;
  std::function<void()> beforeBlock_;
};

class WavExporterTest : public testing::NativeLibraryTest {
 protected:
  // Runs the export to its end. progress gets the exporter's progress before every block and at
  // the end; cancelAtBlock > 0 cancels when that block is handed over (it is still written).
  WavExporter::Outcome run(const Fixture& f, const std::string& target, const std::string& format,
                           std::vector<double>* progress = nullptr, int cancelAtBlock = 0,
                           bool signalWiseMismatch = false) {
    WavExporter exporter(scheduler);
    exporter.signalWise = (format == "uff") != signalWiseMismatch;
    int block = 0;
    auto spy = std::make_unique<SpyFormat>(WavExportFormatFactory::create(format), [&] {
      if (progress) progress->push_back(exporter.progress());
      if (++block == cancelAtBlock) exporter.cancel();
    });
    std::optional<WavExporter::Outcome> outcome;
    exporter.exportFile(f.wavPath, target, f.record, std::move(spy),
                        [&](const WavExporter::Outcome& o) { outcome = o; });
    EXPECT_FALSE(outcome) << "the completion never runs inside the call";
    scheduler.runPending();
    EXPECT_TRUE(outcome);
    EXPECT_FALSE(exporter.running());
    if (progress) progress->push_back(exporter.progress());
    return outcome.value_or(WavExporter::Outcome{});
  }

  // The folder the test build keeps one sample of each export in.
  static void keepSample(const std::string& path, const std::string& name) {
    std::error_code ec;
    fs::create_directories(QUORVANE_EXPORT_SAMPLES_DIR, ec);
    fs::copy_file(path, fs::path(QUORVANE_EXPORT_SAMPLES_DIR) / name, fs::copy_options::overwrite_existing, ec);
  }

  ManualScheduler scheduler;
  ScratchFolder folder;
};

// Reads the CSV with numpy and the WAV's samples with python's own wave module; prints the
// largest deviation of the values from raw / sensitivity, of the times from k / rate, and the
// row count.
std::string exact(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

std::optional<std::string> numpyCompare(const std::string& csv, const std::string& wav, double scale0, double scale1) {
  const std::string script =
      "import numpy, wave, sys\n"
      "d = numpy.loadtxt(sys.argv[1], delimiter=',', skiprows=1, ndmin=2)\n"
      "w = wave.open(sys.argv[2]); n = w.getnframes(); b = w.readframes(n)\n"
      "a = numpy.frombuffer(b, dtype=numpy.uint8).reshape(n, 2, 3).astype(numpy.int64)\n"
      "v = a[:, :, 0] | (a[:, :, 1] << 8) | (a[:, :, 2] << 16)\n"
      "v = numpy.where(v >= 1 << 23, v - (1 << 24), v)\n"
      "s = numpy.array([" +
      exact(scale0) + ", " + exact(scale1) +
      "])\n"
      "want = v / s\n"
      "t = numpy.arange(n) / " +
      std::to_string(kRate) +
      ".0\n"
      "print(numpy.max(numpy.abs(d[:, 1:] - want) / numpy.maximum(numpy.abs(want), 1e-300)),"
      " numpy.max(numpy.abs(d[:, 0] - t)), d.shape[0])\n";
  const std::string scriptPath = csv + ".py";
  std::FILE* out = std::fopen(scriptPath.c_str(), "w");
  std::fputs(script.c_str(), out);
  std::fclose(out);
  return commandOutput("/usr/bin/python3 " + scriptPath + " " + csv + " " + wav);
}

TEST_F(WavExporterTest, CsvHoldsTheCalibratedValuesOfEveryFrameAsNumpyReadsThem) {
  const Fixture f = makeRecord(folder, "rec.wav", true);
  const std::string target = folder.file("rec.csv");
  std::vector<double> progress;
  const auto outcome = run(f, target, "csv", &progress);
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_EQ(outcome.path, target);
  // Two blocks of 16384 and 3616 frames, the progress rising with each.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], 0.0);
  EXPECT_NEAR(progress[1], 16384.0 / kFrames, 1e-12);
  EXPECT_DOUBLE_EQ(progress[2], 1.0);

  const std::string text = fileBytes(target);
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), "Time(s),Ch1(m/s^2),Ch2(g)\r\n");
  EXPECT_NE(text.find("\r\n0.0,"), std::string::npos);
  EXPECT_NE(text.find("\r\n0.001,"), std::string::npos);
  EXPECT_EQ(text.find('\n', 0), text.find("\r\n") + 1) << "lines end in CR LF";

  // What the reader's calibrated read is meant to be: raw / sensitivity at full 24-bit scale,
  // with the sensor correction of the rate.
  const double fc = BXFrequencyCorrections::frequencyCorrection(kRate);
  const auto compared = numpyCompare(target, f.wavPath, 8388.607 * fc, 1000.5 * fc);
  ASSERT_TRUE(compared) << "python3 with numpy is needed";
  double valueError = 1, timeError = 1;
  long rows = 0;
  ASSERT_EQ(std::sscanf(compared->c_str(), "%lf %lf %ld", &valueError, &timeError, &rows), 3) << *compared;
  EXPECT_EQ(rows, kFrames);
  // The reader multiplies by one scale factor where numpy divides: a rounding apart at most.
  EXPECT_LT(valueError, 4e-16) << "shortest round-trip text reads back the same doubles";
  EXPECT_EQ(timeError, 0.0);
  keepSample(target, "two_channels_1000hz.csv");
}

TEST_F(WavExporterTest, PlainWavWithoutCalibrationExportsRawIntegersAndTheTransducerUnit) {
  Fixture f = makeRecord(folder, "plain.wav", false, 3);
  const auto outcome = run(f, folder.file("plain.csv"), "csv");
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  const std::string want = "Time(s),Ch1(m/s^2),Ch2(g)\r\n0.0," + std::to_string(rawSample(0, 0)) + ".0," +
                           std::to_string(rawSample(1, 0)) + ".0\r\n0.001," + std::to_string(rawSample(0, 1)) + ".0," +
                           std::to_string(rawSample(1, 1)) + ".0\r\n";
  EXPECT_EQ(fileBytes(outcome.path).substr(0, want.size()), want);

  f.record.transducers.clear();  // nothing known of the channels: empty units
  const auto bare = run(f, folder.file("bare.csv"), "csv");
  ASSERT_TRUE(bare.ok()) << bare.error;
  EXPECT_EQ(fileBytes(bare.path).substr(0, 22), "Time(s),Ch1(),Ch2()\r\n0");
}

// The descriptor this process holds open on path (the reader's), or -1.
int openDescriptorOf(const std::string& path) {
  const fs::path wanted = fs::canonical(path);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == wanted) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// The record file fails the export after the first block was read, in both formats: it loses
// its last 1000 frames, or its reads fail in the kernel (the reader's descriptor is made a
// write-only one of the same file, so pread answers EBADF; a disk's EIO takes the same road).
// The export fails with the reason in both languages, naming the user's files, and leaves an
// earlier export under the target's name as it was, with no temporary file beside it.
TEST_F(WavExporterTest, ARecordFileThatShrinksOrCannotBeReadFailsTheExport) {
  struct Case {
    const char* format;
    bool readFails;  // else the file shrinks
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {"csv", false, "became shorter while it was read (19000 of its 20000 frames are left)", "在读取期间变短了"},
      {"uff", false, "became shorter while it was read (19000 of its 20000 frames are left)", "在读取期间变短了"},
      {"csv", true, "cannot be read: Bad file descriptor", "无法读取"},
      {"uff", true, "cannot be read: Bad file descriptor", "无法读取"},
  };
  const std::string earlier = "an earlier export\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.readFails ? ", read fails" : ", shrinks"));
    const Fixture f = makeRecord(folder, "source.wav", false);
    const std::string target = folder.file(std::string("source.") + c.format);
    testing::writeBytes(target, earlier);
    WavExporter exporter(scheduler);
    exporter.signalWise = std::string(c.format) == "uff";
    bool broken = false;
    auto spy = std::make_unique<SpyFormat>(WavExportFormatFactory::create(c.format), [&] {
      if (broken) return;
      broken = true;
      if (!c.readFails) return fs::resize_file(f.wavPath, fs::file_size(f.wavPath) - 1000 * 6);
      const int reading = openDescriptorOf(f.wavPath);
      ASSERT_GE(reading, 0);
      const int writeOnly = ::open(f.wavPath.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(writeOnly, 0);
      ASSERT_EQ(::dup2(writeOnly, reading), reading);
      ::close(writeOnly);
    });
    std::optional<WavExporter::Outcome> outcome;
    exporter.exportFile(f.wavPath, target, f.record, std::move(spy),
                        [&](const WavExporter::Outcome& o) { outcome = o; });
    scheduler.runPending();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok());
    EXPECT_FALSE(outcome->cancelled);
    const std::string name = fs::path(target).filename().string();
    EXPECT_EQ(outcome->reason.en.find("Cannot export " + name + ": the record file source.wav "), 0u)
        << outcome->reason.en;
    EXPECT_NE(outcome->reason.en.find(c.en), std::string::npos) << outcome->reason.en;
    EXPECT_EQ(outcome->reason.zh.find("无法导出 " + name + "：记录文件 source.wav "), 0u) << outcome->reason.zh;
    EXPECT_NE(outcome->reason.zh.find(c.zh), std::string::npos) << outcome->reason.zh;
    EXPECT_EQ(outcome->error, outcome->reason.en);
    EXPECT_TRUE(fileBytes(target) == earlier) << "the earlier export is replaced";
    for (const auto& entry : fs::directory_iterator(folder.dir()))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    fs::remove(f.wavPath);
  }
}

// Parses every dataset 58b of the file by its fixed columns and checks each field and sample
// against the record.
TEST_F(WavExporterTest, UffHoldsOneDataset58PerChannelAsAnIndependentReaderSeesIt) {
  const Fixture f = makeRecord(folder, "rec.wav", true);
  const std::string target = folder.file("rec.uff");
  std::vector<double> progress;
  const auto outcome = run(f, target, "uff", &progress);
  ASSERT_TRUE(outcome.ok()) << outcome.error;
  EXPECT_NE(std::find_if(progress.begin(), progress.end(), [](double p) { return std::fabs(p - 0.5) < 1e-12; }),
            progress.end())
      << "half way after the first channel";
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  const std::string script = R"(
import numpy, sys, wave
data = open(sys.argv[1], 'rb').read()
w = wave.open(sys.argv[2]); n = w.getnframes()
a = numpy.frombuffer(w.readframes(n), dtype=numpy.uint8).reshape(n, 2, 3).astype(numpy.int64)
v = a[:, :, 0] | (a[:, :, 1] << 8) | (a[:, :, 2] << 16)
v = numpy.where(v >= 1 << 23, v - (1 << 24), v)
scales = [float(sys.argv[3]), float(sys.argv[4])]
units = ['m/s^2', 'g']
pos = 0
def line():
    global pos
    end = data.index(b'\r\n', pos)
    text = data[pos:end].decode('ascii'); pos = end + 2
    return text
problems = []
def want(cond, what):
    if not cond: problems.append(what)
for ch in range(2):
    want(line() == '    -1', 'separator')
    head = line()
    want(head[0:7] == '    58b' and int(head[7:13]) == 1 and int(head[13:19]) == 2, 'binary form ' + head)
    want(int(head[19:31]) == 11, 'line count')
    nbytes = int(head[31:43])
    want(nbytes == 4 * n, 'byte count')
    ids = [line() for _ in range(5)]
    want(all(len(t) == 80 for t in ids), 'id lines are 80 wide')
    want(ids[0].strip() == '' and ids[1].strip() == 'NONE', 'id 1, 2')
    want(ids[2].startswith('2024-03-05 14:07:09'), 'date ' + ids[2])
    want(ids[3].strip() == 'Ch%d' % (ch + 1), 'name ' + ids[3])
    r6 = line()
    want(int(r6[0:5]) == 1, 'time response')
    r7 = line()
    want(int(r7[0:10]) == 2 and int(r7[10:20]) == n and int(r7[20:30]) == 1, 'data form ' + r7)
    want(float(r7[30:43]) == 0.0 and abs(float(r7[43:56]) - 1.0 / 1000) < 1e-9, 'abscissa ' + r7)
    r8 = line(); r9 = line(); r10 = line(); r11 = line()
    want(r8[41:].strip() == 's', 'abscissa unit ' + r8)
    want(r9[41:].strip() == units[ch], 'ordinate unit ' + r9)
    want(r10[41:].strip() == '' and r11[41:].strip() == '', 'denominator and z units')
    samples = numpy.frombuffer(data[pos:pos + nbytes], dtype='<f4'); pos += nbytes
    expected = (v[:, ch] / scales[ch]).astype(numpy.float32)
    want(numpy.array_equal(samples, expected), 'samples of channel %d' % (ch + 1))
    want(line() == '    -1', 'closing separator')
want(pos == len(data), 'nothing after the last dataset')
print('ok' if not problems else '; '.join(problems))
)";
  const std::string scriptPath = folder.file("uff_reader.py");
  {
    std::FILE* out = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script.c_str(), out);
    std::fclose(out);
  }
  const double fc = BXFrequencyCorrections::frequencyCorrection(kRate);
  char scales[128];
  std::snprintf(scales, sizeof scales, " %.17g %.17g", 8388.607 * fc, 1000.5 * fc);
  const auto checked = commandOutput("/usr/bin/python3 " + scriptPath + " " + target + " " + f.wavPath + scales);
  ASSERT_TRUE(checked) << "python3 with numpy is needed";
  EXPECT_EQ(*checked, "ok\n");
  keepSample(target, "two_channels_1000hz.uff");
}

TEST_F(WavExporterTest, FailedOrCancelledExportLeavesTheTargetAsItWas) {
  const Fixture f = makeRecord(folder, "rec.wav", true);
  const std::string earlier = "an earlier export\r\n";
  struct Case {
    const char* name;
    std::string source;
    std::string target;
    std::string format;
    bool signalWiseMismatch;
    int cancelAfter;
    const char* errorPart;  // nullptr: cancelled
  };
  const std::string existing = folder.file("existing.csv");
  const std::vector<Case> cases = {
      {"missing source", folder.file("none.wav"), existing, "csv", false, 0, "none.wav"},
      {"no such folder", f.wavPath, folder.file("no/such/dir/x.csv"), "csv", false, 0, "no/such/dir"},
      {"the source itself", f.wavPath, f.wavPath, "csv", false, 0, "own record file"},
      {"the source by another name", f.wavPath, folder.file(".") + "/rec.wav", "uff", false, 0, "own record file"},
      {"format refuses the channel", f.wavPath, existing, "csv", true, 0, "Invalid parameter"},
      {"cancelled csv", f.wavPath, existing, "csv", false, 2, nullptr},
      {"cancelled uff", f.wavPath, existing, "uff", false, 2, nullptr},
  };
  const std::string sourceBytes = fileBytes(f.wavPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeBytes(existing, earlier);
    Fixture source = f;
    source.wavPath = c.source;
    const auto got = run(source, c.target, c.format, nullptr, c.cancelAfter, c.signalWiseMismatch);
    const WavExporter::Outcome* outcome = &got;
    EXPECT_EQ(outcome->path, "");
    if (c.errorPart) {
      EXPECT_NE(outcome->error.find(c.errorPart), std::string::npos) << outcome->error;
    } else {
      EXPECT_TRUE(outcome->cancelled);
      EXPECT_EQ(outcome->error, "");
    }
    EXPECT_EQ(fileBytes(existing), earlier);
    EXPECT_EQ(fileBytes(f.wavPath), sourceBytes);
    // Nothing half-written is left beside the files.
    for (const auto& entry : fs::directory_iterator(folder.dir()))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
}

// The disk fills while the export writes: the failure reaches the completion in every format,
// with its cause, whether the writer meets it block by block or only at its last flush, and
// nothing is left but an earlier export under the target's name.
TEST_F(WavExporterTest, AFullDiskFailsTheExportInEveryFormat) {
  struct Case {
    const char* format;
    int64_t frames;  // 3 stay in the writer's buffer to the end; kFrames fill several blocks
  };
  const Case cases[] = {{"csv", 3}, {"csv", kFrames}, {"uff", 3}, {"uff", kFrames}};
  const std::string earlier = "an earlier export\r\n";
  const Fixture few = makeRecord(folder, "few.wav", true, 3);
  const Fixture many = makeRecord(folder, "many.wav", true, kFrames);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + ", " + std::to_string(c.frames) + " frames");
    const Fixture& f = c.frames == 3 ? few : many;
    const std::string target = folder.file(std::string("full.") + c.format);
    testing::writeBytes(target, earlier);
    WavExporter::Outcome outcome;
    {
      testing::FileSizeLimit full(64);  // below the smallest export, above its CSV header
      if (!full.active()) GTEST_SKIP() << "no file size limit can be set";
      outcome = run(f, target, c.format);
    }
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_NE(outcome.error.find("Cannot write " + target), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.error.find(".part-"), std::string::npos) << "named by the target " << outcome.error;
    // The user hears the system's reason in both languages, never an unexpected error.
    const UserText told = toldCause(outcome.error, outcome.reason);
    EXPECT_EQ(told.en, "File too large");
    EXPECT_EQ(told.zh, "文件过大");
    EXPECT_EQ(fileBytes(target), earlier);
    for (const auto& entry : fs::directory_iterator(folder.dir()))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
}

TEST_F(WavExporterTest, ExporterDestroyedMidwayRemovesItsTemporaryFileWithoutCallingBack) {
  const Fixture f = makeRecord(folder, "rec.wav", true);
  bool called = false;
  auto exporter = std::make_unique<WavExporter>(scheduler);
  auto spy = std::make_unique<SpyFormat>(WavExportFormatFactory::create("csv"), [&] { exporter.reset(); });
  exporter->exportFile(f.wavPath, folder.file("gone.csv"), f.record, std::move(spy),
                       [&](const WavExporter::Outcome&) { called = true; });
  scheduler.runPending();
  EXPECT_FALSE(exporter);
  EXPECT_FALSE(called);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.dir())) ++files;
  EXPECT_EQ(files, 1u) << "only the record is left";
}

TEST_F(WavExporterTest, ExportWhoseTasksAreDroppedUnrunLeavesNoTemporaryFile) {
  // The program closing mid-export: the exporter goes, then its scheduler with the next block's
  // task still queued.
  const Fixture f = makeRecord(folder, "rec.wav", true);
  bool called = false;
  {
    ManualScheduler closing;
    WavExporter exporter(closing);
    exporter.exportFile(f.wavPath, folder.file("late.csv"), f.record, WavExportFormatFactory::create("csv"),
                        [&](const WavExporter::Outcome&) { called = true; });
    EXPECT_TRUE(exporter.running());
  }
  EXPECT_FALSE(called);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.dir())) ++files;
  EXPECT_EQ(files, 1u) << "only the record is left";
}

TEST(WavExportFormatTest, FactoryAndMisuseOfTheCsvFormat) {
  for (const char* text : {"csv", "", "CSV", "wav"})
    EXPECT_FALSE(WavExportFormatFactory::create(text)->signalWise()) << text;
  EXPECT_TRUE(WavExportFormatFactory::create("uff")->signalWise());

  ScratchFolder folder;
  WavExportCsv csv;
  EXPECT_THROW(
      {
        try {
          csv.begin(-1, 0);
        } catch (const ExportError& e) {
          EXPECT_STREQ(e.what(), "Record is not set!");
          throw;
        }
      },
      ExportError);
  DbRecord record;
  record.chs = 1;
  record.freq = 10;
  csv.record = &record;
  EXPECT_THROW(csv.begin(-1, 0), ExportError);  // not opened
  ASSERT_TRUE(csv.open(folder.file("x.csv")));
  csv.record = &record;
  EXPECT_THROW(csv.begin(0, 0), ExportError);
  EXPECT_TRUE(csv.close());
}

// A channel the UFF format cannot hold is refused: without a rate it is left out (no reason),
// one too long for the dataset's count columns fails the export with the reason.
TEST_F(WavExporterTest, UffChannelsTheFormatCannotHold) {
  struct Case {
    int64_t rate;
    int64_t frames;
    const char* errorPart;  // nullptr: left out without a reason
  };
  const Case cases[] = {{0, 10, nullptr}, {1000, 1000000000, "too long"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    WavExportUff uff;
    ASSERT_TRUE(uff.open(folder.file("x.uff")));
    DbRecord record;
    record.chs = 1;
    record.freq = c.rate;
    uff.record = &record;
    EXPECT_FALSE(uff.begin(0, c.frames));
    if (c.errorPart) {
      EXPECT_NE(uff.error().find(c.errorPart), std::string::npos) << uff.error();
    } else {
      EXPECT_EQ(uff.error(), "");
    }
    EXPECT_TRUE(uff.close());
  }
}

// The writer is handed the empty temporary file the exporter created: it writes into it as it
// is, never truncating it on open (ext4 writes a file truncated on open all out when it is
// closed, which froze the end of a long export). A file that holds bytes is emptied, a missing
// one created. An empty file's change time tells whether it was truncated.
TEST(CsvWriterTest, OpenTruncatesOnlyAFileThatHoldsBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    bool changeTimeKept;
  };
  const Case cases[] = {{"empty", std::string(), true},
                        {"holds bytes", std::string("old rows\r\n"), false},
                        {"missing", std::nullopt, false}};
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file(std::string(c.name) + ".csv");
    struct stat was {};
    if (c.before) {
      testing::writeBytes(path, *c.before);
      // An old modification time, so that the change time of any change after it moves on.
      const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
      ASSERT_EQ(::stat(path.c_str(), &was), 0);
    }
    CsvWriter writer;
    ASSERT_TRUE(writer.open(path)) << writer.error();
    struct stat opened {};
    ASSERT_EQ(::stat(path.c_str(), &opened), 0);
    EXPECT_EQ(opened.st_size, 0);
    if (c.changeTimeKept) {
      EXPECT_EQ(opened.st_ctim.tv_sec, was.st_ctim.tv_sec);
      EXPECT_EQ(opened.st_ctim.tv_nsec, was.st_ctim.tv_nsec);
      EXPECT_EQ(opened.st_mtim.tv_sec, 1000000000);
    }
    ASSERT_TRUE(writer.writeHeader({"a", "b"}));
    ASSERT_TRUE(writer.close()) << writer.error();
    EXPECT_EQ(fileBytes(path), "a,b\r\n");
  }
}

TEST(CsvNumberTest, ShortestRoundTripText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1234.0, "1234.0"},
      {0.001, "0.001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-9, "-2.5e-9"},
      {1.5e21, "1.5e+21"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    std::string text = "x";
    appendCsvNumber(text, c.value);
    EXPECT_EQ(text, std::string("x") + c.text) << c.text;
  }
}

}  // namespace
}  // namespace quorvane
