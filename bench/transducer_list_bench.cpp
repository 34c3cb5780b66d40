// One add to a stored transducer list of 200000 entries, as a new holder does it: load the file,
// give the entry its id and write the whole list back. The peer in the same run is the floor of
// that work: parsing the same document and writing it again with the JSON library alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/model/db_transducers.h"
#include "app/model/preference.h"

namespace {

constexpr int kEntries = 200000;

std::string DataDir() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/bench-transducers-" + std::to_string(getpid());
}

std::string ListText() {
  static const std::string text = [] {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 1; i <= kEntries; ++i) {
      quorvane::Transducer t;
      t.manu = "maker";
      t.model = "A" + std::to_string(i % 97);
      t.sn = std::to_string(100000 + i);
      t.sensitivity = 10.0 + i % 13;
      t.measure = "m/s^2";
      t.id = i;
      list.push_back(t.toMap());
    }
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["nextId"] = kEntries + 1;
    document["transducers"] = std::move(list);
    return document.dump(2);
  }();
  return text;
}

void WriteList(const std::string& path) { std::ofstream(path, std::ios::binary) << ListText(); }

void BM_AddToLargeList(benchmark::State& state) {
  std::string dir = DataDir();
  std::filesystem::create_directories(dir);
  setenv("QUORVANE_DATA_DIR", dir.c_str(), 1);
  const std::string path = quorvane::Preference::getTransducerListFile();
  for (auto _ : state) {
    state.PauseTiming();
    WriteList(path);
    state.ResumeTiming();
    quorvane::DbTransducers db;
    auto entry = std::make_shared<quorvane::Transducer>();
    entry->model = "B1";
    entry->sn = "000001";
    if (!db.add(entry)) state.SkipWithError("the add failed");
    benchmark::DoNotOptimize(entry->id);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AddToLargeList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseAndWriteListPeer(benchmark::State& state) {
  std::string dir = DataDir();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/peer.json";
  for (auto _ : state) {
    state.PauseTiming();
    WriteList(path);
    state.ResumeTiming();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    auto document = nlohmann::ordered_json::parse(content.str());
    document["transducers"].push_back(document["transducers"].back());
    std::ofstream(path, std::ios::binary) << document.dump(2) << '\n';
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ParseAndWriteListPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
