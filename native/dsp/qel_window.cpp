#include "native/dsp/qel_window.h"

#include <algorithm>
#include <cstring>

namespace brelix {

const WindowCoefficients& QelWindow::Coefficients(int32_t n) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = cache_.find(n);
  if (it == cache_.end()) it = cache_.emplace(n, MakeCoefficients(n)).first;
  return *it->second;
}

const WindowCoefficients& QelWindow::Apply(const float* input, int32_t n, float* output) {
  const WindowCoefficients& record = Coefficients(n);
  if (n <= 0) return record;
  if (record.hasArray()) {
    const float* w = record.coefficients.data();
    for (int32_t i = 0; i < n; ++i) output[i] = input[i] * w[i];
  } else if (input != output) {
    std::memmove(output, input, static_cast<std::size_t>(n) * sizeof(float));
  }
  return record;
}

}  // namespace brelix
