// Whole record exports to CSV and UFF through the exporter, of a ten-second and a one-hour
// two-channel 48 kHz 24-bit record. Before timing, each export is checked: the CSV's rows and its
// last row read back as the record's values, the UFF's size and the last sample of each channel.
// Each case counts its user and system seconds a round (user_s, sys_s).
//
// The CSV export is set against two peers of the same run, one for each kind of time:
// - its user time against a writer of the same rows with std::to_chars's shortest digits, read
//   as the export reads them and written 256 KiB at a time (its own work: digits and layout);
// - its system time against a plain write of as many bytes in 256 KiB pieces, paced to the speed
//   of the latest export in the run. A plain write at full speed is no floor for the kernel's
//   share: the kernel takes longer for the same bytes when they come slower, and its time moved
//   2-7 s from round to round (docs/design.md, on CSV exports).
// The UFF export is set against the fastest plain write of as many bytes (the ratio of CPU time).
//
// CSV 1 h, Release build, taskset to two cores, median of three interleaved rounds, on a machine
// shared with other builds (load average 25 at the start, 16 at the end):
//   user time: export 11.9 s / std::to_chars rows 35.0 s   0.34x  (goal: under 0.5)
//   system:    export  7.9 s / paced plain write   8.5 s   0.93x  (goal: 1.3)
// The ten-second case holds little but fixed costs (the sync before the rename among them).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/export/wav_exporter.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "bench/bench_support.h"
#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// Runs posted tasks when asked; no timers are needed by the exporter.
class QueueScheduler : public Scheduler {
 public:
  void post(Task task) override { tasks_.push_back(std::move(task)); }
  TimerId singleShot(Duration, Task) override { throw std::logic_error("no timers"); }
  TimerId periodic(Duration, Task) override { throw std::logic_error("no timers"); }
  void cancel(TimerId) override {}
  std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }
  void runAll() {
    while (!tasks_.empty()) {
      Task t = std::move(tasks_.front());
      tasks_.pop_front();
      t();
    }
  }

 private:
  std::deque<Task> tasks_;
};

std::string tempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

struct Source {
  std::string path;
  int64_t frames = 0;
  DbRecord record;
};

// A record of the given length, written once; removed at the end of the run.
const Source& source(int seconds) {
  static std::map<int, Source> sources;
  auto found = sources.find(seconds);
  if (found != sources.end()) return found->second;
  host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
  Source out;
  out.frames = int64_t{kRate} * seconds;
  out.path = tempPath("bench-export-source-" + std::to_string(seconds) + "s.wav");
  std::remove(out.path.c_str());
  WavFile wav;
  wav.channels = kChannels;
  wav.sampleRate = kRate;
  wav.bitsPerSample = 24;
  std::vector<CalibrationTransducer> transducers(kChannels);
  for (auto& t : transducers) {
    t.sens = 8388.607;
    t.left = "";
    t.right = "m/s^2";
  }
  wav.calibrations = transducers;
  if (!wav.open(out.path)) bench::Fail("cannot write the source %s", out.path.c_str());
  std::vector<int32_t> samples(static_cast<size_t>(kRate) * kChannels);
  for (int64_t second = 0; second < seconds; ++second) {
    for (size_t i = 0; i < samples.size(); ++i) {
      const double at = static_cast<double>(second * kRate * kChannels + static_cast<int64_t>(i));
      samples[i] = static_cast<int32_t>(4000000 * std::sin(0.001 * at));
    }
    if (!wav.writeData(samples)) bench::Fail("cannot write the source %s", out.path.c_str());
  }
  if (!wav.close()) bench::Fail("cannot finish the source %s", out.path.c_str());
  const LocalDateTime start{2024, 3, 5, 14, 7, 9, 0};
  std::vector<CalibrationDigitalInput> inputs(kChannels);
  for (auto& in : inputs) in.unit = "m/s^2";
  out.record =
      DbRecord("bench", start, start, out.path, "", "", kRate, kChannels, SampleFormat::PCM24, inputs, transducers, {});
  return sources.emplace(seconds, std::move(out)).first->second;
}

