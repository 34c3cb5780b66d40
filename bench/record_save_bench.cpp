// What a change of a large record list costs the UI thread now that its save runs on the writer
// thread: a rename, a new mark, a delete (with its file) and a recording's entry, each over
// 70,000 entries whose files are in the record folder. The time of the call is what the window
// waits ("ui"); "savedMs" is how long until the save's result is heard, "peakMB" the resident
// growth at the highest point of the whole round. The peer is what each of them did on the UI
// thread before: the whole list built as one document, dumped and written, synced and renamed.
//
// The check before timing: the fixture's load read every entry back, and each round's result is
// a success.
//
// Measured on the shared 8-core machine at a load average of 17 to 28 (optimised build, five
// rounds each, all in one run): the UI thread's part of a rename 13 ms (3.7 ms of its CPU), a new
// mark 6 ms (3.2), a delete 14 ms (3.1), a recording's entry 11 ms (3.3), the resident set growing
// 1.3 MB; the saves were heard 1.6 to 3.3 s later. The whole-document save the UI thread did
// before took 6.7 s (2.0 s of CPU) and grew the resident set by 353 MB.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/model/file_writer.h"
#include "app/model/preference.h"
#include "bench/bench_support.h"
#include "bench/record_list_fixture.h"

namespace {

using quorvane::DbRecordFile;
using quorvane::FileWriter;
using quorvane::FileWriteResult;

constexpr int kEntries = 70000;

// Posted results, run by the bench's own loop as the UI thread would.
class PostQueue : public quorvane::Scheduler {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  quorvane::TimerId singleShot(Duration, Task) override { return quorvane::kNoTimer; }
  quorvane::TimerId periodic(Duration, Task) override { return quorvane::kNoTimer; }
  void cancel(quorvane::TimerId) override {}
  std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }
  void runPending() {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
};

struct Fixture {
  Fixture() {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-record-save-" + std::to_string(getpid());
    bench::WriteRecordList(dir, kEntries);
    // Each entry's file, distinct (hard links would share one inode).
    const std::string records = quorvane::Preference::getRecordDirectory();
    std::filesystem::create_directories(records);
    for (int i = 1; i <= kEntries; ++i) {
      std::ofstream(records + "/" + bench::MakeRecordEntry(i)->dataFile, std::ios::binary) << "RIFF" << i;
    }
    db.makesureLoaded();
    if (db.records.size() != static_cast<size_t>(kEntries)) bench::Fail("%zu entries read", db.records.size());
    FileWriter::setCurrent(&writer);
  }
  ~Fixture() {
    FileWriter::setCurrent(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Until the result is heard; answers the milliseconds it took and fails on a failed save.
  double Settle(const std::chrono::steady_clock::time_point& asked, const bool& heard, const FileWriteResult& result) {
    while (!heard) {
      writer.waitIdle();
      queue.runPending();
    }
    if (!result) bench::Fail("the save failed: %s", result.error.c_str());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
  }

  std::string dir;
  PostQueue queue;
  FileWriter writer{queue};
  DbRecordFile db;
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

// Runs one change per iteration: the timed part is the call on the UI thread; the save's whole
// time and the resident peak are counters.
template <typename Change>
void RunChange(benchmark::State& state, Change change) {
  Fixture& f = TheFixture();
  double savedMs = 0, peakMB = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::ResetResidentPeak();
    const double resident = bench::StatusMegabytes("VmRSS:");
    bool heard = false;
    FileWriteResult result;
    auto done = [&](const FileWriteResult& r) {
      heard = true;
      result = r;
    };
    const auto asked = std::chrono::steady_clock::now();
    state.ResumeTiming();
    change(f, ++round, done);
    state.PauseTiming();
    savedMs = f.Settle(asked, heard, result);
    peakMB = bench::StatusMegabytes("VmHWM:") - resident;
    state.ResumeTiming();
  }
  state.counters["savedMs"] = savedMs;
  state.counters["peakMB"] = peakMB;
}

void BM_Rename(benchmark::State& state) {
  RunChange(state, [](Fixture& f, int round, const DbRecordFile::SaveDone& done) {
    f.db.rename(f.db.records[static_cast<size_t>(round) % 1000], "Renamed " + std::to_string(round), done);
  });
}
BENCHMARK(BM_Rename)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewMark(benchmark::State& state) {
  RunChange(state, [](Fixture& f, int round, const DbRecordFile::SaveDone& done) {
    f.db.change(
        f.db.records[0],
        [round](quorvane::DbRecord& r) {
          return r.insertSegment(std::make_shared<quorvane::DbRecordSegment>("Seg", 1.0 * round, 1000000 + round));
        },
        done);
  });
}
BENCHMARK(BM_NewMark)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DeleteWithItsFile(benchmark::State& state) {
  RunChange(state, [](Fixture& f, int, const DbRecordFile::SaveDone& done) {
    f.db.deleteRecord(f.db.records.back(), true, done);
  });
}
BENCHMARK(BM_DeleteWithItsFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// The list's part of a recording's stop: its entry added and the list saved.
void BM_RecordingsEntry(benchmark::State& state) {
  RunChange(state, [](Fixture& f, int round, const DbRecordFile::SaveDone& done) {
    f.db.addNextRecordId();
    f.db.addRecord(bench::MakeRecordEntry(kEntries + round), done);
  });
}
BENCHMARK(BM_RecordingsEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peer: what every one of them did on the UI thread before.
void BM_WholeDocumentSavePeer(benchmark::State& state) {
  Fixture& f = TheFixture();
  double peakMB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::ResetResidentPeak();
    const double resident = bench::StatusMegabytes("VmRSS:");
    state.ResumeTiming();
    const std::string text = quorvane::dumpJson(f.db.document(), -1) + "\n";
    const FileWriteResult saved = quorvane::writeFileAtomically(quorvane::Preference::getRecordListFile(), text);
    state.PauseTiming();
    if (!saved) bench::Fail("the peer's save failed: %s", saved.error.c_str());
    peakMB = bench::StatusMegabytes("VmHWM:") - resident;
    state.ResumeTiming();
  }
  state.counters["peakMB"] = peakMB;
}
BENCHMARK(BM_WholeDocumentSavePeer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
