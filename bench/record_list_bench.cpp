// The Records screen's list over a large record database: showing it (query, newest-first order,
// the cards on screen and a first paint) and a search that narrows it, for 5,000 and 70,000
// entries; the database's own query of the same text is the floor. The list's heap ("listMB": what
// it holds while shown) is counted apart from the database's, which a load of records.json makes
// once ("dbMB", and "fileMB" for the file itself).
//
// Measured on the shared 8-core machine at a load average of 21 (median thread CPU time): 70,000
// records shown in 204 ms, the list holding 1.6 MB beside the 85 MB of the loaded database (a
// 46 MB records.json), a search in 38 ms against 4.5 ms for the bare query; 5,000 records shown
// in 19 ms (0.6 MB), searched in 4.7 ms. The card per record it replaces took 4.4 s and 342 MB
// for 5,000.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "app/ui/manage/widget_record_list.h"
#include "bench/bench_support.h"

namespace {

using quorvane::DbRecord;
using quorvane::DbRecordFile;

double HeapMegabytes() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

std::string DataDir(int entries) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/bench-record-list-" + std::to_string(getpid()) + "-" +
         std::to_string(entries);
}

// An entry as a two-channel recording lists it: calibration of both inputs and a few marks.
std::shared_ptr<DbRecord> MakeEntry(int i) {
  const auto start = quorvane::LocalDateTime::fromTimePoint(std::chrono::system_clock::from_time_t(1700000000) +
                                                            std::chrono::seconds(i * 90));
  const auto stop = quorvane::LocalDateTime::fromTimePoint(start.toTimePoint() + std::chrono::seconds(60 + i % 600));
  std::vector<quorvane::CalibrationDigitalInput> inputs(2);
  std::vector<quorvane::CalibrationTransducer> transducers(2);
  for (int c = 0; c < 2; ++c) {
    inputs[c].count = 40000 + c;
    inputs[c].value = 9.80665;
    inputs[c].unit = "m/s^2";
    transducers[c].sens = 10.2 + c;
    transducers[c].left = "mV";
    transducers[c].right = "m/s^2";
  }
  std::vector<DbRecord::Segment> marks;
  for (int m = 0; m < 3; ++m) {
    marks.push_back(std::make_shared<quorvane::DbRecordSegment>("Seg " + std::to_string(m + 1), 1.5 * m, 72000 * m));
  }
  auto entry = std::make_shared<DbRecord>(
      "Record " + std::to_string(i), start, stop, std::to_string(1700000000000 + i * 90000) + "-x.wav",
      "sim-accelerometer", "SIM-ACC-0001", 48000, 2, quorvane::SampleFormat::PCM24, inputs, transducers, marks);
  entry->createAt = start;
  entry->nextSegId = 4;
  return entry;
}

// One database per size, written to its records.json and read back as the program reads it.
struct Fixture {
  std::unique_ptr<DbRecordFile> db;
  double fileMB = 0;
  double dbMB = 0;
};

Fixture& FixtureOf(int entries) {
  static std::map<int, Fixture> fixtures;
  Fixture& f = fixtures[entries];
  if (f.db) return f;
  const std::string dir = DataDir(entries);
  std::filesystem::create_directories(dir);
  setenv("QUORVANE_DATA_DIR", dir.c_str(), 1);
  quorvane::Preference::resetInstance();
  {
    DbRecordFile writer;
    writer.makesureLoaded();
    for (int i = 1; i <= entries; ++i) writer.records.push_back(MakeEntry(i));
    writer.nextId = entries + 1;
    if (!writer.update()) bench::Fail("cannot write the records of %d entries", entries);
  }
  const std::string file = quorvane::Preference::getRecordListFile();
  f.fileMB = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  const double before = HeapMegabytes();
  f.db = std::make_unique<DbRecordFile>();
  f.db->makesureLoaded();
  f.dbMB = HeapMegabytes() - before;
  if (f.db->records.size() != static_cast<size_t>(entries)) bench::Fail("%zu entries read", f.db->records.size());
  std::filesystem::remove_all(dir);
  return f;
}

// Paints the list as the window would, so every card on screen is laid out and drawn.
void Paint(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  widget.render(&painter);
}

void BM_ShowRecordList(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Fixture& f = FixtureOf(entries);
  double listMB = 0;
  for (auto _ : state) {
    const double before = HeapMegabytes();
    quorvane::WidgetRecordList list(*f.db, quorvane::RecordServices{});
    list.resize(420, 640);
    list.show();  // the first show loads the list
    Paint(list);
    listMB = HeapMegabytes() - before;
    if (list.records().size() != static_cast<size_t>(entries)) bench::Fail("%zu listed", list.records().size());
    if (list.records().front()->name != "Record " + std::to_string(entries)) bench::Fail("not newest first");
  }
  state.counters["listMB"] = listMB;
  state.counters["dbMB"] = f.dbMB;
  state.counters["fileMB"] = f.fileMB;
}
BENCHMARK(BM_ShowRecordList)->Arg(5000)->Arg(70000)->Unit(benchmark::kMillisecond);

// A search that keeps one entry in eleven ("Record 1..."), then one that keeps all again.
void BM_SearchRecordList(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Fixture& f = FixtureOf(entries);
  quorvane::WidgetRecordList list(*f.db, quorvane::RecordServices{});
  list.resize(420, 640);
  list.show();
  for (auto _ : state) {
    list.search(QStringLiteral("cord 1"));
    Paint(list);
    if (list.records().empty() || list.records().size() >= static_cast<size_t>(entries)) bench::Fail("not narrowed");
    state.PauseTiming();
    list.search(QString());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SearchRecordList)->Arg(5000)->Arg(70000)->Unit(benchmark::kMillisecond);

// The floor: the database's own query of the same text, without order or cards.
void BM_QueryRecordsPeer(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Fixture& f = FixtureOf(entries);
  for (auto _ : state) {
    auto found = f.db->queryRecordsByName("cord 1");
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_QueryRecordsPeer)->Arg(5000)->Arg(70000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms");
  bench::RunInterleaved(argc, argv, reporter, "5");
  reporter.PrintPairs("Search against the database's query",
                      {{"search 5000", "BM_SearchRecordList/5000", "BM_QueryRecordsPeer/5000"},
                       {"search 70000", "BM_SearchRecordList/70000", "BM_QueryRecordsPeer/70000"}});
  return 0;
}
