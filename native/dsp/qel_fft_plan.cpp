/*
 * Runs a transform as copy, Transform and PostScale, and rebuilds the tables when the size
 * changes.
 */
#include "native/dsp/qel_fft_plan.h"

#include <cmath>
#include <cstring>

namespace brelix {

QelFFTPlan::~QelFFTPlan() { FreeTables(); }

void QelFFTPlan::FreeTables() {
  core_.Clear();
  rotation_.release();
  n_ = 0;
}

void QelFFTPlan::Execute(const float* in, float* out) {
  if (n_ == 0) return;
  // memcpy must not get overlapping ranges, so an in-place call skips it.
  if (in != out) std::memcpy(out, in, static_cast<std::size_t>(ElementCount()) * sizeof(float));
  Transform(out);
  PostScale(out);
}

void QelFFTPlan::Forward(const float* in, float* out) { Execute(in, out); }

void QelFFTPlan::Init(int32_t n, int32_t direction) {
  if (n == n_) return;
  // Clearing n_ first leaves an empty plan if BuildTables rejects the size.
  FreeTables();
  BuildTables(n, direction);
}

float QelFFTPlan::BaseCost() const {
  if (n_ == 0) return 0.0f;
  return static_cast<float>(20.0 * std::log2(static_cast<double>(n_)) - 7.0);
}

float QelFFTPlan::Cost() const { return BaseCost(); }

}  // namespace brelix
