#include <cstddef>

#include "native/dsp/biquad_cascade.h"
#include "native/dsp/cpu_features.h"

namespace brelix {
namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneMask __attribute__((vector_size(32)));

// One lane per section, four to a vector; lanes past the cascade have zero numerators and
// denominators 1, 0, 0, and never feed a section of the cascade (each lane takes its input from
// the lane below it).
template <int kVectors>
struct SkewedLanes {
  Lanes b0[kVectors], b1[kVectors], b2[kVectors], a0[kVectors], a1[kVectors], a2[kVectors];
  Lanes p0[kVectors], p1[kVectors], p2[kVectors];  // the last three inputs, newest first
  Lanes q0[kVectors], q1[kVectors];                // the last two outputs
  Lanes v[kVectors];                               // this step's inputs
};

// One step: every lane filters its input. Masked, only the lanes marked active take the result
// and the oldest input is kept too (the steps at either end of a block); unmasked, every lane
// takes it and the oldest input is left behind (it is only read back once the block is done).
template <int kVectors, bool kUnitLeading, bool kMasked>
BRELIX_ALWAYS_INLINE void Step(SkewedLanes<kVectors>& s, const LaneMask* active, double next) {
#pragma GCC unroll 4
  for (int k = 0; k < kVectors; ++k) {
    // The history terms first and the new input last, as the sample-by-sample loop sums them.
    const Lanes acc = s.b1[k] * s.p0[k] + s.b2[k] * s.p1[k] - s.a1[k] * s.q0[k] - s.a2[k] * s.q1[k] + s.b0[k] * s.v[k];
    const Lanes out = kUnitLeading ? acc : acc / s.a0[k];
    if constexpr (kMasked) {
      const LaneMask m = active[k];
      s.p2[k] = m ? s.p1[k] : s.p2[k];
      s.p1[k] = m ? s.p0[k] : s.p1[k];
      s.p0[k] = m ? s.v[k] : s.p0[k];
      s.q1[k] = m ? s.q0[k] : s.q1[k];
      s.q0[k] = m ? out : s.q0[k];
    } else {
      s.p1[k] = s.p0[k];
      s.p0[k] = s.v[k];
      s.q1[k] = s.q0[k];
      s.q0[k] = out;
    }
  }
  // Each lane's next input is the output of the lane below; the first lane's is the next sample.
#pragma GCC unroll 4
  for (int k = kVectors - 1; k > 0; --k) s.v[k] = __builtin_shuffle(s.q0[k - 1], s.q0[k], LaneMask{3, 4, 5, 6});
  s.v[0] = __builtin_shuffle(Lanes{next, next, next, next}, s.q0[0], LaneMask{0, 4, 5, 6});
}

template <int kVectors>
BRELIX_ALWAYS_INLINE void ActiveLanes(int32_t t, int32_t n, int32_t count, LaneMask* active) {
  for (int k = 0; k < kVectors; ++k) {
    const LaneMask lane = LaneMask{0, 1, 2, 3} + 4 * k;
    // Lane s holds sample t - s of the block at step t.
    active[k] = (lane <= t) & (lane >= t - n + 1) & (lane < count);
  }
}

template <int kVectors, bool kUnitLeading>
__attribute__((target("avx2"))) void RunSkewed(const Biquad* sec, int32_t count, const double* input, int32_t n,
                                               BiquadHistory& history, double* output) {
  SkewedLanes<kVectors> s;
  for (int k = 0; k < kVectors; ++k) {
    for (int l = 0; l < 4; ++l) {
      const int32_t j = 4 * k + l;
      const bool real = j < count;
      const Biquad c = real ? sec[j] : Biquad{0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
      s.b0[k][l] = c.b0;
      s.b1[k][l] = c.b1;
      s.b2[k][l] = c.b2;
      s.a0[k][l] = c.a0;
      s.a1[k][l] = c.a1;
      s.a2[k][l] = c.a2;
      s.p0[k][l] = real ? history[j][0] : 0.0;
      s.p1[k][l] = real ? history[j][1] : 0.0;
      s.p2[k][l] = real ? history[j][2] : 0.0;
      s.q0[k][l] = real ? history[j + 1][0] : 0.0;
      s.q1[k][l] = real ? history[j + 1][1] : 0.0;
      s.v[k][l] = 0.0;
    }
  }
  s.v[0][0] = input[0];
  const int last = count - 1;
  const int lastVector = last / 4, lastLane = last % 4;
  LaneMask active[kVectors];
  // The steps at the start, where the later sections still wait for the block's first samples.
  for (int32_t t = 0; t < last; ++t) {
    ActiveLanes<kVectors>(t, n, count, active);
    Step<kVectors, kUnitLeading, true>(s, active, input[t + 1]);
  }
  // Every section busy: step t writes the last section's output of sample t - last.
  for (int32_t t = last; t < n - 1; ++t) {
    Step<kVectors, kUnitLeading, false>(s, nullptr, input[t + 1]);
    output[t - last] = s.q0[lastVector][lastLane];
  }
  // The steps at the end, each section taking its last sample in turn.
  for (int32_t t = n - 1; t < n + last; ++t) {
    ActiveLanes<kVectors>(t, n, count, active);
    Step<kVectors, kUnitLeading, true>(s, active, 0.0);
    output[t - last] = s.q0[lastVector][lastLane];
  }
  for (int32_t j = 0; j < count; ++j) {
    history[j] = {s.p0[j / 4][j % 4], s.p1[j / 4][j % 4], s.p2[j / 4][j % 4]};
  }
  history[count][0] = s.q0[lastVector][lastLane];
  history[count][1] = s.q1[lastVector][lastLane];
}

template <bool kUnitLeading>
bool RunByVectors(const Biquad* sec, int32_t count, const double* input, int32_t n, BiquadHistory& history,
                  double* output) {
  switch ((count + 3) / 4) {
    case 1: RunSkewed<1, kUnitLeading>(sec, count, input, n, history, output); return true;
    case 2: RunSkewed<2, kUnitLeading>(sec, count, input, n, history, output); return true;
    case 3: RunSkewed<3, kUnitLeading>(sec, count, input, n, history, output); return true;
    default: return false;
  }
}

}  // namespace

bool RunBiquadsSkewed(const Biquad* sections, int32_t count, bool unitLeading, const double* input, int32_t n,
                      BiquadHistory& history, double* output) {
  if (count < 4 || count > 12 || n <= count || !WideKernelsAvailable()) return false;
  return unitLeading ? RunByVectors<true>(sections, count, input, n, history, output)
                     : RunByVectors<false>(sections, count, input, n, history, output);
}

}  // namespace brelix
