// Ten seconds of a two-channel 48 kHz 24-bit record exported whole through the exporter, to CSV
// and to UFF, each next to writing the bytes it produced with plain fwrite in the same run. The
// CSV figure is text bytes per second; the UFF ratio is export time over plain write time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine/export/wav_exporter.h"
#include "app/engine/record/wav_file.h"
#include "host/program/plugin_library.h"

namespace {

using namespace quorvane;

constexpr int kRate = 48000;
constexpr int kFrames = kRate * 10;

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

std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

struct Source {
  std::string path;
  DbRecord record;
};

const Source& source() {
  static const Source s = [] {
    host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
    Source out;
    out.path = tempPath("bench-export-source.wav");
    std::remove(out.path.c_str());
    WavFile wav;
    wav.channels = 2;
    wav.sampleRate = kRate;
    wav.bitsPerSample = 24;
    std::vector<CalibrationTransducer> transducers(2);
    for (auto& t : transducers) {
      t.sens = 8388.607;
      t.left = "";
      t.right = "m/s^2";
    }
    wav.calibrations = transducers;
    if (!wav.open(out.path)) throw std::runtime_error("cannot write the source");
    std::vector<int32_t> samples(static_cast<size_t>(kFrames) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int32_t>(4000000 * std::sin(0.001 * static_cast<double>(i)));
    wav.writeData(samples);
    wav.close();
    const LocalDateTime start{2024, 3, 5, 14, 7, 9, 0};
    std::vector<CalibrationDigitalInput> inputs(2);
    for (auto& in : inputs) in.unit = "m/s^2";
    out.record =
        DbRecord("bench", start, start, out.path, "", "", kRate, 2, SampleFormat::PCM24, inputs, transducers, {});
    return out;
  }();
  return s;
}

size_t exportOnce(const std::string& format, const std::string& target) {
  QueueScheduler scheduler;
  WavExporter exporter(scheduler);
  exporter.signalWise = format == "uff";
  bool ok = false;
  exporter.exportFile(source().path, target, source().record, WavExportFormatFactory::create(format),
                      [&](const WavExporter::Outcome& o) { ok = o.ok(); });
  scheduler.runAll();
  if (!ok) throw std::runtime_error("export failed");
  std::ifstream in(target, std::ios::binary | std::ios::ate);
  return static_cast<size_t>(in.tellg());
}

void exportBench(benchmark::State& state, const std::string& format) {
  const std::string target = tempPath(("bench-export." + format).c_str());
  size_t bytes = 0;
  for (auto _ : state) bytes = exportOnce(format, target);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  std::remove(target.c_str());
}

// The bytes of one export written again with fwrite in blocks of 64 KiB.
void plainBench(benchmark::State& state, const std::string& format) {
  const std::string made = tempPath(("bench-export-made." + format).c_str());
  exportOnce(format, made);
  std::ifstream in(made, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(made.c_str());
  const std::string target = tempPath(("bench-plain." + format).c_str());
  for (auto _ : state) {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    for (size_t at = 0; at < bytes.size(); at += 65536)
      std::fwrite(bytes.data() + at, 1, std::min<size_t>(65536, bytes.size() - at), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  std::remove(target.c_str());
}

void BM_ExportCsv(benchmark::State& state) { exportBench(state, "csv"); }
void BM_PlainWriteOfTheCsv(benchmark::State& state) { plainBench(state, "csv"); }
void BM_ExportUff(benchmark::State& state) { exportBench(state, "uff"); }
void BM_PlainWriteOfTheUff(benchmark::State& state) { plainBench(state, "uff"); }

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteOfTheCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportUff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteOfTheUff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
