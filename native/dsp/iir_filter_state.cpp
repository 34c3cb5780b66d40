#include "native/dsp/iir_filter_state.h"

#include <algorithm>
#include <array>

#include "native/dsp/biquad_cascade.h"

namespace brelix {
namespace {

// Buffer s + 1 also serves as the output history of section s, so it must reach K - 1 back.
int32_t HistoryLength(const IirFilterDesc& desc) {
  return std::max(desc.NumeratorLength(), desc.DenominatorLength() - 1);
}

// Any section shape: section after section over the whole block, histories in the rings.
void RunGeneric(const IirFilterDesc& desc, const double* input, int32_t n, IirFilterState& state, double* output) {
  const int32_t m = desc.NumeratorLength();
  const int32_t k = desc.DenominatorLength();
  const double* b = desc.scaledNumerators.data();
  const double* a = desc.denominators.data();
  for (int32_t s = 0; s < desc.sections; ++s) {
    const double* u = s == 0 ? input : output;
    RixCycleBuffer<double>& in = state.buffers[static_cast<size_t>(s)];
    const RixCycleBuffer<double>& past = state.buffers[static_cast<size_t>(s + 1)];
    const double* bs = b + s * m;
    const double* as = a + s * k;
    for (int32_t i = 0; i < n; ++i) {
      in.Push(u[i]);
      double acc = 0.0;
      for (int32_t j = 0; j < m; ++j) acc += bs[j] * in.Back(j);
      for (int32_t j = 1; j < k; ++j) {
        const double y = i - j >= 0 ? output[i - j] : past.Back(j - i - 1);
        acc -= as[j] * y;
      }
      output[i] = acc / as[0];
    }
  }
}

// Second-order sections: sample after sample through all sections with the histories in locals.
// kSections > 0 fixes the count at compile time so the histories stay in registers; 0 takes it
// from `sections`. Dividing by a leading coefficient of exactly 1 changes nothing, so that case
// skips the division.
template <int32_t kSections, bool kUnitLeading>
void RunBiquads(const Biquad* sec, int32_t sections, const double* input, int32_t n, BiquadHistory& history,
                double* output) {
  const int32_t count = kSections > 0 ? kSections : sections;
  for (int32_t i = 0; i < n; ++i) {
    double v = input[i];
    for (int32_t s = 0; s < count; ++s) {
      std::array<double, 3>& x = history[s];
      const std::array<double, 3>& y = history[s + 1];
      const Biquad& c = sec[s];
      x[2] = x[1];
      x[1] = x[0];
      x[0] = v;
      // The history terms first: the new sample enters last, which keeps the chain from one
      // section to the next short.
      const double acc = c.b1 * x[1] + c.b2 * x[2] - c.a1 * y[0] - c.a2 * y[1] + c.b0 * v;
      v = kUnitLeading ? acc : acc / c.a0;
    }
    std::array<double, 3>& last = history[count];
    last[2] = last[1];
    last[1] = last[0];
    last[0] = v;
    output[i] = v;
  }
}

template <bool kUnitLeading>
void DispatchBiquads(const Biquad* sec, int32_t sections, const double* input, int32_t n, BiquadHistory& history,
                     double* output) {
  switch (sections) {
    case 1: return RunBiquads<1, kUnitLeading>(sec, sections, input, n, history, output);
    case 2: return RunBiquads<2, kUnitLeading>(sec, sections, input, n, history, output);
    case 6: return RunBiquads<6, kUnitLeading>(sec, sections, input, n, history, output);
    case 8: return RunBiquads<8, kUnitLeading>(sec, sections, input, n, history, output);
    case 9: return RunBiquads<9, kUnitLeading>(sec, sections, input, n, history, output);
    case 10: return RunBiquads<10, kUnitLeading>(sec, sections, input, n, history, output);
    default: return RunBiquads<0, kUnitLeading>(sec, sections, input, n, history, output);
  }
}

void RunBiquadCascade(const IirFilterDesc& desc, const double* input, int32_t n, IirFilterState& state,
                      double* output) {
  const int32_t sections = desc.sections;
  std::array<Biquad, kMaxFastSections> sec;
  bool unitLeading = true;
  for (int32_t s = 0; s < sections; ++s) {
    const double* b = &desc.scaledNumerators[static_cast<size_t>(3 * s)];
    const double* a = &desc.denominators[static_cast<size_t>(3 * s)];
    sec[s] = {b[0], b[1], b[2], a[0], a[1], a[2]};
    unitLeading = unitLeading && a[0] == 1.0;
  }
  // history[s] = the last three values entering section s, newest first; history[sections] holds
  // the last outputs.
  BiquadHistory history;
  for (int32_t s = 0; s <= sections; ++s) {
    const RixCycleBuffer<double>& ring = state.buffers[static_cast<size_t>(s)];
    for (int32_t j = 0; j < 3; ++j) history[s][j] = ring.Back(j);
  }
  // Skewed over the sections where the block is long enough and the wide kernels can run; the
  // same floats either way.
  if (!RunBiquadsSkewed(sec.data(), sections, unitLeading, input, n, history, output)) {
    if (unitLeading) {
      DispatchBiquads<true>(sec.data(), sections, input, n, history, output);
    } else {
      DispatchBiquads<false>(sec.data(), sections, input, n, history, output);
    }
  }

  // Back into the rings: each input ring receives its newest values, the output ring the last
  // K - 1 outputs, oldest first, so the rings read back exactly as after pushing sample by sample.
  const int32_t pushed = std::min(n, 3);
  for (int32_t s = 0; s < sections; ++s) {
    RixCycleBuffer<double>& ring = state.buffers[static_cast<size_t>(s)];
    for (int32_t j = pushed - 1; j >= 0; --j) ring.Push(history[s][j]);
  }
  RixCycleBuffer<double>& outRing = state.buffers[static_cast<size_t>(sections)];
  for (int32_t j = std::min(n, 2) - 1; j >= 0; --j) outRing.Push(history[sections][j]);
}

}  // namespace

IirFilterState::IirFilterState(const IirFilterDesc& desc) {
  const int32_t capacity = HistoryLength(desc);
  buffers.reserve(static_cast<size_t>(desc.sections + 1));
  for (int32_t s = 0; s <= desc.sections; ++s) buffers.emplace_back(capacity);
}

void RunIirCascade(const IirFilterDesc& desc, const double* input, int32_t n, IirFilterState& state, double* output) {
  if (n <= 0 || desc.sections <= 0 || state.Count() != desc.sections + 1) return;
  const bool biquads = desc.NumeratorLength() == 3 && desc.DenominatorLength() == 3 &&
                       desc.sections <= kMaxFastSections && state.buffers[0].Capacity() == 3;
  if (!biquads) {
    RunGeneric(desc, input, n, state, output);
    // The last section's outputs go into the final ring, at most K - 1 of them: with a short
    // block the older history stays in place instead of reading before the block.
    const int32_t k = desc.DenominatorLength();
    const int32_t keep = std::min(n, k - 1);
    RixCycleBuffer<double>& outRing = state.buffers[static_cast<size_t>(desc.sections)];
    for (int32_t i = n - keep; i < n; ++i) outRing.Push(output[i]);
    return;
  }
  RunBiquadCascade(desc, input, n, state, output);
}

}  // namespace brelix
