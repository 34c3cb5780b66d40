#pragma once
// Analyzer tests that run their spectra through the built plug-in library.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/engine/analysis/data_stream.h"
#include "host/program/plugin_library.h"

namespace quorvane::testing {

class NativeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& library = host::PluginLibrary::shared();
    library.closeForTesting();
    library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  }
  void TearDown() override { host::PluginLibrary::shared().closeForTesting(); }
};

// amplitude * sin(2 pi f i / rate) for the running indexes first ... first + n - 1.
inline SharedSamples sineBlock(double amplitude, double frequency, int64_t rate, int64_t first, int64_t n) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    v[static_cast<size_t>(i)] = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(first + i) /
                                                     static_cast<double>(rate));
  }
  return makeSamples(std::move(v));
}

}  // namespace quorvane::testing
