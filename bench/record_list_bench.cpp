// The Records screen's list over a large record database: showing it (query, newest-first order,
// the cards on screen and a first paint) and a search that narrows it, for 5,000 and 70,000
// entries; the database's own query of the same text is the floor. The list's heap ("listMB": what
// it holds while shown) is counted apart from the database's, which a load of records.json makes
// once ("dbMB", and "fileMB" for the file itself).
//
// Measured on the shared 8-core machine at a load average of 4.3 to 3.5 (median thread CPU time,
// all in one run): the 46 MB records.json of 70,000 entries loaded in 820 ms against 4.4 ms for a
// plain read of its bytes (188x; 584 to 820 ms over four runs at loads of 3.5 to 12), the loaded
// database holding 85 MB; shown in 22 ms, the list holding 1.6 MB beside it; a search in 11 ms
// against 5.1 ms for the bare query (2.2x). 5,000 records: loaded in 46 ms against 0.19 ms,
// shown in 5.2 ms, searched in 1.7 ms against 0.36 ms (4.8x). The card per record it replaces
// took 4.4 s and 342 MB to show 5,000.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "app/ui/manage/widget_record_list.h"
#include "bench/bench_support.h"
#include "bench/record_list_fixture.h"

namespace {

using quorvane::DbRecordFile;

double HeapMegabytes() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

std::string DataDir(int entries, bool files) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/bench-record-list-" + std::to_string(getpid()) + "-" +
         std::to_string(entries) + (files ? "-files" : "");
}

// One database per size, written to its records.json and read back as the program reads it.
struct Fixture {
  std::unique_ptr<DbRecordFile> db;
  double fileMB = 0;
  std::uintmax_t fileBytes = 0;
  double dbMB = 0;
  std::string dir;  // the data folder holding its records.json
};

// With files, the record folder holds every record's file, as a user's does.
Fixture& FixtureOf(int entries, bool files = false) {
  static std::map<std::pair<int, bool>, Fixture> fixtures;
  Fixture& f = fixtures[{entries, files}];
  if (f.db) return f;
  const std::string dir = DataDir(entries, files);
  const std::string file = bench::WriteRecordList(dir, entries);
  if (files) bench::WriteRecordFiles(dir, entries);
  f.fileBytes = std::filesystem::file_size(file);
  f.fileMB = static_cast<double>(f.fileBytes) / (1024.0 * 1024.0);
  const double before = HeapMegabytes();
  f.db = std::make_unique<DbRecordFile>();
  f.db->makesureLoaded();
  f.dbMB = HeapMegabytes() - before;
  if (f.db->records.size() != static_cast<size_t>(entries)) bench::Fail("%zu entries read", f.db->records.size());
  f.dir = dir;
  return f;
}

// The load of records.json as the Records screen's first show makes it: from the file to the
// entries, and the look through the record folder for recordings the list does not name (with
// the second argument, the folder holds every record's file). The check before timing: the
// fixture's own load read every entry back.
void BM_LoadRecordList(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Fixture& f = FixtureOf(entries, state.range(1) != 0);
  setenv("QUORVANE_DATA_DIR", f.dir.c_str(), 1);
  quorvane::Preference::resetInstance();
  double peakMB = 0, heldMB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::ResetResidentPeak();
    const double resident = bench::StatusMegabytes("VmRSS:");
    const double heap = HeapMegabytes();
    state.ResumeTiming();
    auto db = std::make_unique<DbRecordFile>();
    db->makesureLoaded();
    state.PauseTiming();
    peakMB = bench::StatusMegabytes("VmHWM:") - resident;
    heldMB = HeapMegabytes() - heap;
    if (db->records.size() != static_cast<size_t>(entries)) bench::Fail("%zu entries loaded", db->records.size());
    if (db->records.back()->name != "Record " + std::to_string(entries)) bench::Fail("not in the stored order");
    db.reset();
    state.ResumeTiming();
  }
  state.counters["peakMB"] = peakMB;  // resident growth at the load's highest point
  state.counters["heldMB"] = heldMB;  // what the entries keep
  state.counters["fileMB"] = f.fileMB;
}
BENCHMARK(BM_LoadRecordList)->Args({5000, 0})->Args({70000, 0})->Args({70000, 1})->Unit(benchmark::kMillisecond);

// The floor of the load: the file's bytes read in pieces of 64 KiB, nothing decoded.
void BM_ReadRecordListPeer(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Fixture& f = FixtureOf(entries);
  const std::string file = f.dir + "/records.json";
  std::vector<char> piece(65536);
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) bench::Fail("cannot open %s", file.c_str());
    std::uint64_t sum = 0, bytes = 0;
    for (ssize_t n; (n = read(fd, piece.data(), piece.size())) > 0; bytes += static_cast<std::uint64_t>(n)) {
      sum += static_cast<unsigned char>(piece[static_cast<size_t>(n) - 1]);
    }
    close(fd);
    if (bytes != f.fileBytes) bench::Fail("%s read short", file.c_str());
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadRecordListPeer)->Arg(5000)->Arg(70000)->Unit(benchmark::kMillisecond);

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
  reporter.PrintPairs("Load of records.json against a plain read of its bytes",
                      {{"load 5000", "BM_LoadRecordList/5000/0", "BM_ReadRecordListPeer/5000"},
                       {"load 70000", "BM_LoadRecordList/70000/0", "BM_ReadRecordListPeer/70000"}});
  reporter.PrintPairs("Load with every record's file in the folder against the load without them",
                      {{"load 70000 files", "BM_LoadRecordList/70000/1", "BM_LoadRecordList/70000/0"}});
  reporter.PrintPairs("Search against the database's query",
                      {{"search 5000", "BM_SearchRecordList/5000", "BM_QueryRecordsPeer/5000"},
                       {"search 70000", "BM_SearchRecordList/70000", "BM_QueryRecordsPeer/70000"}});
  for (int entries : {5000, 70000}) {
    for (bool files : {false, true}) std::filesystem::remove_all(DataDir(entries, files));
  }
  return 0;
}
