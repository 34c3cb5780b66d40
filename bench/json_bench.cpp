// Loading the JSON files that grow with the user's work: a list of record entries and a list of
// empty objects, from 1 to 16 MB. Our reader (one pass that counts the nesting as it builds) runs
// next to the plain parse alone, its peer; the time per MB must stay flat as the file grows (the
// complexity fit printed after each family should read O(N)). The parser with a depth callback, which the
// reader no longer uses, is measured on small lists only to show why: its time grows with the
// square of the list's length.
//
// What a damaged store can hold is timed as well, against nlohmann's own parse of the same bytes
// (the library's default document, whose objects are keyed maps): one object of 10k to 80k keys,
// a string left unterminated, and texts of the largest size a list file may have (128 MB, the
// list limit of app/model/json_file.h), each read or refused.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/model/json.h"

namespace {

using quorvane::Json;

// A record entry of about 400 bytes, shaped like the entries of records.json.
std::string RecordEntry(int64_t i) {
  std::string n = std::to_string(i);
  return R"({"id":)" + n + R"(,"name":"Record )" + n + R"(","file":"records/20261215-)" + n +
         R"(.wav","start":"2026-12-15 12:00:00","duration":12.5,"sampleRate":48000,"format":2,)"
         R"("sensor":{"name":"Accelerometer","id":"QV1001","serial":"0000261115"},)"
         R"("channels":[{"index":0,"unit":"m/s²","sensitivity":1.0195,"enabled":true},)"
         R"({"index":1,"unit":"m/s²","sensitivity":0.9987,"enabled":true}],"note":""})";
}

std::string RecordList(int64_t bytes) {
  std::string text = "[";
  for (int64_t i = 0; static_cast<int64_t>(text.size()) < bytes; ++i) {
    if (i) text += ',';
    text += RecordEntry(i);
  }
  return text + "]";
}

std::string EmptyObjects(int64_t count) {
  std::string text = "[";
  for (int64_t i = 0; i < count; ++i) text += i ? ",{}" : "{}";
  return text + "]";
}

template <typename Parse>
void Run(benchmark::State& state, const std::string& text, Parse parse) {
  for (auto _ : state) {
    Json value = parse(text);
    benchmark::DoNotOptimize(value);
  }
  const auto bytes = static_cast<int64_t>(text.size());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetComplexityN(bytes);
  // Seconds per MB of text, the figure that must not grow with the size.
  state.counters["s_per_MB"] = benchmark::Counter(
      static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Json OurParse(const std::string& text) { return quorvane::parseJson(text); }
Json PlainParse(const std::string& text) { return Json::parse(text); }
Json CallbackParse(const std::string& text) {
  return Json::parse(text, [](int depth, Json::parse_event_t, Json&) { return depth <= 256; });
}

// One object of `count` distinct keys, about 15 bytes a member.
std::string WideObject(int64_t count) {
  std::string text = "{";
  for (int64_t i = 0; i < count; ++i) text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// A string that never ends, as a store cut inside its first string leaves it.
std::string UnterminatedString(int64_t bytes) { return "{\"name\":\"" + std::string(bytes, 'a'); }

// Many values after the last string, the list never closed.
std::string UnterminatedList(int64_t bytes) {
  std::string text = "{\"records\":[0";
  while (static_cast<int64_t>(text.size()) < bytes) text += ",true";
  return text;
}

// A failure is a result here: the time to tell it.
template <typename Parse>
void RunRefused(benchmark::State& state, const std::string& text, Parse parse) {
  for (auto _ : state) {
    try {
      Json value = parse(text);
      benchmark::DoNotOptimize(value);
      state.SkipWithError("a text that should be refused was read");
      return;
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

nlohmann::json MapParse(const std::string& text) { return nlohmann::json::parse(text); }

void BM_OurWideObject(benchmark::State& state) { Run(state, WideObject(state.range(0)), OurParse); }
void BM_PlainWideObject(benchmark::State& state) {
  const std::string text = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(MapParse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void BM_OurUnterminatedString(benchmark::State& state) {
  RunRefused(state, UnterminatedString(state.range(0) << 20), OurParse);
}
void BM_PlainUnterminatedString(benchmark::State& state) {
  RunRefused(state, UnterminatedString(state.range(0) << 20), MapParse);
}
void BM_OurUnterminatedList(benchmark::State& state) {
  RunRefused(state, UnterminatedList(state.range(0) << 20), OurParse);
}
void BM_PlainUnterminatedList(benchmark::State& state) {
  RunRefused(state, UnterminatedList(state.range(0) << 20), MapParse);
}

void BM_OurRecords(benchmark::State& state) { Run(state, RecordList(state.range(0) << 20), OurParse); }
void BM_PlainRecords(benchmark::State& state) { Run(state, RecordList(state.range(0) << 20), PlainParse); }
void BM_OurEmptyObjects(benchmark::State& state) { Run(state, EmptyObjects(state.range(0)), OurParse); }
void BM_PlainEmptyObjects(benchmark::State& state) { Run(state, EmptyObjects(state.range(0)), PlainParse); }
void BM_CallbackEmptyObjects(benchmark::State& state) { Run(state, EmptyObjects(state.range(0)), CallbackParse); }

}  // namespace

BENCHMARK(BM_OurRecords)->RangeMultiplier(2)->Range(1, 16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PlainRecords)->RangeMultiplier(2)->Range(1, 16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
// 200000 empty objects are 0.6 MB, 400000 are 1.2 MB.
BENCHMARK(BM_OurEmptyObjects)
    ->Arg(200000)
    ->Arg(400000)
    ->Arg(1600000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_PlainEmptyObjects)
    ->Arg(200000)
    ->Arg(400000)
    ->Arg(1600000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CallbackEmptyObjects)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

BENCHMARK(BM_OurWideObject)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWideObject)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
// 128 MB is the size limit of a list file; a larger one is refused unread.
BENCHMARK(BM_OurWideObject)->Arg(8000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainWideObject)->Arg(8000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OurUnterminatedString)->Arg(100)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainUnterminatedString)->Arg(100)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OurUnterminatedList)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainUnterminatedList)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OurRecords)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainRecords)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