void removeSources() {
  for (int seconds : {10, 3600})
    std::remove(tempPath("bench-export-source-" + std::to_string(seconds) + "s.wav").c_str());
}

// The process's user and system CPU seconds so far: the export's own work and the kernel's
// writing are told apart (the kernel's share of both sides varies from run to run with the page
// cache and the disk).
struct CpuSeconds {
  double user = 0, system = 0;
  static CpuSeconds now() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {static_cast<double>(r.ru_utime.tv_sec) + 1e-6 * static_cast<double>(r.ru_utime.tv_usec),
            static_cast<double>(r.ru_stime.tv_sec) + 1e-6 * static_cast<double>(r.ru_stime.tv_usec)};
  }
};

// Adds each round's user and system seconds to the run's counters, as averages per round.
class CpuSplit {
 public:
  void start() { at_ = CpuSeconds::now(); }
  void stop() {
    const CpuSeconds now = CpuSeconds::now();
    user_ += now.user - at_.user;
    system_ += now.system - at_.system;
  }
  void report(benchmark::State& state) const {
    state.counters["user_s"] = benchmark::Counter(user_, benchmark::Counter::kAvgIterations);
    state.counters["sys_s"] = benchmark::Counter(system_, benchmark::Counter::kAvgIterations);
  }

 private:
  CpuSeconds at_;
  double user_ = 0, system_ = 0;
};

size_t fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<size_t>(in.tellg()) : 0;
}

// The plain writes go out in pieces of this many bytes.
constexpr size_t kPlainBlock = size_t{256} << 10;

// How fast the last export of a record wrote: its bytes and wall seconds, and its first bytes.
struct Pace {
  size_t bytes = 0;
  double seconds = 0;
  std::vector<char> head;
};
std::map<std::string, Pace>& lastPaces() {
  static std::map<std::string, Pace> paces;
  return paces;
}
std::string paceKey(const Source& from, const std::string& format) { return from.path + "." + format; }

size_t exportOnce(const Source& from, const std::string& format, const std::string& target) {
  const auto started = std::chrono::steady_clock::now();
  QueueScheduler scheduler;
  WavExporter exporter(scheduler);
  exporter.signalWise = format == "uff";
  bool ok = false;
  std::string error;
  exporter.exportFile(from.path, target, from.record, WavExportFormatFactory::create(format),
                      [&](const WavExporter::Outcome& o) {
                        ok = o.ok();
                        error = o.error;
                      });
  scheduler.runAll();
  if (!ok) bench::Fail("the %s export failed: %s", format.c_str(), error.c_str());
  const size_t bytes = fileSize(target);
  Pace& pace = lastPaces()[paceKey(from, format)];
  pace.bytes = bytes;
  pace.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (pace.head.empty()) {
    pace.head.resize(std::min(bytes, kPlainBlock));
    std::FILE* in = std::fopen(target.c_str(), "rb");
    if (!in || std::fread(pace.head.data(), 1, pace.head.size(), in) != pace.head.size())
      bench::Fail("cannot read %s", target.c_str());
    std::fclose(in);
  }
  return bytes;
}

// The record's calibrated value of the last frame of a channel, as the exporter reads it.
double lastValue(const Source& from, int channel) {
  WavReader reader;
  if (!reader.open(from.path)) bench::Fail("%s", reader.error().c_str());
  double value = 0;
  if (reader.readAsValue(channel, std::span<double>(&value, 1), from.frames - 1, 1, from.record.transducers) != 1)
    bench::Fail("cannot read the last frame");
  return value;
}

