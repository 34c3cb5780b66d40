/*
 * Stands in for real analyzers so tests can see what a controller feeds them. The controller gets
 * a factory, each group it creates registers its own probe in the analyzers list, and the test
 * reads the probe's public fields through probeOf.
 */
#pragma once
// An analyzer group that remembers what it was given: the signal description of each start, the
// blocks, and whether a block came after the stop.

#include <memory>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"

namespace quorvane::testing {

class ProbeAnalyzer : public Analyzer {
 public:
  void onStart(const SignalProfile& s, const AnalysisProfile&, const Preference&) override {
    signal = s;
    ++starts;
    stopped = false;
  }
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override {
    // A late block is counted and still stored. A new start clears only the stopped flag, so
    // blocks and counters add up over restarts.
    if (stopped) ++afterStop;
    blocks.push_back(*values);
    counts.push_back(count);
    times.push_back(time);
  }
  void onStop() override {
    ++stops;
    stopped = true;
  }
  std::vector<double> all() const {
    std::vector<double> v;
    for (const auto& b : blocks) v.insert(v.end(), b.begin(), b.end());
    return v;
  }

  SignalProfile signal;
  int starts = 0;
  int stops = 0;
  int afterStop = 0;
  bool stopped = false;
  std::vector<std::vector<double>> blocks;
  std::vector<int64_t> counts;
  std::vector<BlockTime> times;
};

class ProbeGroup : public AnalyzerGroup {
 public:
  // The list points into this object, so the group must stay at one address.
  ProbeGroup() { analyzers.push_back(&probe); }
  ProbeAnalyzer probe;
};

class ProbeFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<ProbeGroup>(); }
};

inline ProbeAnalyzer& probeOf(const std::unique_ptr<AnalyzerGroup>& group) {
  // The cast is unchecked: the group must be a ProbeGroup.
  return static_cast<ProbeGroup&>(*group).probe;
}

}  // namespace quorvane::testing
