#pragma once
// What every benchmark here shares: a check that aborts the run when a kernel computes the wrong
// result, and a main that runs ours and the peer interleaved over repetitions, then prints the
// ratios of the median thread CPU times with the load average during the run.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Ends the run with the message: a wrong kernel must fail the benchmark, not win it.
[[noreturn]] inline void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("benchmark check failed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

// The largest |a[k] - b[k]| over (re, im) pairs, relative to the largest |b[k]|.
inline double RelativeSpectrumError(const float* a, const float* b, std::size_t pairs) {
  double largest = 0.0, error = 0.0;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::complex<double> x(a[2 * k], a[2 * k + 1]), y(b[2 * k], b[2 * k + 1]);
    largest = std::max(largest, std::abs(y));
    const double d = std::abs(x - y);
    error = std::isnan(d) ? INFINITY : std::max(error, d);
  }
  return largest > 0.0 ? error / largest : error;
}

inline double OneMinuteLoad() {
  double load[1] = {0.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// One line of the ratio table: our benchmark and its peer, by full benchmark name.
struct Pair {
  std::string label;
  std::string ours;
  std::string peer;
};

// Keeps the median CPU time of every benchmark (thread CPU time: the one thread each runs on).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const std::string base = name.substr(0, name.size() - std::string("_median").size());
        medians_[base] = run.GetAdjustedCPUTime();
        for (const auto& [key, counter] : run.counters) counterMedians_[base][key] = counter.value;
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && run.repetitions <= 1) {
        medians_[name] = run.GetAdjustedCPUTime();
        for (const auto& [key, counter] : run.counters) counterMedians_[name][key] = counter.value;
      }
    }
  }
  double Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0.0 : it->second;
  }
  void PrintPairs(const char* title, const std::vector<Pair>& pairs) const {
    std::printf("\n%s (median CPU time, %s)\n%-28s %14s %14s %10s\n", title, unit_, "case", "ours", "peer",
                "ours/peer");
    for (const Pair& p : pairs) {
      const double ours = Median(p.ours), peer = Median(p.peer);
      if (ours <= 0.0 && peer <= 0.0) continue;  // filtered out of this run
      std::printf("%-28s %14.3f %14.3f %10.3f\n", p.label.c_str(), ours, peer, peer > 0.0 ? ours / peer : 0.0);
    }
  }
  void SetUnitName(const char* unit) { unit_ = unit; }

  // The median of a user counter of a benchmark (0 when it has none).
  double CounterMedian(const std::string& name, const std::string& key) const {
    auto it = counterMedians_.find(name);
    if (it == counterMedians_.end()) return 0.0;
    auto found = it->second.find(key);
    return found == it->second.end() ? 0.0 : found->second;
  }
  // As PrintPairs, for one counter of ours and of the peer.
  void PrintCounterPairs(const char* title, const std::string& key, const std::vector<Pair>& pairs) const {
    std::printf("\n%s (median %s)\n%-28s %14s %14s %10s\n", title, key.c_str(), "case", "ours", "peer", "ours/peer");
    for (const Pair& p : pairs) {
      const double ours = CounterMedian(p.ours, key), peer = CounterMedian(p.peer, key);
      if (ours <= 0.0 && peer <= 0.0) continue;  // filtered out of this run
      std::printf("%-28s %14.3f %14.3f %10.3f\n", p.label.c_str(), ours, peer, peer > 0.0 ? ours / peer : 0.0);
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::map<std::string, double>> counterMedians_;
  const char* unit_ = "as reported";
};

// Runs the registered benchmarks interleaved over repetitions (flags on the command line still
// win) and prints the load average before and after.
inline void RunInterleaved(int argc, char** argv, MedianReporter& reporter, const char* repetitions = "8") {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static std::string repeat = std::string("--benchmark_repetitions=") + repetitions;
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave, repeat.data(), aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  const double before = OneMinuteLoad();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nload average (1 min): %.2f at start, %.2f at end\n", before, OneMinuteLoad());
}

// Seconds of CPU time the calling thread has used.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Ours and the peer timed in alternating rounds of about a millisecond each, the side that goes
// first swapped every round. The machine's slower phases last far longer than a round, so both
// sides of a round run in the same phase and the ratio of the round keeps its meaning where
// medians of separate benchmarks drift apart.
struct PairedResult {
  double ours = 0.0;  // median time of one call, seconds
  double peer = 0.0;
  double ratio = 0.0;     // median of the rounds' ratios
  double lowRatio = 0.0;  // first and third quartile of the rounds' ratios
  double highRatio = 0.0;
};

// Each side is called directly, without a wrapper of its own around every call.
template <typename Ours, typename Peer>
PairedResult RunPaired(Ours& ours, Peer& peer, int rounds = 41, double roundSeconds = 1e-3) {
  // Calls per round, from a first timing of each side (also its warm-up).
  auto callsFor = [roundSeconds](auto& f) {
    long calls = 0;
    const double start = ThreadSeconds();
    double elapsed = 0.0;
    while (elapsed < roundSeconds) {
      f();
      ++calls;
      elapsed = ThreadSeconds() - start;
    }
    return calls;
  };
  const long calls = std::max(callsFor(ours), callsFor(peer));
  auto timeOf = [calls](auto& f) {
    const double start = ThreadSeconds();
    for (long i = 0; i < calls; ++i) f();
    return (ThreadSeconds() - start) / static_cast<double>(calls);
  };
  std::vector<double> oursTimes, peerTimes, ratios;
  for (int r = 0; r < rounds; ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = timeOf(ours);
      b = timeOf(peer);
    } else {
      b = timeOf(peer);
      a = timeOf(ours);
    }
    oursTimes.push_back(a);
    peerTimes.push_back(b);
    ratios.push_back(b > 0.0 ? a / b : 0.0);
  }
  auto at = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
  };
  return {at(oursTimes, 0.5), at(peerTimes, 0.5), at(ratios, 0.5), at(ratios, 0.25), at(ratios, 0.75)};
}

// Takes --paired_only (skip the repetitions, time only the paired rounds) off the command line.
inline bool TakePairedOnlyFlag(int& argc, char** argv) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--paired_only") == 0) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return found;
}

}  // namespace bench