// Every row is there, and the last one reads back as the last frame's time and values (in the
// export's digits or in std::to_chars's).
void checkCsv(const Source& from, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) bench::Fail("cannot read %s", path.c_str());
  std::vector<char> chunk(1 << 20);
  int64_t lines = 0;
  std::string tail;
  for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;) {
    for (size_t i = 0; i < n; ++i) lines += chunk[i] == '\n';
    tail.append(chunk.data(), n);
    if (tail.size() > 256) tail.erase(0, tail.size() - 256);
  }
  std::fclose(f);
  if (lines != from.frames + 1) bench::Fail("%lld lines for %lld frames", (long long)lines, (long long)from.frames);
  const size_t begin = tail.rfind('\n', tail.size() - 2) + 1;
  double time = 0, first = 0, second = 0;
  if (std::sscanf(tail.c_str() + begin, "%lf,%lf,%lf", &time, &first, &second) != 3) bench::Fail("last row unreadable");
  if (time != static_cast<double>(from.frames - 1) / kRate || first != lastValue(from, 0) ||
      second != lastValue(from, 1))
    bench::Fail("the last row %s is not the last frame", tail.c_str() + begin);
}

// Two datasets of the same size, each ending with the channel's last sample as a float before
// its closing line.
void checkUff(const Source& from, const std::string& path) {
  const size_t size = fileSize(path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) bench::Fail("cannot read %s", path.c_str());
  std::vector<char> bytes(256);
  const size_t headerAndData = size / 2;
  if (size % 2 != 0 || headerAndData < static_cast<size_t>(4 * from.frames)) bench::Fail("UFF of %zu bytes", size);
  for (int c = 0; c < kChannels; ++c) {
    // The closing line of a dataset is "    -1" and CR LF after the data.
    const long end = static_cast<long>(headerAndData * static_cast<size_t>(c + 1)) - 8;
    float last = 0;
    std::fseek(f, end - 4, SEEK_SET);
    if (std::fread(&last, 4, 1, f) != 1 || std::fread(bytes.data(), 1, 8, f) != 8) bench::Fail("short UFF");
    if (std::memcmp(bytes.data(), "    -1\r\n", 8) != 0 || last != static_cast<float>(lastValue(from, c)))
      bench::Fail("dataset %d does not end with the last sample", c + 1);
  }
  std::fclose(f);
}

void exportBench(benchmark::State& state, int seconds, const std::string& format) {
  const Source& from = source(seconds);
  const std::string target = tempPath("bench-export-" + std::to_string(seconds) + "s." + format);
  static std::map<std::string, bool> checked;
  if (!checked[target]) {
    exportOnce(from, format, target);
    if (format == "uff") {
      checkUff(from, target);
    } else {
      checkCsv(from, target);
    }
    checked[target] = true;
  }
  size_t bytes = 0;
  CpuSplit split;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());  // the export does not pay for freeing the last round's file
    state.ResumeTiming();
    split.start();
    bytes = exportOnce(from, format, target);
    split.stop();
  }
  split.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  std::remove(target.c_str());
}

// The floor: as many bytes as one export wrote, in plain fwrite calls of kPlainBlock bytes from one
// buffer that stays in the cache (the export's first bytes, over and over), the fastest plain
// write of that many bytes. As for the export, the file of the last round is removed untimed.

void plainBench(benchmark::State& state, int seconds, const std::string& format) {
  const std::string made = tempPath("bench-export-made-" + std::to_string(seconds) + "s." + format);
  const size_t total = exportOnce(source(seconds), format, made);
  std::vector<char> bytes(std::min(total, kPlainBlock));
  std::FILE* in = std::fopen(made.c_str(), "rb");
  if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) bench::Fail("cannot read %s", made.c_str());
  std::fclose(in);
  std::remove(made.c_str());
  const std::string target = tempPath("bench-plain-" + std::to_string(seconds) + "s." + format);
  CpuSplit split;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
    split.start();
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) bench::Fail("cannot create %s", target.c_str());
    for (size_t at = 0; at < total; at += bytes.size()) {
      const size_t size = std::min(bytes.size(), total - at);
      if (std::fwrite(bytes.data(), 1, size, f) != size) bench::Fail("cannot write %s", target.c_str());
    }
    if (std::fclose(f) != 0) bench::Fail("cannot write %s", target.c_str());
    split.stop();
  }
  split.report(state);
  if (fileSize(target) != total) bench::Fail("the plain write wrote %zu of %zu bytes", fileSize(target), total);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  std::remove(target.c_str());
}

