/*
 * Keeps one coefficient record per window length and multiplies frames by it. Apply gets the
 * record through Coefficients, then multiplies with the wide or the portable kernel, or just
 * copies when the record holds no array.
 */
#include "native/dsp/qel_window.h"

#include <algorithm>
#include <cstring>

#include "native/dsp/cpu_features.h"

namespace brelix {

namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

BRELIX_ALWAYS_INLINE void Multiply(const float* input, const float* w, int32_t n, float* output) {
  for (int32_t i = 0; i < n; ++i) output[i] = input[i] * w[i];
}

void MultiplyPortable(const float* input, const float* w, int32_t n, float* output) { Multiply(input, w, n, output); }

// One product per sample either way, so both builds give the same floats.
__attribute__((target("avx2"))) void MultiplyWide(const float* input, const float* w, int32_t n, float* output) {
  Multiply(input, w, n, output);
}

}  // namespace

const WindowCoefficients& QelWindow::Coefficients(int32_t n) {
  const WindowCoefficients* last = last_.load(std::memory_order_acquire);
  // The acquire pairs with the release store below, so a record seen here is fully built.
  if (last != nullptr && last->n == n) return *last;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = cache_.find(n);
  // Built while the lock is held, so two threads asking for the same new length share one record;
  // adding other lengths leaves earlier records where they are.
  if (it == cache_.end()) it = cache_.emplace(n, MakeCoefficients(n)).first;
  last_.store(it->second.get(), std::memory_order_release);
  return *it->second;
}

const WindowCoefficients& QelWindow::Apply(const float* input, int32_t n, float* output) {
  const WindowCoefficients& record = Coefficients(n);
  if (n <= 0) return record;
  if (record.hasArray()) {
    const float* w = record.coefficients.data();
    if (WideKernelsAvailable()) {
      MultiplyWide(input, w, n, output);
    } else {
      MultiplyPortable(input, w, n, output);
    }
  } else if (input != output) {
    std::memmove(output, input, static_cast<std::size_t>(n) * sizeof(float));
  }
  return record;
}

}  // namespace brelix
