#pragma once
// The second-order sections of a cascade with their histories held in locals, as the block loops
// of the cascade use them.

#include <array>
#include <cstdint>

namespace brelix {

struct Biquad {
  double b0, b1, b2, a0, a1, a2;
};

constexpr int32_t kMaxFastSections = 16;

// history[s] = the last three values that entered section s, newest first; history[sections]
// holds the last outputs of the last section.
using BiquadHistory = std::array<std::array<double, 3>, kMaxFastSections + 1>;

// Filters n samples through the sections skewed: at step t section s takes sample t - s, so the
// sections of one step depend on nothing of that step and run side by side in vector lanes. Each
// lane does its section's products and sums in the order of the sample-by-sample loop, so the
// floats are that loop's. input and output may be the same array. Leaves history as that loop
// would, except history[sections][2]. False, with nothing done, without the wide kernels, for
// blocks not longer than the cascade or for cascades it does not take: 4 to 12 sections (with fewer,
// the sample loop is as fast).
bool RunBiquadsSkewed(const Biquad* sections, int32_t count, bool unitLeading, const double* input, int32_t n,
                      BiquadHistory& history, double* output);

}  // namespace brelix