// The peer of the CSV export's own work: the same rows, read as the export reads them (blocks of
// its size through WavReader) and written with std::to_chars's shortest digits (a whole number
// without ".0", exponents as "1e-07"; the values read back the same), out to a file in writes
// of 256 KiB like the export's. The user time is what the two are compared by.
size_t toCharsCsvOnce(const Source& from, const std::string& target) {
  WavReader reader;
  if (!reader.open(from.path)) bench::Fail("%s", reader.error().c_str());
  std::FILE* f = std::fopen(target.c_str(), "wb");
  if (!f) bench::Fail("cannot create %s", target.c_str());
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string header = "Time(s),Ch1(m/s^2),Ch2(m/s^2)\r\n";
  size_t bytes = header.size();
  if (std::fwrite(header.data(), 1, header.size(), f) != header.size()) bench::Fail("cannot write %s", target.c_str());
  constexpr int64_t kBlock = WavExporter::kBlockFrames;
  std::vector<std::vector<double>> lists(kChannels, std::vector<double>(kBlock));
  std::vector<std::span<double>> spans(lists.begin(), lists.end());
  std::vector<char> text(kPlainBlock + 256);
  char* p = text.data();
  char* const full = text.data() + kPlainBlock;
  char* const end = text.data() + text.size();  // a row fits in what lies beyond full
  for (int64_t first = 0; first < from.frames; first += kBlock) {
    const int64_t n = std::min(kBlock, from.frames - first);
    for (size_t c = 0; c < spans.size(); ++c) spans[c] = std::span<double>(lists[c]).first(static_cast<size_t>(n));
    if (reader.readAsValues(spans, first, n, from.record.transducers) != n) bench::Fail("short read");
    for (int64_t k = 0; k < n; ++k) {
      p = std::to_chars(p, end, static_cast<double>(first + k) / kRate).ptr;
      for (int c = 0; c < kChannels; ++c) {
        *p++ = ',';
        p = std::to_chars(p, end, lists[static_cast<size_t>(c)][static_cast<size_t>(k)]).ptr;
      }
      *p++ = '\r';
      *p++ = '\n';
      if (p >= full) {
        const size_t size = static_cast<size_t>(p - text.data());
        if (std::fwrite(text.data(), 1, size, f) != size) bench::Fail("cannot write %s", target.c_str());
        bytes += size;
        p = text.data();
      }
    }
  }
  const size_t size = static_cast<size_t>(p - text.data());
  if (std::fwrite(text.data(), 1, size, f) != size || std::fclose(f) != 0)
    bench::Fail("cannot write %s", target.c_str());
  return bytes + size;
}

void toCharsBench(benchmark::State& state, int seconds) {
  const Source& from = source(seconds);
  const std::string target = tempPath("bench-to-chars-" + std::to_string(seconds) + "s.csv");
  static std::map<std::string, bool> checked;
  if (!checked[target]) {
    toCharsCsvOnce(from, target);
    checkCsv(from, target);
    checked[target] = true;
  }
  size_t bytes = 0;
  CpuSplit split;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
    split.start();
    bytes = toCharsCsvOnce(from, target);
    split.stop();
  }
  split.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  std::remove(target.c_str());
}

// The peer of the kernel's share of the CSV export: a plain write of as many bytes, in writes of
// 256 KiB from one buffer, each started no earlier than the export of the same run had written
// that far (the latest export's bytes over its wall time). The kernel takes longer for the same
// bytes when they come slower, so only a writer at the export's pace shows what the export's
// own way of writing costs; the system time is what the two are compared by.
void pacedPlainBench(benchmark::State& state, int seconds, const std::string& format) {
  const Source& from = source(seconds);
  const std::string target = tempPath("bench-paced-" + std::to_string(seconds) + "s." + format);
  if (!lastPaces().count(paceKey(from, format))) exportOnce(from, format, target);
  const std::vector<char> bytes = lastPaces()[paceKey(from, format)].head;
  size_t total = 0;
  CpuSplit split;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());
    const Pace pace = lastPaces()[paceKey(from, format)];
    total = pace.bytes;
    const double bytesPerSecond = static_cast<double>(pace.bytes) / pace.seconds;
    state.ResumeTiming();
    split.start();
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) bench::Fail("cannot create %s", target.c_str());
    std::setvbuf(f, nullptr, _IONBF, 0);
    const auto started = std::chrono::steady_clock::now();
    for (size_t at = 0; at < total; at += bytes.size()) {
      std::this_thread::sleep_until(started +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(static_cast<double>(at) / bytesPerSecond)));
      const size_t size = std::min(bytes.size(), total - at);
      if (std::fwrite(bytes.data(), 1, size, f) != size) bench::Fail("cannot write %s", target.c_str());
    }
    if (std::fclose(f) != 0) bench::Fail("cannot write %s", target.c_str());
    split.stop();
  }
  split.report(state);
  if (fileSize(target) != total) bench::Fail("the paced write wrote %zu of %zu bytes", fileSize(target), total);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  std::remove(target.c_str());
}

void BM_ExportCsv(benchmark::State& state) { exportBench(state, 10, "csv"); }
void BM_ToCharsRowsOfTheCsv(benchmark::State& state) { toCharsBench(state, 10); }
void BM_PacedWriteOfTheCsv(benchmark::State& state) { pacedPlainBench(state, 10, "csv"); }
void BM_ExportUff(benchmark::State& state) { exportBench(state, 10, "uff"); }
void BM_PlainWriteOfTheUff(benchmark::State& state) { plainBench(state, 10, "uff"); }
void BM_ExportCsvHour(benchmark::State& state) { exportBench(state, 3600, "csv"); }
void BM_ToCharsRowsOfTheCsvHour(benchmark::State& state) { toCharsBench(state, 3600); }
void BM_PacedWriteOfTheCsvHour(benchmark::State& state) { pacedPlainBench(state, 3600, "csv"); }
void BM_ExportUffHour(benchmark::State& state) { exportBench(state, 3600, "uff"); }
void BM_PlainWriteOfTheUffHour(benchmark::State& state) { plainBench(state, 3600, "uff"); }

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsRowsOfTheCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacedWriteOfTheCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportUff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteOfTheUff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ToCharsRowsOfTheCsvHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PacedWriteOfTheCsvHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportUffHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainWriteOfTheUffHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms");
  bench::RunInterleaved(argc, argv, reporter, "3");
  reporter.PrintCounterPairs(
      "CSV export's user time against std::to_chars rows (goal: under 0.5)", "user_s",
      {{"CSV, 10 s", "BM_ExportCsv", "BM_ToCharsRowsOfTheCsv"},
       {"CSV, 1 h", "BM_ExportCsvHour/iterations:1", "BM_ToCharsRowsOfTheCsvHour/iterations:1"}});
  reporter.PrintCounterPairs("CSV export's system time against a plain write at its pace (goal: 1.3)", "sys_s",
                             {{"CSV, 10 s", "BM_ExportCsv", "BM_PacedWriteOfTheCsv/real_time"},
                              {"CSV, 1 h", "BM_ExportCsvHour/iterations:1", "BM_PacedWriteOfTheCsvHour/iterations:1"}});
  reporter.PrintPairs("UFF export against plain fwrite of as many bytes",
                      {{"UFF, 10 s", "BM_ExportUff", "BM_PlainWriteOfTheUff"},
                       {"UFF, 1 h", "BM_ExportUffHour/iterations:1", "BM_PlainWriteOfTheUffHour/iterations:1"}});
  quorvane::removeSources();
  benchmark::Shutdown();
  return 0;
}
